#pragma once

#include "Common/system/VekThread.h"
#include "Download/api/TvDownloadRecords.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>

// Keeps the installation's updater ("../Update/ZelkUpdate" beside the
// application folder) current: asks the update service for the updater's
// latest version and, when it is newer, downloads it through the download
// service (held to the offered size) and puts it in place. Never starts the
// updater, and does nothing while an updater runs. One check per start: the
// run waits for its download's outcome and places the file itself, so the
// download service's thread only reports, and stopThread ends every step of
// it (the reply, the download, the signature fetch) within its bound.
class VekUpgradeForUpdateThread : public VekThread
{
    Q_OBJECT
public:
    static VekUpgradeForUpdateThread *instance();
    ~VekUpgradeForUpdateThread() override;

    // The download service's callback (on its thread): notes the outcome
    // for the run.
    static void onDownloadStatus(const DOWNLOAD_SOFTWARE_INFO &info);
    // Puts a completed download in place; true when the updater was replaced.
    // Fetches the signature of an archive: runs on the upkeep's thread.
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
    void requestStop() override;

private:
    // What the last reply offered.
    struct Offer
    {
        qint64 size = 0;
        QString md5;
        QString version;
        QString packageUrl;
    };

    VekUpgradeForUpdateThread() = default;
    Q_DISABLE_COPY(VekUpgradeForUpdateThread)
    void handleStatus(const DOWNLOAD_SOFTWARE_INFO &info);
    // Until the download has an outcome or the run is stopped; false when
    // stopped.
    bool waitForOutcome(DOWNLOAD_SOFTWARE_INFO *outcome);
    bool placePlainFile(const QString &file, const Offer &offer);
    bool placeZipEntries(const QString &file, const Offer &offer);
    static bool signatureAccepted(const QString &file, const Offer &offer, bool checkSizeAndMd5);

    // Guards the members below; never held across a network call or while
    // a file is placed.
    QMutex m_lock;
    QWaitCondition m_wake;
    Offer m_offer;
    bool m_updaterPlaced = false;
    QString m_downloadUrl; // the download this run waits for; empty: none
    bool m_hasOutcome = false;
    DOWNLOAD_SOFTWARE_INFO m_outcome;
    // Set by requestStop; the network calls of the run fail soon after.
    std::atomic<bool> m_stop{false};
};
