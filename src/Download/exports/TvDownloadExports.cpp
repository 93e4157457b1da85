// The exported entry points of the download library, under their plain
// names. Nothing escapes them: every failure is a result.

#include "Download/CDownloadTask.h"
#include "Download/CHttpDownloader.h"
#include "Download/CTaskMgr.h"
#include "Download/CTcpSocket.h"
#include "Download/DownloadCrashHandler.h"
#include "Download/HttpCalls.h"
#include "Download/TvdTrace.h"

#include <string>

#define TVD_EXPORT extern "C" __attribute__((visibility("default")))

// Crash handling from load to unload, before any export runs.
__attribute__((constructor)) static void tvdLoaded()
{
    tvd::installDownloadCrashHandler();
}

__attribute__((destructor)) static void tvdUnloaded()
{
    tvd::uninstallDownloadCrashHandler();
}

#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

TVD_EXPORT std::wstring httpGet(const std::wstring &url)
{
    try {
        return tvd::doHttpGet(url);
    } catch (...) {
        return std::wstring();
    }
}

// httpGet with the caller's bound of the reply body (bytes, at least 1): a
// longer reply is cut off as it arrives and gives empty text.
TVD_EXPORT std::wstring TvD_HttpGetBounded(const std::wstring &url, int64_t maxBytes)
{
    if (maxBytes <= 0)
        return std::wstring();
    try {
        return tvd::doHttpGet(url, maxBytes);
    } catch (...) {
        return std::wstring();
    }
}

// The calling thread's later blocking calls (httpGet, httpPost, the tiny and
// text file downloads) fail soon after *stop becomes true; null clears it.
// The flag must outlive the calls.
TVD_EXPORT void TvD_SetCallStopFlag(const std::atomic<bool> *stop)
{
    tvd::CTcpSocket::setThreadStopFlag(stop);
}

TVD_EXPORT std::wstring httpPost(const std::wstring &url, const std::wstring &body, const std::wstring & /*unused*/)
{
    try {
        const std::wstring urlCopy = url;
        const std::wstring bodyCopy = body;
        return tvd::doHttpPost(urlCopy, bodyCopy);
    } catch (...) {
        return std::wstring();
    }
}

// Every export below forwards to the task manager, which comes into being
// (with its notify thread) on the first of them.

namespace {

// maxBytes: 0 for no bound.
DOWNLOAD_SOFTWARE_INFO createTask(const DOWNLOAD_TASK_PARAM *param, int64_t maxBytes)
{
    try {
        tvd::CTaskMgr &manager = tvd::CTaskMgr::GetInstance();
        if (!param) {
            DOWNLOAD_SOFTWARE_INFO refused;
            refused.status = DS_BAD_URL;
            return refused;
        }
        const DOWNLOAD_TASK_PARAM copy = *param;
        return manager.CreateTask(copy, maxBytes);
    } catch (...) {
        DOWNLOAD_SOFTWARE_INFO refused;
        refused.status = DS_NO_SIZE;
        return refused;
    }
}

} // namespace

TVD_EXPORT DOWNLOAD_SOFTWARE_INFO TvD_CreateTask(const DOWNLOAD_TASK_PARAM *param)
{
    return createTask(param, 0);
}

// TvD_CreateTask with the most bytes the file may have (at least 1; a
// smaller bound refuses every file). A file announced larger is refused
// with 6 and no partial file; a body that passes the bound, as one without
// a length can, is cut where it is read: the task ends with 6 and its
// partial files are deleted.
TVD_EXPORT DOWNLOAD_SOFTWARE_INFO TvD_CreateTaskBounded(const DOWNLOAD_TASK_PARAM *param, int64_t maxSize)
{
    if (maxSize <= 0) {
        TVD_TRACE(0, "CreateTask() bound %lld is below 1\r\n", (long long)maxSize);
        DOWNLOAD_SOFTWARE_INFO refused;
        refused.status = DS_INTERRUPTED;
        return refused;
    }
    return createTask(param, maxSize);
}

TVD_EXPORT bool TvD_PauseTask(int32_t taskId)
{
    try {
        return tvd::CTaskMgr::GetInstance().PauseTask(taskId);
    } catch (...) {
        return false;
    }
}

TVD_EXPORT bool TvD_DeleteTask(int32_t taskId)
{
    try {
        return tvd::CTaskMgr::GetInstance().PauseTask(taskId);
    } catch (...) {
        return false;
    }
}

TVD_EXPORT bool TvD_DeleteAllTask()
{
    try {
        return tvd::CTaskMgr::GetInstance().DeleteAllTask();
    } catch (...) {
        return true;
    }
}

TVD_EXPORT bool TvD_IsDownloading(std::wstring url)
{
    try {
        return tvd::CTaskMgr::GetInstance().IsDownloading(url);
    } catch (...) {
        return false;
    }
}

// Removes a target's ".tmp" and ".tmp.cfg" unless a task of any process
// downloads to it (false then, and nothing is removed); keepResumable keeps
// a ".tmp" that has its ".tmp.cfg", and that one.
TVD_EXPORT bool TvD_RemovePartialFiles(const std::wstring &savePath, bool keepResumable)
{
    try {
        return tvd::CDownloadTask::removePartialFiles(savePath, keepResumable);
    } catch (...) {
        return false;
    }
}

TVD_EXPORT bool TvD_DownloadTextFile(const std::wstring &url, std::string &content)
{
    try {
        return tvd::CTaskMgr::GetInstance().DownloadTextFile(url, &content);
    } catch (...) {
        return false;
    }
}

// A "tiny" file is held to the bound of a body taken into memory.
TVD_EXPORT bool TvD_DownloadTinyFile(const std::wstring &url, const std::wstring &savePath)
{
    try {
        return tvd::CTaskMgr::GetInstance().DownloadTinyFile(url, savePath, tvd::CHttpDownloader::MaxMemoryBody);
    } catch (...) {
        return false;
    }
}

// The same with the caller's bound (bytes, at least 1): a larger file fails
// without being transferred, a body that passes the bound is cut off as it
// arrives and fails.
TVD_EXPORT bool TvD_DownloadTinyFileBounded(const std::wstring &url, const std::wstring &savePath, int64_t maxBytes)
{
    if (maxBytes <= 0)
        return false;
    try {
        return tvd::CTaskMgr::GetInstance().DownloadTinyFile(url, savePath, maxBytes);
    } catch (...) {
        return false;
    }
}

TVD_EXPORT SYSTEMTIME TvD_GetFileLastModifyTime(const std::wstring &url)
{
    try {
        return tvd::CTaskMgr::GetInstance().GetFileLastModifyTime(url);
    } catch (...) {
        return SYSTEMTIME();
    }
}
