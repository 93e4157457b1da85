#include "Update/VekUpdateMainWindow.h"

#include "Base/ZelkConstants.h"
#include "Base/ZelkProcessMessages.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Controls/TvClickLabel.h"
#include "Controls/TvCustomDlgTitle.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Update/VekUpdateDownloadThread.h"
#include "Update/VekUpdateWaitThread.h"
#include "Update/ZelkShellExecute.h"
#include "Update/ZelkUpdateChecker.h"
#include "Update/ZelkUpdateCheckerThread.h"
#include "Update/ZelkUpdateInstallProgressThread.h"
#include "Update/ZelkUpdateInstaller.h"
#include "Update/ZelkUpdateInstallSteps.h"
#include "Update/ZelkUpdatePackageCheck.h"
#include "Update/ZelkUpdateResources.h"
#include "Update/ZelkUpdateUtils.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

namespace {

constexpr int W = 473;
constexpr int H = 295;
// How long the window's end waits for the download to pause: the library
// waits for its transfer threads.
constexpr int DownloadPauseWaitMs = 10000;
const QString FrameProperty = QStringLiteral("VekUpdate_Main_Frame");
const QString TrayTitle = QStringLiteral("TorvanZelk更新");

std::function<void(const QString &)> &trayRecorder()
{
    static std::function<void(const QString &)> recorder;
    return recorder;
}

// One line per screen in the updater's log, so a watcher (or a person
// reading the log) knows what the window shows.
void logScreen(const char *name)
{
    qDebug("screen %s", name);
}

QString resource(const char *name)
{
    return QStringLiteral(":/Resource/Resource/") + QLatin1String(name);
}

QFont boldFont(int pointSize)
{
    return QFont(QStringLiteral("微软雅黑"), pointSize, QFont::Bold);
}

QString buttonStyle(const QString &normal, const QString &hover)
{
    return QStringLiteral("QPushButton{border-image:url(%1) -60px 0px no-repeat;color:#01658a}").arg(normal)
           + QStringLiteral("QPushButton:hover{border-image:url(%1) 0px 0px no-repeat;}").arg(hover);
}

// "Path" of the product folder; the main program lies below it.
QString productFolder()
{
    return PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("Path")).toString();
}

QString installedMainProgram(const QString &product)
{
    return PlatformNames::nativePath(product + QStringLiteral("\\Core\\Bin\\Zelk.exe"));
}

} // namespace

