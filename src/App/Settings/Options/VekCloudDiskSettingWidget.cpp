/*
 * Moves the cloud disk's cache folder from a settings page and keeps two stored switches beside
 * it. A click on the change button runs its checks on the page's thread, hands both paths to the
 * worker and starts the worker's thread; progress and the result come back as queued signals.
 * m_bMoveFinished is the gate between the two sides: it is false from the start of a move until a
 * cancel, success or failure slot has tidied up, and late signals are dropped by it. Those slots
 * stop the thread before they touch the worker's lists, because the lists have no lock.
 */
#include "App/Settings/Options/VekCloudDiskSettingWidget.h"

#include "App/Settings/Options/VekCloudDiskFileMoveClass.h"
#include "App/Settings/Options/VekOptionValues.h"
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "Controls/ZelkFileDialog.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

const QString AutoDownload = QStringLiteral("CloudDiskAutoDownload");
const QString AutoOverwrite = QStringLiteral("CloudDiskAutoOverwrite");
const QString CachePath = QStringLiteral("CloudDiskCache");
const QString Uploading = QStringLiteral("CloudDiskUploading");
const QString Downloading = QStringLiteral("CloudDiskDownloading");

// Used twice: it is appended to the chosen folder to form the new path, and the old folder must
// bear this name before copied entries are removed from it. With another text here, caches already
// stored under this name would be left in place after a move.
const QString CacheFolderName = QStringLiteral("Torvan云U盘");
const QString MovingText = QStringLiteral("正在迁移缓存文件，请稍候...");
// In pixels, not characters; showPath() shortens what is wider.
const int PathWidth = 300;

// A missing value reads as off. The comparison is exact after trimming, so " true " is on, while
// "True" and "1" are off.
bool storedBool(const QString &keyPath, const QString &name)
{
    return PlatformRegistry::value(keyPath, name, QStringLiteral("false")).toString().trimmed()
           == QLatin1String("true");
}

// The chooser a new page starts with; setFolderChooser() replaces it. An empty result means that
// no folder was chosen.
QString chooseFolder(QWidget *parent, const QString &start)
{
    return ZelkFileDialog::existingDirectory(parent, QStringLiteral("选择目录"), QStringLiteral("cloudDisk"), start);
}

QPushButton *linkButton(const QString &text, const QString &style, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}

} // namespace

