/*
 * Loads the download library at run time and turns its callbacks into report lists that tests can
 * wait on. load() must succeed before start() is used. start() hands the library the static
 * record(), which files each report under its task id and wakes the waiting threads. The lists,
 * their mutex and the wait condition are static, so all instances in the process share them.
 */
#include "TvdTaskLibrary.h"

#include <QDeadlineTimer>

#include <dlfcn.h>

QMutex TvdTaskLibrary::s_lock;
QWaitCondition TvdTaskLibrary::s_wake;
std::map<int, QList<DOWNLOAD_SOFTWARE_INFO>> TvdTaskLibrary::s_reports;

bool TvdTaskLibrary::load(const QByteArray &path)
{
    // RTLD_NOW resolves function references here, so an unresolved one fails the load rather than
    // a later call.
    m_handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        return false;
    createTask = reinterpret_cast<CreateTaskFn>(dlsym(m_handle, "TvD_CreateTask"));
    createTaskBounded = reinterpret_cast<CreateTaskBoundedFn>(dlsym(m_handle, "TvD_CreateTaskBounded"));
    pauseTask = reinterpret_cast<TaskIdFn>(dlsym(m_handle, "TvD_PauseTask"));
    deleteTask = reinterpret_cast<TaskIdFn>(dlsym(m_handle, "TvD_DeleteTask"));
    deleteAllTask = reinterpret_cast<DeleteAllFn>(dlsym(m_handle, "TvD_DeleteAllTask"));
    isDownloading = reinterpret_cast<IsDownloadingFn>(dlsym(m_handle, "TvD_IsDownloading"));
    downloadTextFile = reinterpret_cast<TextFn>(dlsym(m_handle, "TvD_DownloadTextFile"));
    downloadTinyFile = reinterpret_cast<TinyFn>(dlsym(m_handle, "TvD_DownloadTinyFile"));
    lastModifyTime = reinterpret_cast<LastModifiedFn>(dlsym(m_handle, "TvD_GetFileLastModifyTime"));
    downloadTinyFileBounded = reinterpret_cast<TinyBoundedFn>(dlsym(m_handle, "TvD_DownloadTinyFileBounded"));
    httpGetBounded = reinterpret_cast<HttpGetBoundedFn>(dlsym(m_handle, "TvD_HttpGetBounded"));
    removePartialFiles = reinterpret_cast<RemovePartialFn>(dlsym(m_handle, "TvD_RemovePartialFiles"));
    // dlsym() gives null for a name it does not find, so one missing function fails the load. The
    // handle stays open in that case until unload().
    return createTask && createTaskBounded && pauseTask && deleteTask && deleteAllTask && isDownloading && downloadTextFile
           && downloadTinyFile && lastModifyTime && downloadTinyFileBounded && httpGetBounded && removePartialFiles;
}

void TvdTaskLibrary::unload()
{
    // The function pointers keep their old addresses after this, so they must not be called until
    // load() has run again.
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}

DOWNLOAD_SOFTWARE_INFO TvdTaskLibrary::start(const QString &url, const QString &savePath, bool multi, int threads,
                                             const QString &md5, qint64 maxSize)
{
    DOWNLOAD_TASK_PARAM param;
    param.url = url.toStdWString();
    param.savePath = savePath.toStdWString();
    param.allowMultiPart = multi;
    param.threadCount = threads;
    param.userValue = 77;
    param.expectedMd5 = md5.toStdWString();
    param.callback = &TvdTaskLibrary::record;
    // Only 0 selects the plain call; any other maxSize, even a negative one, goes to the bounded
    // one.
    return maxSize != 0 ? createTaskBounded(&param, maxSize) : createTask(&param);
}

bool TvdTaskLibrary::isClosing(const QList<DOWNLOAD_SOFTWARE_INFO> &list)
{
    if (list.isEmpty())
        return false;
    const DOWNLOAD_SOFTWARE_INFO &info = list.last();
    // A mismatch is told twice: by the check, then by the pass.
    const bool secondMismatch = info.status == DS_MD5_MISMATCH && list.size() > 1
                                && list[list.size() - 2].status == DS_MD5_MISMATCH;
    // Only the end of the list counts. One mismatch as the last report keeps the task open and a
    // second in a row closes it; a finished status below 100 percent does not close it.
    return info.status == DS_INTERRUPTED || secondMismatch || (info.status == DS_FINISHED && info.percent == 100);
}

void TvdTaskLibrary::record(const DOWNLOAD_SOFTWARE_INFO &info)
{
    QMutexLocker guard(&s_lock);
    s_reports[info.taskId].append(info);
    // Waiters for different tasks share one condition, so waking just one could pick a thread that
    // this report does not concern.
    s_wake.wakeAll();
}

QList<DOWNLOAD_SOFTWARE_INFO> TvdTaskLibrary::reports(int taskId)
{
    QMutexLocker guard(&s_lock);
    // Returns a copy made under the lock; an unknown id gives an empty list.
    return s_reports[taskId];
}

QList<int> TvdTaskLibrary::waitForEnd(int taskId, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker guard(&s_lock);
    for (;;) {
        const QList<DOWNLOAD_SOFTWARE_INFO> &list = s_reports[taskId];
        // Checked before the first wait, so a task that ended before this call is seen at once.
        // The result leaves out idle and progress reports: downloading, mismatch, mismatch gives
        // two entries.
        if (isClosing(list)) {
            QList<int> statuses;
            for (const DOWNLOAD_SOFTWARE_INFO &i : list) {
                if (i.status != DS_NONE && i.status != DS_DOWNLOADING)
                    statuses.append(i.status);
            }
            return statuses;
        }
        // Reports of other tasks wake this too, hence the loop; the fixed deadline keeps them from
        // prolonging the wait. An empty result means the time ran out.
        if (!s_wake.wait(&s_lock, deadline))
            return QList<int>();
    }
}

bool TvdTaskLibrary::waitForPercent(int taskId, int percent, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker guard(&s_lock);
    for (;;) {
        const QList<DOWNLOAD_SOFTWARE_INFO> &list = s_reports[taskId];
        // Looks at the latest report only, so a higher percentage followed by a lower one is
        // missed. An interrupted task does not end the wait early.
        if (!list.isEmpty() && list.last().percent >= percent)
            return true;
        if (!s_wake.wait(&s_lock, deadline))
            return false;
    }
}