VekUpdateMainWindow::VekUpdateMainWindow(QWidget *parent, bool startMode)
    : QMainWindow(parent)
    , m_startMode(startMode)
{
    initUpdateResources();
    VekMessageCenter::sendMessage(ZelkBusMessages::UpdaterStarted, QString());
    buildLayout();
    buildTrayIcon();

    m_installProgress = new ZelkUpdateInstallProgressThread(this);
    connect(m_installProgress, &ZelkUpdateInstallProgressThread::installProgress, this,
            &VekUpdateMainWindow::doneInstallProgress);
    // The installer object is the process's: its word counts only while
    // this window installs.
    connect(m_installProgress, &ZelkUpdateInstallProgressThread::installed, this, [this] {
        if (m_stage == Installing)
            doneInstall();
    });
    // A poller told to stop by a failed run ends within one pause; the
    // retry's poller starts once it has.
    connect(m_installProgress, &QThread::finished, this, [this] {
        if (m_startPollerWhenStopped) {
            m_startPollerWhenStopped = false;
            startInstallPoller();
        }
    });

    m_steps = new ZelkUpdateInstallSteps(this);
    ZelkUpdateInstallSteps::Periods periods;
    periods.settleMs = VekUpdateWaitThread::pauseMs(periods.settleMs);
    m_steps->setPeriods(periods);
    connect(m_steps, &ZelkUpdateInstallSteps::mainProgramEnded, this, &VekUpdateMainWindow::onMainProgramEnded);
    connect(m_steps, &ZelkUpdateInstallSteps::installerFinished, this, &VekUpdateMainWindow::onInstallerFinished);
    connect(m_steps, &ZelkUpdateInstallSteps::restartDone, this, [this] {
        if (m_leaveRequested)
            leave();
    });

    m_checkTimer = new QTimer;
    m_checkTimer->setInterval(6000);
    connect(m_checkTimer, &QTimer::timeout, this, &VekUpdateMainWindow::handleTimeOut);
    m_lifeTimer = new QTimer(this);
    m_lifeTimer->setInterval(1000);
    connect(m_lifeTimer, &QTimer::timeout, this, &VekUpdateMainWindow::handleLiveTimeOut);
    m_lifeTimer->start();

    m_checker = new ZelkUpdateCheckerThread(VekUpdateWaitThread::pauseMs(3000), nullptr);
    connect(m_checker, &ZelkUpdateCheckerThread::waitingMovie, this, &VekUpdateMainWindow::startWaitingMovie);
    connect(m_checker, &QThread::finished, this, [this] {
        // A retry asked while a cancelled check was still on its way out.
        if (m_recheckWhenStopped) {
            m_recheckWhenStopped = false;
            m_checker->startCheck();
            m_checkTimer->start();
            return;
        }
        doneCheckUpdate();
    });
    m_checker->startCheck();
    m_checkTimer->start();
    logScreen("checking");

    m_slideTimer = new QTimer(this);
    m_trayTimer = new QTimer(this);
    connect(m_trayTimer, &QTimer::timeout, this, &VekUpdateMainWindow::hideUpdateGifTimerOut);
    connect(m_slideTimer, &QTimer::timeout, this, &VekUpdateMainWindow::moveGifTimerOut);
    connect(m_titleBar, &TvCustomDlgTitle::signalClickClose, this, &VekUpdateMainWindow::closeProgram);
    connect(m_cancelButton, &QPushButton::clicked, this, &VekUpdateMainWindow::cancelClicked);
    connect(m_updateButton, &QPushButton::clicked, this, &VekUpdateMainWindow::updateNow);
    connect(this, &VekUpdateMainWindow::startLoadInstanllFileSig, this, &VekUpdateMainWindow::startLoadInstanllFileSlot);
    // The download worker, the wait thread and the installer serve the whole
    // process: only what this window asked for moves it on, never a late
    // report of a job it paused or of a window before it.
    VekUpdateDownloadThread *download = VekUpdateDownloadThread::instance();
    connect(download, &VekUpdateDownloadThread::loadProcess, this, [this](int nSpeed, int nPercentage) {
        if (m_downloading)
            setLoadInfoToUiSlot(nSpeed, nPercentage);
    });
    connect(download, &VekUpdateDownloadThread::downLoadOver, this, [this](const QString &path) {
        if (!m_downloading)
            return;
        m_downloading = false;
        doneLoadOver(path);
    });
    connect(download, &VekUpdateDownloadThread::netWorkError, this, [this] {
        if (!m_downloading)
            return;
        m_downloading = false;
        doneLoadFileNetWorkError();
    });
    connect(m_backgroundLink, &TvClickLabel::enterLabel, this, &VekUpdateMainWindow::changeLabelHoreColor);
    connect(m_backgroundLink, &TvClickLabel::leaveLabel, this, &VekUpdateMainWindow::changeLabelNomalColor);
    connect(m_backgroundLink, &TvClickLabel::clicked, this, &VekUpdateMainWindow::updateByHideUI);
    connect(VekUpdateWaitThread::instance(), &VekUpdateWaitThread::waitTimerOut, this, [this](int nType) {
        if (nType != m_pendingWait)
            return;
        m_pendingWait = NoWait;
        doneWaitTimerOut(nType);
    });
    connect(ZelkUpdateInstaller::instance(), &ZelkUpdateInstaller::startInstall, this,
            [this](bool silent, const QString &downloadPath) {
                if (m_stage == Installing)
                    startInstallVek(silent, downloadPath);
            });
}

VekUpdateMainWindow::~VekUpdateMainWindow()
{
    VekMessageCenter::sendMessage(ZelkBusMessages::UpdaterEnded, QString());
    m_frameWindow->removeProp(FrameProperty);
    disconnect(m_checkTimer, &QTimer::timeout, this, &VekUpdateMainWindow::handleTimeOut);
    m_checkTimer->stop();
    // The partial package stays for a later resume; the pause is done
    // before the process goes on to its end.
    m_downloading = false;
    VekUpdateDownloadThread *download = VekUpdateDownloadThread::instance();
    download->pauseDownload();
    if (!download->wait(DownloadPauseWaitMs))
        qWarning("the download did not pause within %d ms", DownloadPauseWaitMs);
    m_checker->cancelCheckSlot();
    m_checker->wait();
    delete m_checker;
    delete m_checkTimer;
    m_installProgress->setStopRequested(true);
    m_installProgress->wait();
    delete m_installProgress;
}

void VekUpdateMainWindow::startWait(int type, int designedMs)
{
    m_pendingWait = type;
    VekUpdateWaitThread::start(type, VekUpdateWaitThread::pauseMs(designedMs));
}