VekCloudDiskSettingWidget::VekCloudDiskSettingWidget(QWidget *parent)
    : QWidget(parent)
    , m_chooser(chooseFolder)
{
    VekOptionValues::initResources();
    setFixedHeight(400);
    QFont font(QStringLiteral("微软雅黑"), 9);
    QFont bold = font;
    bold.setWeight(75);

    auto *title = new QLabel(QStringLiteral("云U盘设置"), this);
    title->setFont(bold);
    title->setFixedHeight(20);

    m_pAutoDownload = new QCheckBox(QStringLiteral("当发现有文件未下载时自动下载"), this);
    m_pAutoDownload->setChecked(storedBool(ZelkRegPaths::Options, AutoDownload));
    // Off is also the state onRestore() puts back, and the one storedBool() gives when nothing is
    // stored.
    VekOptionValues::markBuilt(m_pAutoDownload, false);
    m_pAutoOverwrite = new QCheckBox(QStringLiteral("添加文件时自动覆盖同名文件"), this);
    m_pAutoOverwrite->setChecked(storedBool(ZelkRegPaths::Options, AutoOverwrite));
    VekOptionValues::markBuilt(m_pAutoOverwrite, false);

    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(6);
    pathRow->addWidget(new QLabel(QStringLiteral("本地缓存目录:"), this));
    m_pPathLabel = new QLabel(this);
    pathRow->addWidget(m_pPathLabel);
    m_pChangeButton = linkButton(QStringLiteral("更改"),
                                 QStringLiteral("QPushButton {color: rgb(71, 156, 235); border: no;} "
                                                "QPushButton:hover {color: rgb(113, 187, 255); border: no;} "
                                                "QPushButton:disabled {color: rgb(195, 195, 195); border: no;}"),
                                 this);
    connect(m_pChangeButton, &QPushButton::clicked, this, &VekCloudDiskSettingWidget::slotOnBtnChangePathClicked);
    pathRow->addWidget(m_pChangeButton);
    pathRow->addStretch();

    m_okPixmap = QPixmap(QStringLiteral(":/Resources/Resources/ok.png"));
    m_pAnimationLabel = new QLabel(this);
    m_pMovie = new QMovie(QStringLiteral(":/Resources/Resources/wait.gif"), QByteArray(), this);
    m_pAnimationLabel->setMovie(m_pMovie);
    m_pMovie->start();
    m_pProgressLabel = new QLabel(MovingText, this);
    m_pProgressLabel->setStyleSheet(QStringLiteral("QLabel {color: rgb(195, 195, 195);}"));
    m_pCancelButton = linkButton(QStringLiteral("取消"),
                                 QStringLiteral("QPushButton {color: rgb(71, 156, 235); border: no;} "
                                                "QPushButton:hover {color: rgb(113, 187, 255); border: no;}"),
                                 this);
    connect(m_pCancelButton, &QPushButton::clicked, this, &VekCloudDiskSettingWidget::slotOnBtnCancelChangeClicked);
    auto *progressRow = new QHBoxLayout;
    progressRow->setSpacing(6);
    progressRow->addWidget(m_pAnimationLabel);
    progressRow->addWidget(m_pProgressLabel);
    progressRow->addWidget(m_pCancelButton);
    progressRow->addStretch();
    m_pAnimationLabel->hide();
    m_pProgressLabel->hide();
    m_pCancelButton->hide();

    // Runs after the last child widget is made, since a label or button added below this loop
    // would keep the default font.
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->setFont(w == title ? bold : font);

    auto *column = new QVBoxLayout;
    column->setSpacing(20);
    column->setContentsMargins(20, 0, 0, 0);
    column->addWidget(m_pAutoDownload);
    column->addWidget(m_pAutoOverwrite);
    column->addLayout(pathRow);
    column->addLayout(progressRow);

    auto *page = new QVBoxLayout(this);
    page->setSpacing(20);
    page->setContentsMargins(20, 0, 0, 0);
    page->addWidget(title);
    page->addLayout(column);
    page->addStretch();

    // Comes after the font loop: showPath() measures with the label's font, and another font would
    // cut the path at the wrong place.
    m_strOldPath = storedCachePath();
    showPath(m_strOldPath);

    m_pThread = new QThread(this);
    // Has no parent, because Qt refuses to move an object with a parent to another thread. The
    // destructor therefore deletes it.
    m_pWorker = new VekCloudDiskFileMoveClass;
    m_pWorker->moveToThread(m_pThread);
    // The worker lives in m_pThread, so startMoveFile() runs there, while the three signals below
    // are queued to the page's thread. One of them can thus arrive after the user has cancelled.
    connect(m_pThread, &QThread::started, m_pWorker, &VekCloudDiskFileMoveClass::startMoveFile);
    connect(m_pWorker, &VekCloudDiskFileMoveClass::signalUpdateProgress, this,
            &VekCloudDiskSettingWidget::slotOnMoveProgressUpdated);
    connect(m_pWorker, &VekCloudDiskFileMoveClass::signalMoveFinished, this,
            &VekCloudDiskSettingWidget::slotOnMoveFinished);
    connect(m_pWorker, &VekCloudDiskFileMoveClass::signalMoveFailed, this,
            &VekCloudDiskSettingWidget::slotOnMoveFailed);
}

