#pragma once

#include "Download/BoundedThread.h"
#include "Download/api/TvDownloadRecords.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvd {

class CDownloadTask;

// Owner of the process's background downloads: accepts and numbers tasks,
// and on its notify thread reports each task to its callback once per
// report interval, finishes complete downloads and drops ended ones.
// Callbacks, the MD5 check and the final move run on the notify thread
// without the manager's lock; each task's entry has its own lock, so that
// a pause waits for a callback of that task in progress and no callback
// follows a pause.
class CTaskMgr : public std::enable_shared_from_this<CTaskMgr>
{
public:
    // Made on first use; at library unload or process exit it pauses every
    // task (progress saved) and ends the notify thread. A notify thread
    // still running after its bound holds the manager until it ends.
    static CTaskMgr &GetInstance();

    ~CTaskMgr();
    CTaskMgr(const CTaskMgr &) = delete;
    CTaskMgr &operator=(const CTaskMgr &) = delete;

    // maxBytes: the task's bound, as CDownloadTask::CreateTask takes it.
    DOWNLOAD_SOFTWARE_INFO CreateTask(const DOWNLOAD_TASK_PARAM &param, int64_t maxBytes = 0);
    bool PauseTask(int32_t taskId);
    bool DeleteAllTask();
    int32_t runningTaskCount();
    // endedOnly: a pass for tasks whose transfer has ended (the wake-up of
    // wakeForEnd); the others are left to the regular pass, so that their
    // speed stays measured over whole intervals.
    bool Notify(int intervalMs, bool endedOnly = false);
    // From a task whose last segment thread ended: its closing report comes
    // now rather than at the next interval.
    void wakeForEnd();
    bool CloseThread();
    bool IsDownloading(const std::wstring &url);

    bool DownloadTextFile(const std::wstring &url, std::string *content);
    bool DownloadTinyFile(const std::wstring &url, const std::wstring &savePath, int64_t maxBytes);
    SYSTEMTIME GetFileLastModifyTime(const std::wstring &url);

private:
    struct TaskEntry
    {
        int32_t taskId = 0;
        std::shared_ptr<CDownloadTask> task;
        DownloadCallback callback = nullptr;
        std::recursive_mutex lock; // held while the entry is reported or stopped
        bool gone = false;
    };

    struct Holder;

    CTaskMgr();
    void NotifyThread();
    // Takes the entry out of the list; false when it was not there.
    bool unlist(const std::shared_ptr<TaskEntry> &entry);
    void stopEntry(const std::shared_ptr<TaskEntry> &entry);

    std::recursive_mutex m_lock; // creation, pause and numbering
    std::mutex m_listLock;
    std::vector<std::shared_ptr<TaskEntry>> m_tasks;
    int32_t m_lastTaskId = 0;

    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_closing = false;
    bool m_endWake = false;
    BoundedThread m_notifyThread;
};

} // namespace tvd
