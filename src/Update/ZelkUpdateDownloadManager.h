#pragma once

#include "Download/api/TvDownloadRecords.h"

#include <QString>

// The updater's binding of the download library ("TvDownloadForUpdate"
// first). The library is found from the registry's "InstallPath", each
// export is resolved by name at every call, and the library stays loaded
// once loaded. Running tasks are kept in one process-wide map under one
// lock, keyed by the url in lower case; the library's reports reach the
// caller's callback through taskCallback, on the library's thread, with the
// lock released. A task the library refuses is not kept, so a later start
// tries again.
class ZelkUpdateDownloadManager
{
public:
    ZelkUpdateDownloadManager() = delete;

    static QString libraryPath();
    static void *resolve(const QString &exportName);
    // maxSize: the most bytes the package may have, enforced by the library
    // as they arrive (0: no bound).
    static bool start(const QString &packagePath, const QString &url, DownloadCallback callback, int threadCount,
                      const QString &md5, bool allowMultiPart, qint64 maxSize = 0);
    // Stops the url's task; the library keeps its partial files.
    static bool pause(const QString &url);
    // Whether some process downloads the url through the library now.
    static bool isDownloading(const QString &url);
    // Removes the package's partial files (keepResumable: not a ".tmp" that
    // has its ".tmp.cfg") unless a download of any process writes them;
    // false when one does, when the ".tmp" name holds no file of ours, or
    // without the library.
    static bool removePartialFiles(const QString &packagePath, bool keepResumable);
    static void taskCallback(const DOWNLOAD_SOFTWARE_INFO &info);
    static bool removeTask(const QString &url);
};
