#pragma once

#include "Download/api/TvDownloadRecords.h"

#include <QString>

#include <atomic>

// The main program's binding of the download library: found by a fixed
// search, each export resolved by name at every call (the library stays
// loaded once loaded). Background tasks are kept in a process-wide map
// keyed by the exact url and target, so that the library's one plain
// callback (a trampoline here) can find the caller's callback; an entry is
// recorded before the library can call back, and forgotten after the
// task's final status was delivered. Callbacks come on the library's
// thread, never with the map's lock held.
class ZelkDownloadManager
{
public:
    ZelkDownloadManager() = delete;

    static QString libraryPath();
    // The search from a given application folder (libraryPath uses the
    // program's own).
    static QString libraryPath(const QString &applicationDir);
    static void *resolve(const QString &exportName);

    static bool downloadTinyFile(const QString &url, const QString &savePath);
    static QString httpGet(const QString &url);
    // The same, failing soon after *stop becomes true (from any thread).
    static bool downloadTinyFile(const QString &url, const QString &savePath, const std::atomic<bool> *stop);
    static QString httpGet(const QString &url, const std::atomic<bool> *stop);
    // And held to maxBytes while the bytes arrive: a longer file or reply
    // fails (the library's temporary file goes with it).
    static bool downloadTinyFile(const QString &url, const QString &savePath, const std::atomic<bool> *stop,
                                 qint64 maxBytes);
    static QString httpGet(const QString &url, const std::atomic<bool> *stop, qint64 maxBytes);
    // The most bytes a package may have when its offer names no size: the
    // "config.ini" value PackageCeilingKey (bytes), else the default.
    static qint64 packageCeiling();
    static constexpr const char *PackageCeilingKey = "Download/MaxPackageSize";
    static constexpr qint64 PackageCeilingDefault = 512ll * 1024 * 1024;
    // The bound of a reply of the update and channel services.
    static constexpr qint64 ReplyMax = 1024 * 1024;
    static QString httpPost(const QString &url, const QString &data, const QString &extra);
    static QString httpPost(const QString &url, const QString &data, const QString &extra,
                            const std::atomic<bool> *stop);

    // maxSize: the most bytes the file may have (0: no bound), enforced by
    // the library as the bytes arrive (TvD_CreateTaskBounded).
    static bool start(const QString &savePath, const QString &url, DownloadCallback callback, int threadCount,
                      const QString &expectedMd5, bool allowMultiPart, qint64 maxSize = 0);
    // Stops every task of this url that this process runs; its partial
    // files stay for a later resume.
    static bool stop(const QString &url);
    static bool removeTask(const QString &url);
    static void taskCallback(const DOWNLOAD_SOFTWARE_INFO &info);
};