void VekUpdateMainWindow::setTrayRecorder(std::function<void(const QString &)> recorder)
{
    trayRecorder() = std::move(recorder);
}

void VekUpdateMainWindow::buildLayout()
{
    setFixedSize(475, 327);
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::BypassWindowManagerHint);
    QFont windowFont = font();
    windowFont.setFamily(QStringLiteral("微软雅黑"));
    windowFont.setWeight(QFont::Bold);
    setFont(windowFont);
    setStyleSheet(QStringLiteral("color: #3091F2;"));

    // The window's handle for other programs: they find it by the property
    // and send it 3027 and 3032.
    m_frameWindow = new PlatformMessageReceiver(this);
    m_frameWindow->setProp(FrameProperty, m_frameWindow->handle());
    m_frameWindow->setHandler([this](const PlatformWindowMessage &message) -> qint64 {
        qint64 result = 0;
        handleWindowMessage(message.message, &result);
        return result;
    });

    auto *central = new QWidget(this);
    setCentralWidget(central);
    m_titleBar = new TvCustomDlgTitle(central);
    m_titleBar->setGeometry(0, 0, width(), 30);
    m_titleBar->setTitleText(QStringLiteral("  TorvanZelk更新"));
    m_titleBar->setSkin(resource("skinbg.png"), resource("close.png"), 1);

    m_contentPanel = new QLabel(central);
    m_contentPanel->setObjectName(QStringLiteral("pid"));
    m_contentPanel->setGeometry(1, 31, W, H);
    m_contentPanel->setStyleSheet(QStringLiteral("#pid {background-color:white}"));

    const QString grey = QStringLiteral("color: #888888;");
    const QString light = QStringLiteral("color: #c8c8c8; background: transparent");

    m_statusLabel = new QLabel(QStringLiteral("请稍候 ! 正在检查新版本"), m_contentPanel);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setFont(boldFont(10));
    m_statusLabel->setStyleSheet(grey);
    m_statusLabel->move(20, 20);
    m_statusLabel->adjustSize();

    m_movie = new QMovie(this);
    m_pictureLabel = new QLabel(m_contentPanel);
    m_pictureLabel->setObjectName(QStringLiteral("pictureLabel"));
    m_pictureLabel->setGeometry(W / 2 - 110, H - 200, 220, 160);
    playMovie(resource("checking.gif"));

    m_newVersionLabel = new QLabel(m_contentPanel);
    m_newVersionLabel->setObjectName(QStringLiteral("newVersionLabel"));
    m_newVersionLabel->setFont(boldFont(10));
    m_newVersionLabel->setStyleSheet(grey);
    m_newVersionLabel->hide();

    m_featureCaptionLabel = new QLabel(m_contentPanel);
    m_featureCaptionLabel->setObjectName(QStringLiteral("featureCaptionLabel"));
    m_featureCaptionLabel->setStyleSheet(grey);
    m_featureCaptionLabel->hide();

    m_featureTextEdit = new QTextEdit(m_contentPanel);
    m_featureTextEdit->setObjectName(QStringLiteral("featureTextEdit"));
    m_featureTextEdit->resize(231, 131);
    m_featureTextEdit->setReadOnly(true);
    m_featureTextEdit->setEnabled(false);
    m_featureTextEdit->setFrameShape(QFrame::NoFrame);
    m_featureTextEdit->setStyleSheet(QStringLiteral("QTextEdit{color: #fc6d69; background: transparent;}"));
    m_featureTextEdit->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{width:8px;border:none;background:transparent;}"
                       "QScrollBar::handle:vertical{background:#BEBEBE;border:none;border-radius:3px;"
                       "max-width:8px;max-height:390px;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"));
    m_featureTextEdit->hide();

    m_currentVersionLabel = new QLabel(m_contentPanel);
    m_currentVersionLabel->setObjectName(QStringLiteral("currentVersionLabel"));
    m_currentVersionLabel->setFont(boldFont(9));
    m_currentVersionLabel->setStyleSheet(light);
    m_currentVersionLabel->hide();

    m_progressLabel = new QLabel(m_contentPanel);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressLabel->setAlignment(Qt::AlignCenter);
    m_progressLabel->setFont(boldFont(9));
    m_progressLabel->setStyleSheet(light);
    placeProgressLabel();
    m_progressLabel->hide();

    m_updateButton = new QPushButton(m_contentPanel);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->resize(200, 34);
    m_updateButton->setStyleSheet(buttonStyle(resource("buttonupdate.png"), resource("buttonupdate-hove.png")));
    m_updateButton->hide();

    m_cancelButton = new QPushButton(QStringLiteral("取消"), m_contentPanel);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setGeometry(W - 125, H - 40, 100, 28);
    m_cancelButton->setStyleSheet(buttonStyle(resource("button.png"), resource("buttonhove.png")));

    m_backgroundLink = new TvClickLabel(m_contentPanel);
    m_backgroundLink->setObjectName(QStringLiteral("backgroundLink"));
    m_backgroundLink->setGeometry(W - 75, H - 29, 60, 16);
    m_backgroundLink->setAlignment(Qt::AlignCenter);
    m_backgroundLink->setStyleSheet(QStringLiteral("color: #4ab9ff;"));
    m_backgroundLink->setText(QStringLiteral("后台更新"));
    m_backgroundLink->hide();

    // Topmost and in front, as the window of a running update should be.
    raise();
    activateWindow();
}

