#pragma once

#include "Download/api/TvDownloadRecords.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <map>
#include <string>

// The download library's task exports, bound by name from the built file
// (as its callers bind it), and a recorder of the reports it sends.
class TvdTaskLibrary
{
public:
    using CreateTaskFn = DOWNLOAD_SOFTWARE_INFO (*)(const DOWNLOAD_TASK_PARAM *);
    using CreateTaskBoundedFn = DOWNLOAD_SOFTWARE_INFO (*)(const DOWNLOAD_TASK_PARAM *, int64_t);
    using TaskIdFn = bool (*)(int32_t);
    using DeleteAllFn = bool (*)();
    using IsDownloadingFn = bool (*)(std::wstring);
    using TextFn = bool (*)(const std::wstring &, std::string &);
    using TinyFn = bool (*)(const std::wstring &, const std::wstring &);
    using LastModifiedFn = SYSTEMTIME (*)(const std::wstring &);
    using TinyBoundedFn = bool (*)(const std::wstring &, const std::wstring &, int64_t);
    using HttpGetBoundedFn = std::wstring (*)(const std::wstring &, int64_t);
    using RemovePartialFn = bool (*)(const std::wstring &, bool);

    bool load(const QByteArray &path);
    void unload();

    CreateTaskFn createTask = nullptr;
    CreateTaskBoundedFn createTaskBounded = nullptr;
    TaskIdFn pauseTask = nullptr;
    TaskIdFn deleteTask = nullptr;
    DeleteAllFn deleteAllTask = nullptr;
    IsDownloadingFn isDownloading = nullptr;
    TextFn downloadTextFile = nullptr;
    TinyFn downloadTinyFile = nullptr;
    LastModifiedFn lastModifyTime = nullptr;
    TinyBoundedFn downloadTinyFileBounded = nullptr;
    HttpGetBoundedFn httpGetBounded = nullptr;
    RemovePartialFn removePartialFiles = nullptr;

    // A task with the recorder as its callback; a maxSize other than 0 goes
    // through the bounded export.
    DOWNLOAD_SOFTWARE_INFO start(const QString &url, const QString &savePath, bool multi = false,
                                 int threads = 0, const QString &md5 = QString(), qint64 maxSize = 0);

    // Every report, per task id, in arrival order.
    static void record(const DOWNLOAD_SOFTWARE_INFO &info);
    static QList<DOWNLOAD_SOFTWARE_INFO> reports(int taskId);
    // Waits (bounded) until the task's closing report arrived; returns the
    // statuses other than 0 and 7, in order.
    static QList<int> waitForEnd(int taskId, int timeoutMs = 60000);
    // Waits (bounded) for a report with at least this percent.
    static bool waitForPercent(int taskId, int percent, int timeoutMs = 60000);
    static bool isClosing(const QList<DOWNLOAD_SOFTWARE_INFO> &reports);

private:
    void *m_handle = nullptr;
    static QMutex s_lock;
    static QWaitCondition s_wake;
    static std::map<int, QList<DOWNLOAD_SOFTWARE_INFO>> s_reports;
};