VekCloudDiskSettingWidget::~VekCloudDiskSettingWidget()
{
    // A running copy must see the cancel flag first, or the wait below would last until the whole
    // cache is copied.
    if (!m_bMoveFinished)
        slotOnBtnCancelChangeClicked();
    // Does nothing harmful if the thread never ran or has already stopped. The worker may be
    // deleted from here only because its thread has ended.
    stopThread();
    delete m_pWorker;
}

QString VekCloudDiskSettingWidget::storedCachePath()
{
    QString path = PlatformRegistry::value(ZelkRegPaths::Root, CachePath).toString().trimmed();
    if (path.isEmpty())
        return QString();
    // The cloud-disk component may write it with backslashes.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Takes off a trailing slash as well: "\data\cache\" becomes "/data/cache". The comparisons
    // with a new path rely on that form, as they append their own slash.
    return QDir::cleanPath(path);
}

// Reads both values afresh, as a transfer can begin at any moment. It is asked before the folder
// dialog opens and again when the copy is complete.
bool VekCloudDiskSettingWidget::busy()
{
    return storedBool(ZelkRegPaths::Root, Uploading) || storedBool(ZelkRegPaths::Root, Downloading);
}

void VekCloudDiskSettingWidget::showPath(const QString &path)
{
    const QFontMetrics metrics(m_pPathLabel->font());
    // The tooltip holds the full path only while the label shows a shortened one; the other branch
    // clears what an earlier, longer path left behind.
    if (metrics.horizontalAdvance(path) > PathWidth) {
        m_pPathLabel->setText(metrics.elidedText(path, Qt::ElideRight, PathWidth));
        m_pPathLabel->setToolTip(path);
    } else {
        m_pPathLabel->setText(path);
        m_pPathLabel->setToolTip(QString());
    }
}

// Stores the two switches only. The cache folder is not part of it: a move takes effect when it
// finishes, whether or not the dialog is applied.
void VekCloudDiskSettingWidget::onApply()
{
    const struct
    {
        QCheckBox *box;
        const QString &name;
        QString record;
    } rows[] = {{m_pAutoDownload, AutoDownload, QStringLiteral("云U盘有未下载文件自动下载")},
                {m_pAutoOverwrite, AutoOverwrite, QStringLiteral("云U盘自动覆盖同名文件")}};
    for (const auto &row : rows) {
        if (!VekOptionValues::changed(row.box))
            continue;
        PlatformRegistry::setBool(ZelkRegPaths::Options, row.name, row.box->isChecked());
        VekOptionValues::record(row.record, VekOptionValues::onOffText(row.box->isChecked()));
    }
}

// Changes the boxes alone; nothing is stored before onApply(), and the cache folder stays where it
// is.
void VekCloudDiskSettingWidget::onRestore()
{
    m_pAutoDownload->setChecked(false);
    m_pAutoOverwrite->setChecked(false);
}

bool VekCloudDiskSettingWidget::spaceSuffices(int requiredMB, qint64 freeMB)
{
    // The extra 1 covers the fraction cut off when the size became whole MiB. For 500 required,
    // 501 free is refused and 502 is enough. Widening before the addition keeps the largest int
    // from overflowing.
    return requiredMB == 0 || qint64(requiredMB) + 1 < freeMB;
}

bool VekCloudDiskSettingWidget::hasEnoughDiskSpace(const QString &driveRoot, int &requiredMB)
{
    // The fraction is cut: 1572864 bytes are 1.5 MiB and give 1. An empty or missing old path has
    // size 0, so the first move needs no look at the disks.
    requiredMB = int(VekCloudDiskFileMoveClass::folderSize(m_strOldPath) / 1024 / 1024);
    if (requiredMB == 0)
        return true;
    qint64 freeMB = 0; // a drive missing from the list has no room
    m_disks.listLocalDisks();
    // Both roots are cleaned, so "/mnt/disk/" and "/mnt/disk" match. An empty root matches no
    // drive and leaves freeMB at 0, which refuses the move.
    const QString root = QDir::cleanPath(driveRoot);
    for (const DriveRecord &drive : m_disks.drives()) {
        if (!root.isEmpty() && QDir::cleanPath(drive.root) == root) {
            freeMB = drive.freeMiB;
            break;
        }
    }
    return spaceSuffices(requiredMB, freeMB);
}

