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
    static QString httpPost(const QString &url, const QString &data, const QString &extra);

    static bool start(const QString &savePath, const QString &url, DownloadCallback callback, int threadCount,
                      const QString &expectedMd5, bool allowMultiPart);
    // Stops every task of this url that this process runs; its partial
    // files stay for a later resume.
    static bool stop(const QString &url);
    static bool removeTask(const QString &url);
    static void taskCallback(const DOWNLOAD_SOFTWARE_INFO &info);
};
