#pragma once

#include "Download/api/TvDownloadRecords.h"
#include "Update/ZelkNewVersionInfo.h"

#include <QMutex>
#include <QObject>
#include <QString>

// Fetches the package of a new version into the updater's folder, named
// "<fileVersion>.<extension>", through the download library. A package that
// is already there is used when it passes the package check; otherwise it is
// deleted and fetched again. A fetched package is checked before
// downloadFinished; one that fails is deleted and reported as
// downloadFailed. Signals come from whichever thread reports (the library's
// notification thread, a pool thread for the check, the caller's).
class ZelkUpdateDownloader : public QObject
{
    Q_OBJECT

public:
    static ZelkUpdateDownloader *instance();

    void setVersionInfo(const ZelkNewVersionInfo &info);
    ZelkNewVersionInfo versionInfo() const;
    void download();
    void pause();
    // One connection, no resume: partial files of earlier runs are deleted.
    void setSingleMode(bool single);
    bool singleMode() const;
    QString packagePath() const;

    // The package path for a version record: the updater's folder +
    // "/<fileVersion>.<last part of fileName>".
    static QString packagePathFor(const ZelkNewVersionInfo &info);

    static void downloadCallBack(const DOWNLOAD_SOFTWARE_INFO &info);

signals:
    void downloadFailed();
    void downloadFinished(const QString &strUpdatePath);
    void loadProcess(int nSpeed, int nPercentage);

private:
    ZelkUpdateDownloader() = default;
    Q_DISABLE_COPY(ZelkUpdateDownloader)
    void finishChecked(const QString &path, const ZelkNewVersionInfo &info);

    mutable QMutex m_lock;
    ZelkNewVersionInfo m_versionInfo;
    QString m_packagePath;
    bool m_singleMode = false;
};