// The progress line is centred where the window's design puts it, left of
// the "后台更新" link, and as wide and tall as its widest text in its bold
// font: at 220 x 16 a fast download's line lost its ends.
void VekUpdateMainWindow::placeProgressLabel()
{
    const int centre = W / 2 - 65 + 110;
    const int linkLeft = W - 72;
    const QFontMetrics metrics(m_progressLabel->font());
    const int width = qMax(220, metrics.horizontalAdvance(QStringLiteral("下载进度 : 100%  下载速度 : 1023Kb/s")) + 8);
    const int height = qMax(16, metrics.height());
    const int left = qMax(4, qMin(centre - width / 2, linkLeft - 4 - width));
    m_progressLabel->setGeometry(left, H - 27 - (height - 16) / 2, width, height);
}

void VekUpdateMainWindow::buildTrayIcon()
{
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setIcon(QIcon(resource("updating.png")));
    m_trayIcon->show();
    setTrayToolTip(TrayTitle);
    m_trayMenu = new QMenu(this);
    QAction *quit = m_trayMenu->addAction(QStringLiteral("退出(&Q)"));
    m_trayMenu->addSeparator();
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(quit, &QAction::triggered, this, &VekUpdateMainWindow::closeProgram);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &VekUpdateMainWindow::onSystemTrayIconClicked);
}

void VekUpdateMainWindow::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(QStringLiteral("#cccccc")));
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void VekUpdateMainWindow::playMovie(const QString &name)
{
    m_movie->stop();
    m_movie->setFileName(name);
    m_pictureLabel->setMovie(m_movie);
    m_movie->start();
}

void VekUpdateMainWindow::showPicture(const QString &name)
{
    m_movie->stop();
    m_pictureLabel->clear();
    m_pictureLabel->setStyleSheet(QStringLiteral("background-image:url(%1);").arg(name));
}

void VekUpdateMainWindow::setTrayToolTip(const QString &text)
{
    m_trayIcon->setToolTip(text);
    if (trayRecorder())
        trayRecorder()(QStringLiteral("tip ") + text);
}

void VekUpdateMainWindow::showTrayBalloon(const QString &text)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->showMessage(TrayTitle, text, QSystemTrayIcon::Information, 3000);
    if (trayRecorder())
        trayRecorder()(QStringLiteral("balloon ") + TrayTitle + QLatin1Char('|') + text);
}

QString VekUpdateMainWindow::boxSkin() const
{
    const QString skin = currentSkinFile();
    return !skin.isEmpty() && QFileInfo::exists(skin) ? skin : resource("skinbg.jpg");
}

// --- check -----------------------------------------------------------------

void VekUpdateMainWindow::doneCheckUpdate()
{
    m_checkTimer->stop();
    if (m_checker->errorOccurred()) {
        doneNetWorkError(m_checker->errorText());
        return;
    }
    m_versionInfo = m_checker->versionInfo();
    if (m_versionInfo.hasNewVersion) {
        VekUpdateDownloadThread::setVersionInfo(m_versionInfo);
        playMovie(resource("leftmoving.gif"));
        showNewVersion();
        m_slideTimer->start(3);
        logScreen("new-version");
        return;
    }
    m_statusLabel->hide();
    m_pictureLabel->setGeometry(144, H - 297, 184, 297);
    showPicture(resource("newest.png"));
    m_cancelButton->setText(QStringLiteral("我知道了!"));
    logScreen("newest");
}

void VekUpdateMainWindow::doneNetWorkError(const QString &errorText)
{
    Q_UNUSED(errorText)
    qDebug("download error");
    m_checkTimer->stop();
    m_statusLabel->hide();
    m_pictureLabel->setGeometry(45, 0, 300, 297);
    showPicture(resource("nettip.png"));
    m_cancelButton->setText(QStringLiteral("重试"));
    logScreen("check-failed");
}

