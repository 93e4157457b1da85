#include "Download/CTaskMgr.h"

#include "Download/CDownloadTask.h"
#include "Download/CTaskMutexMap.h"
#include "Download/DownloadCrashHandler.h"
#include "Download/TaskTimings.h"
#include "Download/TvText.h"
#include "Download/TvdTrace.h"

#include <algorithm>
#include <unistd.h>

namespace tvd {

// Owns the manager for the library's lifetime; its end is the unload.
struct CTaskMgr::Holder
{
    std::shared_ptr<CTaskMgr> manager;

    Holder()
        : manager(new CTaskMgr)
    {
        int error = 0;
        if (!manager->m_notifyThread.start([self = manager] { self->NotifyThread(); }, &error))
            TVD_TRACE(0, "%s _beginthreadex(), error_message = %d\r\n", "CTaskMgr::GetInstance", error);
    }

    ~Holder()
    {
        manager->DeleteAllTask();
        manager->CloseThread();
    }
};

CTaskMgr &CTaskMgr::GetInstance()
{
    static Holder holder;
    return *holder.manager;
}

CTaskMgr::CTaskMgr()
{
    // Made first, so that they outlive the manager at unload.
    traceLogger();
    CTaskMutexMap::instance();
    TaskTimings::get();
    BoundedThread::prepare();
}

CTaskMgr::~CTaskMgr() = default;

DOWNLOAD_SOFTWARE_INFO CTaskMgr::CreateTask(const DOWNLOAD_TASK_PARAM &param, int64_t maxBytes)
{
    // The checks and the size query run without the manager's lock: they
    // may wait for the network, and the notify pass must go on meanwhile.
    // A task's threads may outlive a stop, and the manager with it.
    const std::weak_ptr<CTaskMgr> weak = weak_from_this();
    auto task = std::make_shared<CDownloadTask>(
        [weak] {
            const std::shared_ptr<CTaskMgr> manager = weak.lock();
            return manager ? manager->runningTaskCount() : 0;
        },
        [weak] {
            if (const std::shared_ptr<CTaskMgr> manager = weak.lock())
                manager->wakeForEnd();
        });
    DOWNLOAD_SOFTWARE_INFO info = task->CreateTask(param, maxBytes);
    if (info.status != DS_CREATED) {
        TVD_TRACE(0, "CreateTask() failed, url = %s, directory = %s\r\n", wideToUtf8(param.url).c_str(),
                  wideToUtf8(param.savePath).c_str());
        return info;
    }
    // The url's mark goes with the task: only once its last thread has
    // ended, however long after a stop that is. Taken before the entry is
    // listed, so that an end reported at once finds it.
    task->holdUrlMark(CTaskMutexMap::instance().create(param.url));
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto entry = std::make_shared<TaskEntry>();
    entry->taskId = ++m_lastTaskId;
    entry->task = std::move(task);
    entry->callback = param.callback;
    info.taskId = entry->taskId;
    {
        std::lock_guard<std::mutex> list(m_listLock);
        m_tasks.push_back(entry);
    }
    return info;
}

bool CTaskMgr::unlist(const std::shared_ptr<TaskEntry> &entry)
{
    std::lock_guard<std::mutex> list(m_listLock);
    auto it = std::find(m_tasks.begin(), m_tasks.end(), entry);
    if (it == m_tasks.end())
        return false;
    m_tasks.erase(it);
    return true;
}

void CTaskMgr::stopEntry(const std::shared_ptr<TaskEntry> &entry)
{
    // Waits for a report of this task in progress on the notify thread.
    std::lock_guard<std::recursive_mutex> guard(entry->lock);
    if (entry->gone)
        return;
    entry->gone = true;
    // The task's marks go with it once its threads have ended.
    entry->task->stopTask();
    entry->task.reset();
}

bool CTaskMgr::PauseTask(int32_t taskId)
{
    std::shared_ptr<TaskEntry> entry;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        std::lock_guard<std::mutex> list(m_listLock);
        auto it = std::find_if(m_tasks.begin(), m_tasks.end(),
                               [&](const std::shared_ptr<TaskEntry> &e) { return e->taskId == taskId; });
        if (it == m_tasks.end()) {
            TVD_TRACE(0, "PauseTask() TaskId = %d error, TaskIndex = %d\r\n", taskId, m_lastTaskId);
            return false;
        }
        entry = *it;
        m_tasks.erase(it);
    }
    stopEntry(entry);
    return true;
}

bool CTaskMgr::DeleteAllTask()
{
    std::vector<std::shared_ptr<TaskEntry>> all;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        std::lock_guard<std::mutex> list(m_listLock);
        all.swap(m_tasks);
    }
    for (const auto &entry : all)
        stopEntry(entry);
    return true;
}

int32_t CTaskMgr::runningTaskCount()
{
    std::lock_guard<std::mutex> list(m_listLock);
    return int32_t(m_tasks.size());
}

void CTaskMgr::wakeForEnd()
{
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_endWake = true;
    }
    m_wake.notify_all();
}

