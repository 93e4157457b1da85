/*
 * Drives package downloads through a library that is found on disk and bound by export name at run
 * time. A start records its task under the lower-case url, calls the library with the lock
 * released, then takes the lock again to store the task id. Reports come back through
 * taskCallback, which looks the url up, calls the stored callback and drops the entry once the
 * status ends the task. Because a pause can slip in while the library is still creating a task,
 * each start carries a serial that shows whether the entry is still its own.
 */
#include "Update/ZelkUpdateDownloadManager.h"

#include "Base/ZelkConstants.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

namespace {

using CreateTaskFn = DOWNLOAD_SOFTWARE_INFO (*)(const DOWNLOAD_TASK_PARAM *);
using CreateTaskBoundedFn = DOWNLOAD_SOFTWARE_INFO (*)(const DOWNLOAD_TASK_PARAM *, int64_t);
using PauseTaskFn = bool (*)(int32_t);
using IsDownloadingFn = bool (*)(std::wstring);
using RemovePartialFilesFn = bool (*)(const std::wstring &, bool);

struct TaskEntry
{
    int taskId = 0; // 0 until the library has answered
    DownloadCallback callback = nullptr;
    quint64 serial = 0; // tells this start's entry from a later one's
};

// Guards the map and the serial counter. It is released around library calls and the caller's
// callback, since either may lead back into a method here that takes this non-recursive mutex.
QMutex s_lock;
QMap<QString, TaskEntry> s_taskMap;
quint64 s_lastSerial = 0;

QString collapseSlashes(QString path)
{
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

// The states after which more reports are expected, so the map entry stays. With a state outside
// this list, such as DS_MD5_MISMATCH or DS_FINISHED, taskCallback drops the entry.
bool continuesTask(int status)
{
    return status == DS_NONE || status == DS_CREATED || status == DS_DOWNLOADING || status == DS_MD5_CHECKING
           || status == DS_MD5_MATCH;
}

} // namespace

QString ZelkUpdateDownloadManager::libraryPath()
{
    const QString installPath =
        PlatformRegistry::value(ZelkRegKeys::Root, ZelkCommonConstants::InstallPath).toString();
    if (installPath.isEmpty())
        return QString();
    // An install path that ends in a slash would give "//Common"; collapsing it here also keeps
    // the "/Core/" test below reliable.
    const QString common = collapseSlashes(PlatformNames::nativePath(installPath) + QStringLiteral("/Common"));
    const QString forUpdate = PlatformNames::libraryFileName(QStringLiteral("TvDownloadForUpdate.dll"));
    if (QFileInfo::exists(common + QLatin1Char('/') + forUpdate))
        return collapseSlashes(common + QLatin1Char('/') + forUpdate);
    // Only an install below a Core folder has the two fallbacks: for "/x/Core/Common" they are
    // "/x/Core/Update" and then "/x/Core/Service", the latter with the other library name. The
    // first file that exists wins.
    if ((common + QLatin1Char('/')).contains(QLatin1String("/Core/"), Qt::CaseInsensitive)) {
        // ".." taken by name, as the Windows path functions do: Common need
        // not exist.
        const QString update = QDir::cleanPath(common + QStringLiteral("/../Update/") + forUpdate);
        if (QFileInfo::exists(update))
            return collapseSlashes(update);
        const QString service = QDir::cleanPath(common + QStringLiteral("/../Service/")
                                                + PlatformNames::libraryFileName(QStringLiteral("TvDownload.dll")));
        if (QFileInfo::exists(service))
            return collapseSlashes(service);
    }
    return QString();
}

// Gives null when the library or the export is missing, so callers test the result before the
// cast. Nothing checks the signature: the function type in the cast has to match the export that
// was named.
void *ZelkUpdateDownloadManager::resolve(const QString &exportName)
{
    qDebug() << "///////////ZelkUpdateDownloadManager::resolve" << exportName;
    const QString path = libraryPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    qDebug() << "///////////ZelkUpdateDownloadManager::resolve success" << exportName;
    // QLibrary leaves the library loaded when the object goes.
    QLibrary library(path);
    return reinterpret_cast<void *>(library.resolve(exportName.toLatin1().constData()));
}

bool ZelkUpdateDownloadManager::start(const QString &packagePath, const QString &url, DownloadCallback callback,
                                      int threadCount, const QString &md5, bool allowMultiPart, qint64 maxSize)
{
    qDebug().noquote() << "///////////ZelkDownloadManager::start" << ('"' + url + '"') << ('"' + packagePath + '"');
    // A bound goes through an export of its own: the record has no room
    // for it.
    void *const create = resolve(maxSize > 0 ? QStringLiteral("TvD_CreateTaskBounded") : QStringLiteral("TvD_CreateTask"));
    if (!create)
        return false;
    const QString key = url.toLower();
    quint64 serial = 0;
    {
        QMutexLocker guard(&s_lock);
        // A second start for a url already in the map reports success without reaching the
        // library; the first start's callback, path and MD5 stay in force.
        if (s_taskMap.contains(key))
            return true;
        // Recorded before the library can report on the task.
        serial = ++s_lastSerial;
        s_taskMap.insert(key, TaskEntry{0, callback, serial});
    }
    DOWNLOAD_TASK_PARAM param;
    param.url = url.toStdWString();
    param.savePath = packagePath.toStdWString();
    param.allowMultiPart = allowMultiPart;
    param.threadCount = threadCount;
    param.expectedMd5 = md5.toStdWString();
    param.callback = &ZelkUpdateDownloadManager::taskCallback;
    // The test on maxSize must be the same as the one that picked the export above, or the pointer
    // would be called with the wrong parameter list. The lock is free here, so a report or a pause
    // can get in during the call.
    const DOWNLOAD_SOFTWARE_INFO info = maxSize > 0 ? reinterpret_cast<CreateTaskBoundedFn>(create)(&param, maxSize)
                                                    : reinterpret_cast<CreateTaskFn>(create)(&param);

    QMutexLocker guard(&s_lock);
    if (info.status != DS_CREATED) {
        // A refused task is forgotten, so that a later start tries again.
        s_taskMap.remove(key);
        qDebug() << "///////////ZelkDownloadManager::start refused" << info.status;
        return false;
    }
    auto it = s_taskMap.find(key);
    // Suppose this start has serial 5, a pause erases its entry and another start for the url
    // inserts serial 6. Finding 6 here, this call pauses its own task and does not write its id
    // into the other start's entry.
    if (it == s_taskMap.end() || it->serial != serial) {
        // Paused while the library asked the server for the size: the task
        // it made now would run unowned, so it is paused as asked.
        guard.unlock();
        qDebug() << "///////////ZelkDownloadManager::start paused while starting" << url;
        if (auto pauseTask = reinterpret_cast<PauseTaskFn>(resolve(QStringLiteral("TvD_PauseTask"))))
            pauseTask(info.taskId);
        return true;
    }
    it->taskId = info.taskId;
    qDebug() << "///////////ZelkDownloadManager::start begin" << url;
    return true;
}

bool ZelkUpdateDownloadManager::pause(const QString &url)
{
    auto pauseTask = reinterpret_cast<PauseTaskFn>(resolve(QStringLiteral("TvD_PauseTask")));
    if (!pauseTask)
        return false;
    // The entry is copied and erased in one locked step, so no other pause can take the same task,
    // and the library is called after the lock is released.
    TaskEntry entry;
    {
        QMutexLocker guard(&s_lock);
        auto it = s_taskMap.find(url.toLower());
        if (it == s_taskMap.end())
            return false;
        entry = it.value();
        s_taskMap.erase(it);
    }
    // The id is still 0 while start waits for the library. That start will find its entry gone and
    // pause the new task itself, so the request counts as done.
    if (entry.taskId < 1)
        return true;
    return pauseTask(entry.taskId);
}

bool ZelkUpdateDownloadManager::isDownloading(const QString &url)
{
    auto fn = reinterpret_cast<IsDownloadingFn>(resolve(QStringLiteral("TvD_IsDownloading")));
    return fn && fn(url.toStdWString());
}

bool ZelkUpdateDownloadManager::removePartialFiles(const QString &packagePath, bool keepResumable)
{
    auto fn = reinterpret_cast<RemovePartialFilesFn>(resolve(QStringLiteral("TvD_RemovePartialFiles")));
    return fn && fn(packagePath.toStdWString(), keepResumable);
}

void ZelkUpdateDownloadManager::taskCallback(const DOWNLOAD_SOFTWARE_INFO &info)
{
    const QString key = QString::fromStdWString(info.url).toLower();
    DownloadCallback callback = nullptr;
    {
        QMutexLocker guard(&s_lock);
        auto it = s_taskMap.find(key);
        // A report for a url that was paused or removed is dropped here, so its callback hears no
        // more of it.
        if (it == s_taskMap.end())
            return;
        callback = it->callback;
    }
    if (callback)
        callback(info);
    if (!continuesTask(info.status)) {
        QMutexLocker guard(&s_lock);
        s_taskMap.remove(key);
    }
}

// Only forgets the entry: the library is not told to stop, and later reports for the url no longer
// reach a callback. False means the url was not in the map.
bool ZelkUpdateDownloadManager::removeTask(const QString &url)
{
    QMutexLocker guard(&s_lock);
    return s_taskMap.remove(url.toLower()) > 0;
}