void VekUpdateMainWindow::startWaitingMovie()
{
    m_checkTimer->stop();
}

void VekUpdateMainWindow::handleTimeOut()
{
    m_checkTimer->stop();
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("检测升级"), QStringLiteral("超时"));
    m_checker->cancelCheckSlot();
}

void VekUpdateMainWindow::showNewVersion()
{
    QString current = getFileVersion(mainProgramExePath());
    const QString product = productFolder();
    if (product.isEmpty())
        return;
    const QString installed = installedMainProgram(product);
    if (QFileInfo::exists(installed))
        current = getFileVersion(installed);
    m_currentVersionLabel->setText(QStringLiteral("当前版本 : ") + current);
    m_newVersionLabel->setText(QStringLiteral("发现新版本:") + m_versionInfo.fileVersion);
    m_featureCaptionLabel->setText(QStringLiteral("新版特性:"));
    m_featureTextEdit->setText(m_versionInfo.fileDescription);
    for (QLabel *label : {m_newVersionLabel, m_featureCaptionLabel, m_currentVersionLabel})
        label->adjustSize();
    m_newVersionLabel->move(W, 62);
    m_featureTextEdit->move(W, 122);
    m_featureCaptionLabel->move(W, 97);
    m_currentVersionLabel->move(W, H - 20);
    m_updateButton->move(W, H - 84);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_newVersionLabel, m_featureTextEdit, m_featureCaptionLabel,
                                                            m_currentVersionLabel, m_updateButton})
        widget->show();
    if (m_startMode)
        updateNow();
    m_statusLabel->hide();
    m_cancelButton->hide();
}

// --- slides ----------------------------------------------------------------

void VekUpdateMainWindow::moveGifTimerOut()
{
    const int c = m_slideStep;
    if (m_slideMode == 0) {
        if (c == W / 2 - 110) {
            m_slideTimer->stop();
            m_pictureLabel->move(0, H - 200);
            playMovie(resource("checking.gif"));
            qDebug("slide ended: new-version"); // the window now waits on this screen
            return;
        }
        m_newVersionLabel->move(W - 2 * c, 40);
        m_featureTextEdit->move(W - 2 * c, 80);
        m_featureCaptionLabel->move(W - 2 * c, 60);
        m_currentVersionLabel->move(W - 2 * c, H - 30);
        m_updateButton->move(W - 2 * c, H - 72);
        m_pictureLabel->move(W / 2 - 110 - c, H - 200);
        m_slideStep = c + 1;
        return;
    }
    if (c == -200) {
        for (QWidget *widget : std::initializer_list<QWidget *>{m_updateButton, m_currentVersionLabel,
                                                                m_featureCaptionLabel, m_featureTextEdit,
                                                                m_newVersionLabel, m_pictureLabel})
            widget->hide();
        m_slideTimer->stop();
        m_slideStep = 1;
        emit startLoadInstanllFileSig();
        return;
    }
    m_newVersionLabel->move(W - c, 30);
    m_featureTextEdit->move(W - c, 80);
    m_featureCaptionLabel->move(W - c, 60);
    m_currentVersionLabel->move(W - c, H - 30);
    m_updateButton->move(W - c, H - 72);
    m_slideStep = c - 1;
}

void VekUpdateMainWindow::updateNow()
{
    m_slideMode = 1;
    m_movie->stop();
    m_pictureLabel->setGeometry(0, 0, 220, 328);
    playMovie(resource("updating.gif"));
    m_trayTimer->start(100);
    m_slideTimer->start(3);
}

void VekUpdateMainWindow::startLoadInstanllFileSlot()
{
    m_pictureLabel->setGeometry(0, 0, 474, 297);
    m_pictureLabel->show();
    playMovie(resource("download.gif"));
    m_progressLabel->setText(QStringLiteral("正在初始化下载信息..."));
    m_progressLabel->show();
    m_backgroundLink->setParent(m_pictureLabel);
    m_backgroundLink->move(m_pictureLabel->width() - 72, m_pictureLabel->height() - 29);
    m_backgroundLink->show();
    // The progress text stays readable above the movie.
    m_progressLabel->raise();
    logScreen("preparing-download");
    startWait(VekUpdateWaitThread::WaitStartDownload, 3400);
}

// --- download and installation ---------------------------------------------

