#pragma once

#include "Download/BoundedThread.h"
#include "Download/CHttpDownloader.h"
#include "Download/DownloadSegmentParam.h"
#include "Platform/core/PlatformFileClaim.h"
#include "Platform/core/PlatformNamedMutex.h"
#include "Download/ProgressFile.h"
#include "Download/SegmentProgressSink.h"
#include "Download/api/TvDownloadRecords.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tvd {

// One background download: checks the request, learns the size, plans a
// single or segmented transfer (resuming a validated progress file), runs
// one thread per segment and a progress thread, reports its state, and at
// the end checks the MD5 of the partial file and moves it into place.
// Every thread of the task stops cooperatively: stopTask cancels the
// network waits and waits for each kind of thread a bounded time; a thread
// still running then ends by itself later, holding the task (a task that
// starts threads is owned by a shared_ptr).
class CDownloadTask : private SegmentProgressSink, public std::enable_shared_from_this<CDownloadTask>
{
public:
    // How many tasks the manager holds (for the segment count).
    using TaskCounter = std::function<int32_t()>;

    // ended: called (on a segment thread) when the last segment thread of
    // the task has ended.
    explicit CDownloadTask(TaskCounter counter = TaskCounter(), std::function<void()> ended = nullptr);
    ~CDownloadTask() override;
    CDownloadTask(const CDownloadTask &) = delete;
    CDownloadTask &operator=(const CDownloadTask &) = delete;

    // maxBytes: the most bytes the file may have (0: no bound).
    DOWNLOAD_SOFTWARE_INFO CreateTask(const DOWNLOAD_TASK_PARAM &param, int64_t maxBytes = 0);
    DOWNLOAD_SOFTWARE_INFO getTaskInfo(int intervalMs);
    int32_t getStatus();
    // Planned, and every segment thread has ended.
    bool hasEnded();
    std::wstring getUrl() const { return m_info.url; }
    const std::wstring &savePath() const { return m_param.savePath; }
    const std::wstring &tmpPath() const { return m_tmpPath; }
    bool stopTask();
    // Kept until the task is gone, that is until every thread of it has
    // ended, a thread that outlived its stop too: the mark of its url.
    void holdUrlMark(std::shared_ptr<PlatformNamedMutex> mark) { m_urlMark = std::move(mark); }
    // The partial file's name still leads to the file this task wrote.
    bool ownsPartialFile() const { return m_claim.stillNamed(); }
    // Deletes the progress file and renames the partial file over savePath
    // in one step. False, renaming nothing, when the partial file's name no
    // longer leads to this task's file; false too when the rename failed
    // (the partial file stays) or savePath then holds another file.
    bool completeDownload();
    // Reports 9, then 11 or 10, through the callback; the MD5 is that of
    // the task's own partial file, before it replaces anything.
    bool MD5Check(DOWNLOAD_SOFTWARE_INFO &info, DownloadCallback callback);
    // After a mismatch: the partial file cannot be resumed into anything.
    void forgetProgress();
    // A body went past the task's bound.
    bool overran() const { return m_overran; }
    // Deletes the partial file and the progress file (task stopped).
    void discardPartialFiles();
    int32_t segmentCount();

    bool loadProgress();
    bool saveProgress();

    // The small synchronous downloads; no thread, no registration.
    bool DownloadTextFile(const std::wstring &url, std::string *content);
    // maxBytes: the most the file may have (0: no bound); a larger one is
    // not transferred, a body that passes it is cut, and either fails.
    bool DownloadTinyFile(const std::wstring &url, const std::wstring &savePath, int64_t maxBytes);
    SYSTEMTIME queryLastModified(const std::wstring &url);