// The checks below change nothing on the page or the disk, so each early return leaves the old
// cache in use. Only after the last one is the page switched to its moving state.
void VekCloudDiskSettingWidget::slotOnBtnChangePathClicked()
{
    if (!m_bMoveFinished)
        return;
    if (busy()) {
        VekOptionValues::showNotice(this, QStringLiteral("云U盘有上传下载任务正在进行中，请稍后再修改。"),
                                    QStringLiteral("好吧"));
        return;
    }
    // Opens in the folder that holds the cache, not in the cache: "/data/cache" starts at "/data".
    const QString start = m_strOldPath.isEmpty() ? QDir::homePath() : QFileInfo(m_strOldPath).absolutePath();
    const QString chosen = m_chooser ? m_chooser(this, start) : QString();
    if (chosen.isEmpty())
        return;
    const QString folder = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    // Cleaned once more because the root folder already ends in a slash: "/" would otherwise give
    // a path with two.
    const QString newPath = QDir::cleanPath(folder + QLatin1Char('/') + CacheFolderName);

    // No cache yet: any folder will do. Otherwise not the same folder and
    // not one inside the cache itself.
    if (!m_strOldPath.isEmpty()) {
        // A path that differs only in case counts as the same folder, and the click ends without a
        // notice.
        if (newPath.compare(m_strOldPath, Qt::CaseInsensitive) == 0)
            return;
        // The slash keeps neighbours apart: "/data/cache2/x" is not inside "/data/cache", though
        // it begins with the same text.
        if (newPath.startsWith(m_strOldPath + QLatin1Char('/')))
            return;
        // The same after links are followed: a folder reached through a
        // link into the cache would copy the cache into itself.
        const QString oldReal = QFileInfo(m_strOldPath).canonicalFilePath();
        // Taken from the chosen folder, as the new one need not exist yet and a missing path has
        // no canonical form. If the old folder is gone, oldReal is empty and the test is skipped;
        // there is then nothing to copy.
        const QString folderReal = QFileInfo(folder).canonicalFilePath();
        if (!oldReal.isEmpty() && !folderReal.isEmpty()
            && (folderReal == oldReal || folderReal.startsWith(oldReal + QLatin1Char('/'))))
            return;
    }

    const QString driveRoot = m_disks.mountPointOf(folder);
    // Advice only: the move goes on after the notice.
    if (m_disks.isUsbDrive(folder))
        VekOptionValues::showNotice(
            this, QStringLiteral("当前目录在移动盘上，移动盘拔出会导致云U盘无法使用，建议您更换个目录"),
            QStringLiteral("好吧"));
    int requiredMB = 0;
    if (!hasEnoughDiskSpace(driveRoot, requiredMB)) {
        VekOptionValues::showNotice(
            this,
            QStringLiteral("对不起，所选目录磁盘剩余空间太低无法使用，请找个磁盘剩余空间大于%1MB的目录")
                .arg(requiredMB),
            QStringLiteral("好吧"));
        return;
    }

    // From here a second click returns at the top, and the worker's signals are accepted. True
    // later means that no move is running, not that one succeeded.
    m_bMoveFinished = false;
    m_pChangeButton->setEnabled(false);
    // An earlier successful move left the ok picture in this label and stopped the movie, so both
    // are set up again.
    m_pAnimationLabel->setMovie(m_pMovie);
    m_pMovie->start();
    m_pAnimationLabel->show();
    m_pProgressLabel->setText(MovingText);
    m_pProgressLabel->show();
    m_pCancelButton->show();
    m_strNewPath = newPath;
    // Must come before start(): the worker reads the paths on its own thread without a lock.
    m_pWorker->setPaths(m_strOldPath, m_strNewPath);
    m_pThread->start(QThread::InheritPriority);

    // Written when the move starts, so the record does not tell how it ended.
    VekOptionValues::record(QStringLiteral("更改云U盘目录"), QString());
}