void VekUpdateMainWindow::doneWaitTimerOut(int nType)
{
    // Once the end is asked for no screen follows.
    if (m_leaveRequested)
        return;
    switch (nType) {
    case VekUpdateWaitThread::WaitStartDownload:
        m_progressLabel->setText(QStringLiteral("下载进度 : 0%  下载速度 : 0Kb/s"));
        m_pictureLabel->setGeometry(0, 0, 474, 297);
        m_pictureLabel->show();
        playMovie(resource("download-loop.gif"));
        m_downloading = true;
        VekUpdateDownloadThread::instance()->startDownload();
        m_stage = Downloading;
        logScreen("downloading");
        break;
    case VekUpdateWaitThread::WaitStartInstall:
        m_stage = Installing;
        m_cancellable = false;
        m_pictureLabel->setGeometry(0, 0, 474, 297);
        m_pictureLabel->show();
        playMovie(resource("install-loop.gif"));
        m_versionInfo.updateType = 2;
        logScreen("installing");
        // A start while the poller of a failed run still runs would do
        // nothing: it starts once that one has ended.
        if (m_installProgress->isRunning())
            m_startPollerWhenStopped = true;
        else
            startInstallPoller();
        break;
    case VekUpdateWaitThread::WaitFinish:
        m_stage = Installed;
        m_trayTimer->stop();
        m_pictureLabel->setGeometry(0, 0, 474, 297);
        m_pictureLabel->show();
        playMovie(resource("update-loop.gif"));
        m_progressLabel->hide();
        m_cancelButton->setText(QStringLiteral("完成"));
        m_cancelButton->setParent(m_pictureLabel);
        m_cancelButton->move(W / 2 - 55, H - 40);
        m_cancelButton->show();
        m_backgroundLink->hide();
        m_cancellable = true;
        m_trayIcon->setIcon(QIcon(resource("updatesuccess.png")));
        if (isHidden() || isMinimized())
            showTrayBalloon(QStringLiteral("恭喜！更新完成"));
        setTrayToolTip(TrayTitle + QStringLiteral("     \n恭喜!更新完成"));
        logScreen("finished");
        cancelClicked();
        break;
    default:
        break;
    }
}

void VekUpdateMainWindow::setLoadInfoToUiSlot(int nSpeed, int nPercentage)
{
    if (m_zeroSpeedWatchArmed) {
        m_zeroSpeedCount = nSpeed >= 1 ? 0 : m_zeroSpeedCount + 1;
        if (m_zeroSpeedCount >= 10) {
            // A download that moves nothing for ten reports starts over once,
            // from the beginning and over one connection.
            m_zeroSpeedWatchArmed = false;
            m_zeroSpeedCount = 0;
            VekUpdateDownloadThread::instance()->restartInSingleMode();
            return;
        }
    }
    if (nPercentage > 100)
        nPercentage %= 100;
    const QString text = nSpeed >= 1024
                             ? QStringLiteral("下载进度 : %1%  下载速度 : %2M/s").arg(nPercentage).arg(nSpeed / 1024)
                             : QStringLiteral("下载进度 : %1%  下载速度 : %2Kb/s").arg(nPercentage).arg(nSpeed);
    m_progressLabel->setText(text);
    m_progressValue = QString::number(nPercentage);
}

void VekUpdateMainWindow::doneLoadOver(const QString &strUpdatePath)
{
    m_packagePath = strUpdatePath;
    m_pictureLabel->show();
    playMovie(resource("install.gif"));
    m_progressLabel->show();
    startWait(VekUpdateWaitThread::WaitStartInstall, 600);
}

void VekUpdateMainWindow::doneLoadFileNetWorkError()
{
    qDebug("down load file error");
    m_stage = Downloading;
    m_statusLabel->hide();
    m_pictureLabel->setGeometry(0, 0, 300, 297);
    showPicture(resource("nettip.png"));
    m_cancelButton->setText(QStringLiteral("重试"));
    m_cancelButton->show();
    m_cancelButton->raise();
    m_progressLabel->hide();
    m_backgroundLink->hide();
    m_trayTimer->stop();
    m_trayIcon->setIcon(QIcon(resource("updatefaile.png")));
    logScreen("download-failed");
}

void VekUpdateMainWindow::doneInstallProgress(int nProcess)
{
    const QString text = nProcess != 0 ? QStringLiteral("安装进度 : %1%2").arg(nProcess).arg(QLatin1Char('%'))
                                       : QStringLiteral("准备安装...");
    m_progressLabel->setText(text);
    m_progressValue = QString::number(nProcess);
}

void VekUpdateMainWindow::doneInstall()
{
    m_pictureLabel->show();
    playMovie(resource("updated.gif"));
    startWait(VekUpdateWaitThread::WaitFinish, 2500);
}