    static bool isUrl(const std::wstring &url);
    // Removes the partial files of a target while holding its partial file
    // as a task holds it: false (nothing removed) when a task of any
    // process has the target, or when the ".tmp" name holds something no
    // task could hold. keepResumable keeps a ".tmp" that has its
    // ".tmp.cfg", and that one; otherwise both go.
    static bool removePartialFiles(const std::wstring &savePath, bool keepResumable);
    // target: the task's url, null when it is no http url.
    static bool isNetworkAvailable(const HttpUrl *target);

private:
    struct Segment
    {
        std::unique_ptr<CHttpDownloader> downloader;
        DOWNLOAD_SEGMENT_PARAM param;
        bool taken = false;
    };
    struct Worker
    {
        BoundedThread thread;
        std::atomic<int> exitCode{-1}; // -1 while running
    };

    void postSegmentProgress(int64_t rangeStart, int64_t bytesWritten) override;

    void downloadMain();
    void singleDownload();
    void multiDownload();
    void addSegmentLocked(int64_t rangeStart, int64_t rangeEnd);
    bool CreateDownloadThread();
    void DownloadThread(Worker *worker);
    bool downloadRange();
    Segment *takeSegment();
    bool restartRange(Segment *segment, int64_t written);
    // A reply that shows the server's file is not the one being assembled.
    bool isOtherVersion(const CHttpDownloader &downloader) const;
    // False when the wait was ended by a stop.
    bool sleepUnlessStopped(int ms);
    void UpdateTaskDataThread();
    void StopUpdateThread();
    void stopSegmentThreads();
    void WaitDispatch();
    // Moves posted progress into the segment list; list lock held.
    void applyPendingLocked();
    void cancelAllLocked();

    TaskCounter m_counter;
    std::function<void()> m_ended;
    // Written data is pushed to the disk early only where it will be
    // synced: for a progress file, or before it replaces a target.
    bool m_syncsData = false;
    DOWNLOAD_TASK_PARAM m_param;
    DOWNLOAD_SOFTWARE_INFO m_info;
    DOWNLOAD_SEGMENT_PARAM m_prototype;
    std::wstring m_tmpPath;
    std::wstring m_cfgPath;
    std::string m_urlUtf8; // the url as the caller wrote it, for the stamp
    std::string m_validator;
    bool m_tmpWasIntact = false;
    std::atomic<bool> m_overran{false};
    // Held from the start until the task is gone: the target is this
    // task's, and its bytes go through this file.
    PlatformFileClaim m_claim;
    std::shared_ptr<PlatformNamedMutex> m_urlMark;

    BoundedThread m_planThread;
    std::mutex m_probeLock;
    CHttpDownloader *m_probe = nullptr; // range probe of the planning thread

    std::recursive_mutex m_listLock; // segment list and progress header
    PROGRESS_HEADER m_header;
    std::vector<SEGMENT_RECORD> m_records;
    bool m_progressEnabled = false; // segmented: the progress file is kept
    std::mutex m_saveLock;
    bool m_savedOnce = false;
    std::chrono::steady_clock::time_point m_lastSave;
    int64_t m_lastTotal = 0;
    std::minstd_rand m_random;

    std::recursive_mutex m_tableLock; // segment table and workers
    std::vector<std::unique_ptr<Segment>> m_table;
    std::vector<std::unique_ptr<Worker>> m_workers;
    bool m_planned = false;

    std::mutex m_stopLock;
    std::condition_variable m_stopWake;
    std::atomic<bool> m_stopping{false};
    size_t m_workerCount = 0;  // stop lock
    size_t m_endedWorkers = 0; // stop lock

    // Progress posted by the segment threads, newest value per range start.
    std::mutex m_mailLock;
    std::condition_variable m_mailWake;
    std::vector<std::pair<int64_t, int64_t>> m_mail;
    // Per range start: bytes at the last wake-up and at the last writeback
    // kick, so that neither happens for every piece.
    std::vector<std::pair<int64_t, std::pair<int64_t, int64_t>>> m_marks;
    bool m_mailExit = false;
    BoundedThread m_progressThread;
};

} // namespace tvd