void VekCloudDiskSettingWidget::stopThread()
{
    // quit() takes effect once startMoveFile() has returned, and wait() blocks until then.
    // Afterwards the worker's lists can be used from this thread.
    m_pThread->quit();
    m_pThread->wait();
}

void VekCloudDiskSettingWidget::slotOnBtnCancelChangeClicked()
{
    if (m_bMoveFinished)
        return;
    m_pWorker->cancel();
    m_pChangeButton->setEnabled(true);
    m_pAnimationLabel->hide();
    m_pProgressLabel->hide();
    m_pCancelButton->hide();
    // The worker looks at the flag between entries and between chunks of a
    // file, so this returns at once; what it made goes, nothing else.
    stopThread();
    // After the wait, as the worker could still add to the list until then. A cancelled run sends
    // no result, so this slot resets the page itself.
    m_pWorker->removeCreated();
    m_bMoveFinished = true;
}

void VekCloudDiskSettingWidget::slotOnMoveProgressUpdated(const QString &strMsg)
{
    // Progress queued before a cancel must not overwrite the state shown since.
    if (m_bMoveFinished)
        return;
    m_pProgressLabel->setText(MovingText + strMsg);
}

void VekCloudDiskSettingWidget::slotOnMoveFinished()
{
    if (m_bMoveFinished)
        return; // cancelled after the worker had finished
    // Both ways out of this slot use the worker's lists, one to drop the copies and one to empty
    // the old folder.
    stopThread();
    // The cloud disk may have started to use the old folder meanwhile.
    if (busy()) {
        // Works only while m_bMoveFinished is still false; otherwise that slot would return at
        // once and leave the copies. This is why the flag is set last here.
        slotOnMoveFailed(m_strNewPath);
        return;
    }
    // The new folder is stored first: a crash before the old copies are
    // gone leaves two copies, never a stored path on an emptied folder. Not
    // stored, the move has not happened: the copies go, the old cache stays.
    if (!PlatformRegistry::setString(ZelkRegPaths::Root, CachePath, m_strNewPath)) {
        qWarning().noquote() << "cloud-disk cache folder not stored:" << m_strNewPath;
        slotOnMoveFailed(m_strNewPath);
        return;
    }
    // The old path comes from a value another component writes: only a
    // folder of the cache's own name loses what was copied out of it.
    if (!m_strOldPath.isEmpty() && QFileInfo(m_strOldPath).fileName() == CacheFolderName)
        m_pWorker->removeCopiedSources();

    m_pMovie->stop();
    m_pAnimationLabel->setPixmap(m_okPixmap);
    m_pProgressLabel->setText(QStringLiteral("恭喜！目录更改完成。"));
    showPath(m_strNewPath);
    m_pCancelButton->hide();
    m_pChangeButton->setEnabled(true);
    // The next move starts from the new folder, and cachePath() reports it from now on.
    m_strOldPath = m_strNewPath;
    m_bMoveFinished = true;
}

// Called by the worker's signal and directly by slotOnMoveFinished(). The stored path and
// m_strOldPath are untouched, so the old cache stays in use and the user can try again.
void VekCloudDiskSettingWidget::slotOnMoveFailed(const QString &path)
{
    if (m_bMoveFinished)
        return;
    stopThread();
    m_pWorker->removeCreated();
    m_pMovie->stop();
    m_pAnimationLabel->hide();
    m_pProgressLabel->setText(QStringLiteral("缓存目录迁移失败：%1").arg(QDir::toNativeSeparators(path)));
    m_pProgressLabel->show();
    m_pCancelButton->hide();
    m_pChangeButton->setEnabled(true);
    m_bMoveFinished = true;
}