void VekUpdateMainWindow::failInstall()
{
    m_stage = InstallFailed;
    m_cancellable = true;
    m_progressLabel->hide();
    m_installProgress->setStopRequested(true);
    m_statusLabel->hide();
    m_pictureLabel->setGeometry(150, 0, 178, 297);
    showPicture(resource("fail.png"));
    m_cancelButton->setText(QStringLiteral("重试"));
    m_cancelButton->show();
    m_cancelButton->raise();
    logScreen("install-failed");
}

void VekUpdateMainWindow::cancelClicked()
{
    const QString text = m_cancelButton->text();
    if (text == QStringLiteral("重试")) {
        if (m_stage == Checking) {
            m_statusLabel->show();
            m_pictureLabel->setGeometry(W / 2 - 110, H - 200, 220, 160);
            m_pictureLabel->clear();
            playMovie(resource("checking.gif"));
            m_cancelButton->setText(QStringLiteral("取消"));
            if (m_checker->isRunning()) {
                // Started again once the cancelled check has ended.
                m_checker->cancelCheckSlot();
                m_recheckWhenStopped = true;
                return;
            }
            m_checker->startCheck();
            m_checkTimer->start();
        } else if (m_stage == Downloading) {
            m_trayTimer->start(100);
            m_progressLabel->show();
            m_cancelButton->hide();
            doneWaitTimerOut(VekUpdateWaitThread::WaitStartDownload);
        } else if (m_stage == InstallFailed) {
            m_stage = Installing;
            m_cancellable = false;
            m_progressLabel->show();
            m_cancelButton->hide();
            doneWaitTimerOut(VekUpdateWaitThread::WaitStartInstall);
        }
        return;
    }
    if (text == QStringLiteral("完成"))
        restartAfterInstall();
    leave();
}

void VekUpdateMainWindow::changeLabelHoreColor()
{
    m_backgroundLink->setStyleSheet(QStringLiteral("color:#4ae8ff"));
}

void VekUpdateMainWindow::changeLabelNomalColor()
{
    m_backgroundLink->setStyleSheet(QStringLiteral("color:#4ab9ff"));
}

// --- installer and restart -------------------------------------------------

void VekUpdateMainWindow::startInstallVek(bool silent, const QString &downloadPath)
{
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("启动安装"));
    const QString product = productFolder();
    if (product.isEmpty()) {
        // Nothing could be installed; staying in Installing would leave the
        // user with a window that refuses to close.
        qDebug("no installation folder");
        failInstall();
        return;
    }
    if (m_leaveRequested) {
        // Asked to end before the installer started: nothing is half done.
        leave();
        return;
    }
    // A package that fails its check is deleted and never run; the main
    // program is left alone then.
    if (!ZelkUpdatePackageCheck::checkOrDiscard(downloadPath, &m_versionInfo)) {
        failInstall();
        return;
    }
    m_installerArguments = silent ? QStringLiteral("/VERYSILENT -progress -update") : QStringLiteral("-progress -update");
    m_installerPackage = downloadPath;
    if (ZelkUpdateInstallSteps::mainProgramRuns(product)) {
        // The installer starts once the main program has gone.
        m_steps->endMainProgram();
        return;
    }
    runInstaller();
}

void VekUpdateMainWindow::onMainProgramEnded()
{
    if (m_leaveRequested) {
        // Nothing installed: leave() brings the main program back.
        leave();
        return;
    }
    runInstaller();
}

void VekUpdateMainWindow::runInstaller()
{
    connect(ZelkUpdateInstaller::instance(), &ZelkUpdateInstaller::installFailed, this,
            &VekUpdateMainWindow::failInstall, Qt::UniqueConnection);
    if (!m_steps->startInstaller(m_installerPackage, &m_versionInfo, m_installerArguments))
        failInstall();
}

void VekUpdateMainWindow::startInstallPoller()
{
    m_installProgress->setStopRequested(false);
    m_installProgress->setVersionInfo(m_versionInfo);
    m_installProgress->setInstallerPath(m_packagePath);
    m_installProgress->start(QThread::InheritPriority);
}

void VekUpdateMainWindow::onInstallerFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!m_leaveRequested)
        return;
    if (exitCode == 0 && status == QProcess::NormalExit && ZelkUpdateInstaller::installProgress() == 100)
        restartAfterInstall();
    leave();
}

void VekUpdateMainWindow::restartAfterInstall()
{
    m_steps->restartMainProgram(m_packagePath);
}

