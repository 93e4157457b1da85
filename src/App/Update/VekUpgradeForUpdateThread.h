#pragma once

#include "Common/system/VekThread.h"
#include "Download/api/TvDownloadRecords.h"

#include <QMutex>
#include <QString>

// Keeps the installation's updater ("../Update/ZelkUpdate" beside the
// application folder) current: asks the update service for the updater's
// latest version and, when it is newer, downloads it through the download
// service and puts it in place. Never starts the updater, and does nothing
// while an updater runs. One check per start; the download outlives the
// run and its outcome ends with sigChecked.
class VekUpgradeForUpdateThread : public VekThread
{
    Q_OBJECT
public:
    static VekUpgradeForUpdateThread *instance();
    ~VekUpgradeForUpdateThread() override;

    // The download service's callback (on its thread).
    static void onDownloadStatus(const DOWNLOAD_SOFTWARE_INFO &info);
    // Puts a completed download in place; true when the updater was replaced.
    bool placeDownloadedUpdater(const QString &file);

    // The updater of the installation and its folder.
    static QString updaterExe();
    static QString updaterFolder();

signals:
    // The upkeep has an outcome (download ended, failed or not started).
    void sigChecked();
    void sigCheckedNew(); // never emitted; kept for its connections

protected:
    void doRun() override;

private:
    VekUpgradeForUpdateThread() = default;
    Q_DISABLE_COPY(VekUpgradeForUpdateThread)
    void handleStatus(const DOWNLOAD_SOFTWARE_INFO &info);
    bool placePlainFile(const QString &file);
    bool placeZipEntries(const QString &file);
    bool signatureAccepted(const QString &file, bool checkSizeAndMd5) const;

    // What the last reply offered; written by doRun before the download
    // starts, read by the callback afterwards.
    QMutex m_lock;
    qint64 m_expectedSize = 0;
    QString m_expectedMd5;
    QString m_expectedVersion;
    QString m_packageUrl;
    bool m_updaterPlaced = false;
};
