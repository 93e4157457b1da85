#pragma once

#include "Common/system/LocalDiskList.h"

#include <QPixmap>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QMovie;
class QPushButton;
class QThread;
class VekCloudDiskFileMoveClass;

// The options dialog's page "云U盘设置": two switches of the cloud disk and
// the move of its local cache folder to another disk, copied by a worker on
// its own thread with progress, cancel and a check before the old copy goes.
// A "drive" is the mount point that holds a path; free space and the USB bus
// come from the disk list, which tests replace with one of their own.
class VekCloudDiskSettingWidget : public QWidget
{
    Q_OBJECT

public:
    // Asks for a folder: (parent, starting folder) -> chosen folder or empty.
    using FolderChooser = std::function<QString(QWidget *, const QString &)>;

    explicit VekCloudDiskSettingWidget(QWidget *parent = nullptr);
    // A running move is cancelled and waited for: it never outlives the page.
    ~VekCloudDiskSettingWidget() override;

    // False while a move runs; the options dialog asks before closing then.
    bool isMoveFinished() const { return m_bMoveFinished; }
    QString cachePath() const { return m_strOldPath; }

    void setLocalDiskList(const LocalDiskList &disks) { m_disks = disks; }
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }
    VekCloudDiskFileMoveClass *worker() const { return m_pWorker; }

    // Whether the drive holds the old cache: requiredMB receives its size
    // in whole MiB.
    bool hasEnoughDiskSpace(const QString &driveRoot, int &requiredMB);
    // Less than 1 MiB always fits; otherwise free must exceed required + 1.
    static bool spaceSuffices(int requiredMB, qint64 freeMB);

    // The stored cache folder with "/" separators, cleaned.
    static QString storedCachePath();

public slots:
    void onApply();
    void onRestore();
    void slotOnBtnChangePathClicked();
    void slotOnBtnCancelChangeClicked();
    void slotOnMoveProgressUpdated(const QString &strMsg);
    void slotOnMoveFinished();
    void slotOnMoveFailed(const QString &path);

private:
    Q_DISABLE_COPY(VekCloudDiskSettingWidget)
    void showPath(const QString &path);
    void stopThread();
    static bool busy();

    QCheckBox *m_pAutoDownload = nullptr;
    QCheckBox *m_pAutoOverwrite = nullptr;
    QLabel *m_pPathLabel = nullptr;
    QPushButton *m_pChangeButton = nullptr;
    QLabel *m_pAnimationLabel = nullptr;
    QMovie *m_pMovie = nullptr;
    QLabel *m_pProgressLabel = nullptr;
    QPushButton *m_pCancelButton = nullptr;
    QPixmap m_okPixmap;

    QString m_strOldPath;
    QString m_strNewPath;
    bool m_bMoveFinished = true;
    VekCloudDiskFileMoveClass *m_pWorker = nullptr;
    QThread *m_pThread = nullptr;

    LocalDiskList m_disks;
    FolderChooser m_chooser;
};