ZelkUpdateInstallSteps *VekUpdateMainWindow::installSteps() const
{
    return m_steps;
}

void VekUpdateMainWindow::leave()
{
    if (m_leaving)
        return;
    m_leaveRequested = true;
    if (m_steps->busy()) {
        // A running installer is never cut off, and the main program's end
        // or restart is seen through: the end follows.
        qDebug() << "leaving after the step" << m_steps->state();
        return;
    }
    m_leaving = true;
    VekUpdateWaitThread::stopWaiting();
    if (m_steps->endedMainProgram() && !m_steps->restarted())
        m_steps->startLoader();
    // The partial package stays for a later resume; the event loop ends
    // once the pause is done, or after a bounded wait for it.
    m_downloading = false;
    VekUpdateDownloadThread *download = VekUpdateDownloadThread::instance();
    connect(download, &QThread::finished, this, &VekUpdateMainWindow::exitEventLoop, Qt::UniqueConnection);
    QTimer::singleShot(DownloadPauseWaitMs, this, &VekUpdateMainWindow::exitEventLoop);
    download->pauseDownload();
}

void VekUpdateMainWindow::exitEventLoop()
{
    if (m_exited)
        return;
    m_exited = true;
    qDebug("updater window ends");
    QCoreApplication::exit(0);
}

// --- tray, closing and window messages ---------------------------------------

void VekUpdateMainWindow::onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    setWindowState(Qt::WindowActive);
    show();
    bringWindowToFront(this);
}

void VekUpdateMainWindow::hideUpdateGifTimerOut()
{
    if (m_trayFrame == 6)
        m_trayFrame = 1;
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/Resource/Resource/%1.png").arg(m_trayFrame)));
    ++m_trayFrame;
    const QString value = m_progressValue.isEmpty() ? QStringLiteral("0") : m_progressValue;
    if (m_stage == Downloading)
        setTrayToolTip(TrayTitle + QStringLiteral("      \n下载中 : %1%2").arg(value).arg(QLatin1Char('%')));
    else if (m_stage == Installing)
        setTrayToolTip(TrayTitle + QStringLiteral("      \n安装中 : %1%2").arg(value).arg(QLatin1Char('%')));
    else
        setTrayToolTip(QString());
}

void VekUpdateMainWindow::updateByHideUI()
{
    showTrayBalloon(QStringLiteral("已为您转入后台更新"));
    // Without a tray nothing could bring a hidden window back.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void VekUpdateMainWindow::closeProgram()
{
    if (isHidden() || isMinimized()) {
        setWindowState(Qt::WindowActive);
        show();
        bringWindowToFront(this);
    }
    const QString skin = boxSkin();
    const QString close = resource("close.png");
    if (m_cancellable && m_stage == Downloading) {
        const int answer = TvMessageBox::information(
            this, QStringLiteral("取消更新"), QStringLiteral("您确认要取消本次更新吗？（如果只是界面遮挡建议选择后台更新）"),
            skin, close, 1, QStringLiteral("转后台更新"), QStringLiteral("确认取消"), TvMessageBox::OkCancel);
        if (answer == TvMessageBox::Ok) {
            updateByHideUI();
            return;
        }
        if (answer == TvMessageBox::Closed)
            return;
    } else if (!m_cancellable) {
        TvMessageBox::information(this, QStringLiteral("取消更新"),
                                  QStringLiteral("正在进行关键更新,此时取消会导致Zelk异常,建议您稍后再尝试"), skin, close,
                                  2, QStringLiteral("OK"), QStringLiteral("Cancel"), TvMessageBox::OkOnly);
        return;
    }
    if (m_stage == Installed)
        restartAfterInstall();
    leave();
}

bool VekUpdateMainWindow::handleWindowMessage(quint32 message, qint64 *result)
{
    if (message == ZelkWindowMessages::Close) {
        qDebug("close requested by message");
        *result = 1;
        QMetaObject::invokeMethod(this, &VekUpdateMainWindow::leave, Qt::QueuedConnection);
        return true;
    }
    if (message == ZelkWindowMessages::UpdaterBusyQuery) {
        if (!m_cancellable) {
            *result = 1;
            return true;
        }
        if (m_stage == Downloading) {
            m_downloading = false;
            VekUpdateDownloadThread::instance()->pauseDownload();
        }
        *result = 0;
        return true;
    }
    *result = 0;
    return false;
}

void VekUpdateMainWindow::handleLiveTimeOut()
{
    VekMessageCenter::sendMessage(ZelkBusMessages::UpdaterProgress, QString());
}