bool CTaskMgr::Notify(int intervalMs, bool endedOnly)
{
    std::vector<std::shared_ptr<TaskEntry>> pass;
    {
        std::lock_guard<std::mutex> list(m_listLock);
        pass = m_tasks;
    }
    for (const auto &entry : pass) {
        std::lock_guard<std::recursive_mutex> guard(entry->lock);
        if (entry->gone)
            continue; // paused meanwhile
        CDownloadTask &task = *entry->task;
        if (endedOnly && !task.hasEnded())
            continue;
        DOWNLOAD_SOFTWARE_INFO info = task.getTaskInfo(intervalMs);
        info.taskId = entry->taskId;
        bool ended = false;
        if (info.percent == 100 && (info.status == DS_FINISHED || info.status == DS_NONE)) {
            ended = true;
            unlist(entry);
            task.stopTask();
            info.filePath = task.savePath();
            if (!task.ownsPartialFile()) {
                // Another file lies at the partial file's name: what this
                // task wrote is not there to finish.
                info.status = DS_INTERRUPTED;
                info.filePath = task.tmpPath();
                TVD_TRACE(0, "%s,url = %s, path = %s partial file replaced, nothing moved\r\n", "CTaskMgr::Notify", wideToUtf8(info.url).c_str(),
                          wideToUtf8(info.filePath).c_str());
            } else if (!task.MD5Check(info, entry->callback)) {
                // The old target stays; the partial file is kept for the
                // caller to look at, but is no longer resumable.
                task.forgetProgress();
                info.status = DS_MD5_MISMATCH;
                info.filePath = task.tmpPath();
            } else if (task.completeDownload()) {
                info.status = DS_FINISHED;
                TVD_TRACE(0, "%s,url = %s, path = %s 下载完成\r\n", "CTaskMgr::Notify", wideToUtf8(info.url).c_str(),
                          wideToUtf8(info.filePath).c_str());
            } else {
                info.status = DS_INTERRUPTED;
                info.filePath = task.tmpPath();
                TVD_TRACE(0, "%s,url = %s, path = %s 移动失败\r\n", "CTaskMgr::Notify", wideToUtf8(info.url).c_str(),
                          wideToUtf8(info.filePath).c_str());
            }
        } else if (info.status == DS_INTERRUPTED) {
            ended = true;
            TVD_TRACE(0, "%s,url = %s, path = %s 下载中断\r\n", "CTaskMgr::Notify", wideToUtf8(info.url).c_str(),
                      wideToUtf8(info.filePath).c_str());
            unlist(entry);
            task.stopTask();
            // A flood is nothing to resume.
            if (task.overran())
                task.discardPartialFiles();
        }
        if (ended) {
            // The marks go with the task, before the caller hears of the
            // end, so that it may start the target again at once.
            entry->gone = true;
            entry->task.reset();
        }
        if (entry->callback) {
            // The caller's code: whatever it throws ends here, not the
            // notify thread.
            try {
                entry->callback(info);
            } catch (...) {
                TVD_TRACE(0, "%s, callback of task %d threw\r\n", "CTaskMgr::Notify", entry->taskId);
            }
        }
    }
    std::lock_guard<std::mutex> list(m_listLock);
    return m_tasks.empty();
}

void CTaskMgr::NotifyThread()
{
    TVD_TRACE(0, "thread_name = %s, thread_id = %d\r\n", "CTaskMgr::NotifyThread", int(::gettid()));
    const int interval = TaskTimings::get().reportMs;
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval);
    for (;;) {
        bool ended = false;
        {
            std::unique_lock<std::mutex> guard(m_wakeLock);
            m_wake.wait_until(guard, next, [this] { return m_closing || m_endWake; });
            if (m_closing)
                return;
            ended = m_endWake;
            m_endWake = false;
        }
        if (ended && std::chrono::steady_clock::now() < next) {
            Notify(interval, true);
            continue;
        }
        Notify(interval);
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval);
    }
}

bool CTaskMgr::CloseThread()
{
    if (!m_notifyThread.started())
        return false;
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_closing = true;
    }
    m_wake.notify_all();
    // The process may end from inside a callback: then it is let go.
    if (!m_notifyThread.stopWithin(TaskTimings::get().notifyStopMs))
        TVD_TRACE(0, "***TerminateThread-->CTaskMgr::CloseThread.\n");
    return true;
}

bool CTaskMgr::IsDownloading(const std::wstring &url)
{
    return CTaskMutexMap::instance().isExist(url);
}

bool CTaskMgr::DownloadTextFile(const std::wstring &url, std::string *content)
{
    CDownloadTask task;
    return task.DownloadTextFile(url, content);
}

bool CTaskMgr::DownloadTinyFile(const std::wstring &url, const std::wstring &savePath, int64_t maxBytes)
{
    CDownloadTask task;
    return task.DownloadTinyFile(url, savePath, maxBytes);
}

SYSTEMTIME CTaskMgr::GetFileLastModifyTime(const std::wstring &url)
{
    CDownloadTask task;
    return task.queryLastModified(url);
}

} // namespace tvd
