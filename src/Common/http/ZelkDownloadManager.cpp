/*
 * Calls a separately loaded download library through exports looked up by name, so an operation
 * fails with false or an empty string when the library or its export is absent. Background tasks
 * begin in start, which records the caller's callback in a shared list, and report through
 * taskCallback, which finds that record again by url and path. One mutex guards the list and is
 * released before control passes to the library or to a caller's callback. Once stop or removeTask
 * has taken a record out, further reports for it are ignored.
 */
#include "Common/http/ZelkDownloadManager.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkSettingsValues.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <string>
#include <vector>

namespace {

const QString LibraryWindowsName = QStringLiteral("TvDownload.dll");

using CreateTaskFn = DOWNLOAD_SOFTWARE_INFO (*)(const DOWNLOAD_TASK_PARAM *);
using CreateTaskBoundedFn = DOWNLOAD_SOFTWARE_INFO (*)(const DOWNLOAD_TASK_PARAM *, int64_t);
using DeleteTaskFn = bool (*)(int32_t);
using TinyFileFn = bool (*)(const std::wstring &, const std::wstring &);
using HttpGetFn = std::wstring (*)(const std::wstring &);
using HttpGetBoundedFn = std::wstring (*)(const std::wstring &, int64_t);
using TinyFileBoundedFn = bool (*)(const std::wstring &, const std::wstring &, int64_t);
using StopFlagFn = void (*)(const std::atomic<bool> *);
using HttpPostFn = std::wstring (*)(const std::wstring &, const std::wstring &, const std::wstring &);

// Url and target together identify a task, because reports can arrive before the create call has
// returned its id.
struct TaskEntry
{
    QString url;
    QString savePath;
    int taskId = 0; // 0 until the library has answered
    DownloadCallback callback = nullptr;
};

// Made at static initialisation, before any operation can run.
QMutex s_lock;
std::vector<TaskEntry> s_taskMap;

QString collapseSlashes(QString path)
{
    // Repeated because one pass can leave a pair behind: "////" becomes "//" and only then "/".
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

// The entry a report belongs to: its url, and its target or the target's
// partial file.
int findEntry(const QString &url, const QString &filePath)
{
    // The caller must hold s_lock, and the index is good only until the lock is released or the
    // list changes.
    for (size_t i = 0; i < s_taskMap.size(); ++i) {
        const TaskEntry &e = s_taskMap[i];
        if (e.url == url && (e.savePath == filePath || e.savePath + QStringLiteral(".tmp") == filePath))
            return int(i);
    }
    return -1;
}

} // namespace

QString ZelkDownloadManager::libraryPath()
{
    return libraryPath(QCoreApplication::applicationDirPath());
}

QString ZelkDownloadManager::libraryPath(const QString &applicationDir)
{
    const QString file = PlatformNames::libraryFileName(LibraryWindowsName);
    QString dir = applicationDir;
    // A copy beside the program wins over the other places.
    if (QFileInfo::exists(dir + "/" + file))
        return collapseSlashes(dir + "/" + file);
    // The closing slash means a folder below Core: "/z/Core/1" leads to "/z/Core/1/../Service/".
    // The path is returned without a check that the file exists; resolve makes that check.
    if (dir.contains(QLatin1String("/Core/"), Qt::CaseInsensitive))
        return collapseSlashes(dir + "/../Service/" + file);
    QString version = PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Version")).toString();
    if (version.isEmpty())
        version = QStringLiteral("1");
    // Folder names are compared without case, but cut in the path as it
    // is: the file system here tells case apart.
    int cut = dir.indexOf(QLatin1String("/apps/"), 0, Qt::CaseInsensitive);
    if (cut < 0)
        cut = dir.indexOf(QLatin1String("/channels/"), 0, Qt::CaseInsensitive);
    // Everything from the marker on is cut off, so "/z/apps/x" gives "/z". Without a marker the
    // root comes from the registry, and a root that is no folder ends the search with an empty
    // path.
    if (cut >= 0)
        dir = dir.left(cut);
    else
        dir = PlatformNames::nativePath(PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Path")).toString());
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return QString();
    // With root "/z" and version "1" this is "/z/Core/1/Service/" plus the file name; the folder
    // without a version is the last resort.
    const QString candidate = collapseSlashes(dir + "/Core/" + version + "/Service/" + file);
    if (QFileInfo::exists(candidate))
        return candidate;
    return collapseSlashes(dir + "/Core/Service/" + file);
}

// The address is untyped, so each caller must cast it to the export's exact signature. Several
// signatures pass std::wstring, which requires the library to share this program's C++ runtime and
// string layout. Null stands for a missing library as well as a missing export.
void *ZelkDownloadManager::resolve(const QString &exportName)
{
    qDebug() << "///////////ZelkDownloadManager::resolve" << exportName;
    const QString path = libraryPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    // Loaded on the first resolve and never unloaded: QLibrary leaves the
    // library in the process when the object goes.
    QLibrary library(path);
    return reinterpret_cast<void *>(library.resolve(exportName.toLatin1().constData()));
}

bool ZelkDownloadManager::downloadTinyFile(const QString &url, const QString &savePath)
{
    auto fn = reinterpret_cast<TinyFileFn>(resolve(QStringLiteral("TvD_DownloadTinyFile")));
    return fn && fn(url.toStdWString(), savePath.toStdWString());
}

QString ZelkDownloadManager::httpGet(const QString &url)
{
    auto fn = reinterpret_cast<HttpGetFn>(resolve(QStringLiteral("httpGet")));
    return fn ? QString::fromStdWString(fn(url.toStdWString())) : QString();
}

namespace {

// Sets the library's stop flag for the calls of this thread while it lives.
class CallStop
{
public:
    // The library receives the flag's address, not its value, so the flag must outlive this
    // object. Without the export the guard does nothing and the call runs with no stop flag.
    explicit CallStop(const std::atomic<bool> *stop)
        : m_set(reinterpret_cast<StopFlagFn>(ZelkDownloadManager::resolve(QStringLiteral("TvD_SetCallStopFlag"))))
    {
        if (m_set)
            m_set(stop);
    }
    ~CallStop()
    {
        // Cleared so that the library does not keep a pointer to a flag that may be gone after the
        // call.
        if (m_set)
            m_set(nullptr);
    }
    // A copy would clear the flag when it died, while the original's call might still need it.
    CallStop(const CallStop &) = delete;
    CallStop &operator=(const CallStop &) = delete;

private:
    StopFlagFn m_set;
};

} // namespace

bool ZelkDownloadManager::downloadTinyFile(const QString &url, const QString &savePath, const std::atomic<bool> *stop)
{
    // A named local, so that the flag stays set until the call below has returned.
    CallStop guard(stop);
    return downloadTinyFile(url, savePath);
}

QString ZelkDownloadManager::httpGet(const QString &url, const std::atomic<bool> *stop)
{
    CallStop guard(stop);
    return httpGet(url);
}

bool ZelkDownloadManager::downloadTinyFile(const QString &url, const QString &savePath, const std::atomic<bool> *stop,
                                           qint64 maxBytes)
{
    CallStop guard(stop);
    auto fn = reinterpret_cast<TinyFileBoundedFn>(resolve(QStringLiteral("TvD_DownloadTinyFileBounded")));
    // A bound of zero or less fails here, unlike in start, where a maxSize of 0 means no bound.
    return fn && maxBytes > 0 && fn(url.toStdWString(), savePath.toStdWString(), maxBytes);
}

QString ZelkDownloadManager::httpGet(const QString &url, const std::atomic<bool> *stop, qint64 maxBytes)
{
    CallStop guard(stop);
    auto fn = reinterpret_cast<HttpGetBoundedFn>(resolve(QStringLiteral("TvD_HttpGetBounded")));
    return fn && maxBytes > 0 ? QString::fromStdWString(fn(url.toStdWString(), maxBytes)) : QString();
}

QString ZelkDownloadManager::httpPost(const QString &url, const QString &data, const QString &extra,
                                      const std::atomic<bool> *stop)
{
    CallStop guard(stop);
    return httpPost(url, data, extra);
}

qint64 ZelkDownloadManager::packageCeiling()
{
    bool ok = false;
    // Text that is not wholly a number, or is not positive, falls back to the default: " 1048576 "
    // is accepted, while "10MB", "0" and an absent value give 536870912.
    const qint64 value = configIniValue(QLatin1String(PackageCeilingKey), QString()).trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : PackageCeilingDefault;
}

QString ZelkDownloadManager::httpPost(const QString &url, const QString &data, const QString &extra)
{
    auto fn = reinterpret_cast<HttpPostFn>(resolve(QStringLiteral("httpPost")));
    return fn ? QString::fromStdWString(fn(url.toStdWString(), data.toStdWString(), extra.toStdWString())) : QString();
}

bool ZelkDownloadManager::start(const QString &savePath, const QString &url, DownloadCallback callback,
                                int threadCount, const QString &expectedMd5, bool allowMultiPart, qint64 maxSize)
{
    qDebug() << "///////////ZelkDownloadManager::start";
    // A bound goes through an export of its own: the record has no room
    // for it.
    void *const create = resolve(maxSize > 0 ? QStringLiteral("TvD_CreateTaskBounded") : QStringLiteral("TvD_CreateTask"));
    // Checked before anything is recorded, so a missing export leaves no entry behind.
    if (!create)
        return false;
    {
        QMutexLocker guard(&s_lock);
        if (findEntry(url, savePath) >= 0)
            return true; // running already; it keeps its callback
        // Recorded before the library can call back.
        TaskEntry entry;
        entry.url = url;
        entry.savePath = savePath;
        entry.callback = callback;
        s_taskMap.push_back(entry);
    }
    // The lock is free during the create call: a report may arrive before that call returns, and
    // taskCallback takes the same non-recursive mutex.
    DOWNLOAD_TASK_PARAM param;
    param.url = url.toStdWString();
    param.savePath = savePath.toStdWString();
    param.allowMultiPart = allowMultiPart;
    param.threadCount = threadCount;
    param.userValue = 0;
    param.expectedMd5 = expectedMd5.toStdWString();
    param.callback = &ZelkDownloadManager::taskCallback;
    const DOWNLOAD_SOFTWARE_INFO info = maxSize > 0 ? reinterpret_cast<CreateTaskBoundedFn>(create)(&param, maxSize)
                                                    : reinterpret_cast<CreateTaskFn>(create)(&param);

    QMutexLocker guard(&s_lock);
    // Searched again, because the list may have changed while unlocked; a short task may already
    // have delivered its final report and lost its entry.
    const int i = findEntry(url, savePath);
    // A refused task gives its entry back; otherwise a later start would take it for a running one
    // and return true.
    if (info.status != DS_CREATED) {
        if (i >= 0)
            s_taskMap.erase(s_taskMap.begin() + i);
        return false;
    }
    if (i >= 0)
        s_taskMap[size_t(i)].taskId = info.taskId;
    return true;
}

bool ZelkDownloadManager::stop(const QString &url)
{
    auto remove = reinterpret_cast<DeleteTaskFn>(resolve(QStringLiteral("TvD_DeleteTask")));
    if (!remove)
        return false;
    // Ids are gathered under the lock but deleted after its release, so a report that comes during
    // a deletion can still enter taskCallback.
    std::vector<int> ids;
    {
        QMutexLocker guard(&s_lock);
        for (auto it = s_taskMap.begin(); it != s_taskMap.end();) {
            if (it->url == url) {
                ids.push_back(it->taskId);
                it = s_taskMap.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (ids.empty())
        return false;
    bool ok = true;
    for (int id : ids) {
        // The call stands left of && so that one failure does not spare the later tasks: answers
        // of true, false, true still take three calls and give false.
        if (id >= 1)
            ok = remove(id) && ok;
    }
    return ok;
}

// Forgets only the first entry of this url and does not tell the library, so the task itself is
// not stopped here.
bool ZelkDownloadManager::removeTask(const QString &url)
{
    QMutexLocker guard(&s_lock);
    for (auto it = s_taskMap.begin(); it != s_taskMap.end(); ++it) {
        if (it->url == url) {
            s_taskMap.erase(it);
            return true;
        }
    }
    return false;
}

void ZelkDownloadManager::taskCallback(const DOWNLOAD_SOFTWARE_INFO &info)
{
    const QString url = QString::fromStdWString(info.url);
    const QString filePath = QString::fromStdWString(info.filePath);
    DownloadCallback callback = nullptr;
    QString savePath;
    {
        QMutexLocker guard(&s_lock);
        const int i = findEntry(url, filePath);
        if (i < 0)
            return;
        // Copied out under the lock, since the entry may move or vanish once it is released.
        callback = s_taskMap[size_t(i)].callback;
        savePath = s_taskMap[size_t(i)].savePath;
    }
    // Called without the lock, so the callback may itself use stop or removeTask without a
    // deadlock.
    if (callback)
        callback(info);
    const int s = info.status;
    // Statuses not listed here count as final, including codes this program does not know. A
    // matching MD5 is not final, so the entry stays for the report that follows.
    const bool goesOn = s == DS_NONE || s == DS_CREATED || s == DS_DOWNLOADING || s == DS_MD5_CHECKING || s == DS_MD5_MATCH;
    if (!goesOn) {
        QMutexLocker guard(&s_lock);
        // The earlier index may be stale after the callback, hence a new search.
        const int i = findEntry(url, savePath);
        if (i >= 0)
            s_taskMap.erase(s_taskMap.begin() + i);
    }
}
