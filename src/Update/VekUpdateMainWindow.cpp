/*
 * Shows the updater's window and follows a ZelkUpdateJob, which holds the state of the update. The
 * job reports each state to render, which swaps pictures, texts and buttons, and its progress
 * signals refresh the progress text. Clicks go back to the job as close, retry or startDownload.
 * The slide timer brings the new-version texts in and, after updateNow, takes them out again; the
 * end of that second slide starts the download. Both slides share one mode and one step counter.
 */
#include "Update/VekUpdateMainWindow.h"

#include "Base/ZelkConstants.h"
#include "Controls/TvClickLabel.h"
#include "Controls/TvCustomDlgTitle.h"
#include "Platform/PlatformNames.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Update/ZelkUpdateChecker.h"
#include "Update/ZelkUpdateResources.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

namespace {

constexpr int W = VekUpdateMainWindow::PanelWidth;
constexpr int H = VekUpdateMainWindow::PanelHeight;

using State = ZelkUpdateJob::State;

// One line per screen in the updater's log, so a watcher (or a person
// reading the log) knows what the window shows.
void logScreen(const char *name)
{
    qDebug("screen %s", name);
}

QString resource(const char *name)
{
    return updateResource(name);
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
    m_job = new ZelkUpdateJob(ZelkUpdateJob::Kind::Interactive, this);
    buildLayout();
    buildTrayIcon();

    m_slideTimer = new QTimer(this);
    m_trayTimer = new QTimer(this);
    connect(m_trayTimer, &QTimer::timeout, this, &VekUpdateMainWindow::hideUpdateGifTimerOut);
    connect(m_slideTimer, &QTimer::timeout, this, &VekUpdateMainWindow::moveGifTimerOut);
    connect(m_titleBar, &TvCustomDlgTitle::signalClickClose, this, &VekUpdateMainWindow::closeProgram);
    connect(m_cancelButton, &QPushButton::clicked, this, &VekUpdateMainWindow::cancelClicked);
    connect(m_updateButton, &QPushButton::clicked, this, &VekUpdateMainWindow::updateNow);
    // The window listens to its own signal: moveGifTimerOut emits it once the outward slide has
    // ended, and the slot then asks the job to download.
    connect(this, &VekUpdateMainWindow::startLoadInstanllFileSig, this, &VekUpdateMainWindow::startLoadInstanllFileSlot);
    connect(m_backgroundLink, &TvClickLabel::enterLabel, this, &VekUpdateMainWindow::changeLabelHoreColor);
    connect(m_backgroundLink, &TvClickLabel::leaveLabel, this, &VekUpdateMainWindow::changeLabelNomalColor);
    connect(m_backgroundLink, &TvClickLabel::clicked, this, &VekUpdateMainWindow::updateByHideUI);

    connect(m_job, &ZelkUpdateJob::stateChanged, this, &VekUpdateMainWindow::render);
    connect(m_job, &ZelkUpdateJob::downloadProgress, this, &VekUpdateMainWindow::showDownloadProgress);
    connect(m_job, &ZelkUpdateJob::installProgress, this, &VekUpdateMainWindow::doneInstallProgress);
    // The job's code becomes the exit code of the application's event loop.
    connect(m_job, &ZelkUpdateJob::finished, this, [](int code) { QCoreApplication::exit(code); });
    // Started only after the signals are connected, so that no state it reports can be missed. The
    // first screen is logged here because render has no case of its own for checking.
    m_job->start();
    logScreen("checking");
}

// The job is deleted by hand although the window is its parent. Qt would delete it only in the
// base class destructor, when the members of this class are already gone.
VekUpdateMainWindow::~VekUpdateMainWindow()
{
    // The job's end pauses the download and awaits its threads.
    delete m_job;
    m_job = nullptr;
    m_frameWindow->removeProp(frameProperty());
}

// Folds the job's states into the few stages that cancelClicked needs. A failed download still
// counts as Downloading and a failed check falls to Checking, so a retry knows which screen to
// restore. The names are shifted at the end: State::Installed is still the Installing stage, and
// only State::Finished gives Installed.
int VekUpdateMainWindow::stage() const
{
    switch (m_job->state()) {
    case State::Downloading:
    case State::DownloadFailed:
    case State::Downloaded:
        return Downloading;
    case State::Installing:
    case State::Installed:
        return Installing;
    case State::Finished:
        return Installed;
    case State::InstallFailed:
        return InstallFailed;
    default:
        return Checking;
    }
}

bool VekUpdateMainWindow::cancellable() const
{
    return m_job->cancellable();
}

void VekUpdateMainWindow::restartAfterInstall()
{
    m_job->restartAfterInstall();
}

// --- the job's states ---------------------------------------------------------

void VekUpdateMainWindow::render(ZelkUpdateJob::State state)
{
    switch (state) {
    case State::CheckFailed:
        m_statusLabel->hide();
        m_pictureLabel->setGeometry(45, 0, 300, 297);
        showPicture(resource("nettip.png"));
        // This exact text turns the button into a retry button, because cancelClicked compares it.
        // The same holds in showRetry.
        m_cancelButton->setText(QStringLiteral("重试"));
        logScreen("check-failed");
        break;
    case State::UpToDate:
        m_statusLabel->hide();
        m_pictureLabel->setGeometry(144, H - 297, 184, 297);
        showPicture(resource("newest.png"));
        m_cancelButton->setText(QStringLiteral("我知道了!"));
        logScreen("newest");
        break;
    case State::NewVersion:
        playMovie(resource("leftmoving.gif"));
        showNewVersion();
        // Every 3 ms moveGifTimerOut moves the texts one step. In start mode showNewVersion has
        // already called updateNow, so this timer then drives the outward slide.
        m_slideTimer->start(3);
        logScreen("new-version");
        break;
    case State::PreparingDownload:
        m_pictureLabel->setGeometry(0, 0, 474, 297);
        m_pictureLabel->show();
        playMovie(resource("download.gif"));
        m_progressLabel->setText(QStringLiteral("正在初始化下载信息..."));
        m_progressLabel->show();
        // The link becomes a child of the picture, so its position counts from the picture's
        // corner. setParent hides a widget, so show() must come after it.
        m_backgroundLink->setParent(m_pictureLabel);
        m_backgroundLink->move(m_pictureLabel->width() - 72, m_pictureLabel->height() - 29);
        m_backgroundLink->show();
        // The progress text stays readable above the movie.
        m_progressLabel->raise();
        logScreen("preparing-download");
        break;
    case State::Downloading:
        m_progressLabel->setText(QStringLiteral("下载进度 : 0%  下载速度 : 0Kb/s"));
        m_pictureLabel->setGeometry(0, 0, 474, 297);
        m_pictureLabel->show();
        playMovie(resource("download-loop.gif"));
        logScreen("downloading");
        break;
    case State::DownloadFailed:
        m_statusLabel->hide();
        m_pictureLabel->setGeometry(0, 0, 300, 297);
        showPicture(resource("nettip.png"));
        showRetry();
        m_progressLabel->hide();
        m_backgroundLink->hide();
        // Stopped before the icon is set, so that no further tick of this timer follows the
        // failure icon. cancelClicked starts it again on a retry.
        m_trayTimer->stop();
        m_trayIcon->setIcon(QIcon(resource("updatefaile.png")));
        logScreen("download-failed");
        break;
    case State::Downloaded:
        m_pictureLabel->show();
        playMovie(resource("install.gif"));
        m_progressLabel->show();
        break;
    case State::Installing:
        m_pictureLabel->setGeometry(0, 0, 474, 297);
        m_pictureLabel->show();
        playMovie(resource("install-loop.gif"));
        logScreen("installing");
        break;
    case State::InstallFailed:
        m_progressLabel->hide();
        m_statusLabel->hide();
        m_pictureLabel->setGeometry(150, 0, 178, 297);
        showPicture(resource("fail.png"));
        showRetry();
        logScreen("install-failed");
        break;
    case State::Installed:
        m_pictureLabel->show();
        playMovie(resource("updated.gif"));
        break;
    case State::Finished:
        showFinished();
        break;
    default:
        break;
    }
}

// Turns the cancel button into a retry button for a failed download or installation. It is raised
// because the picture may lie over it.
void VekUpdateMainWindow::showRetry()
{
    m_cancelButton->setText(QStringLiteral("重试"));
    m_cancelButton->show();
    m_cancelButton->raise();
}

void VekUpdateMainWindow::showFinished()
{
    m_trayTimer->stop();
    m_pictureLabel->setGeometry(0, 0, 474, 297);
    m_pictureLabel->show();
    playMovie(resource("update-loop.gif"));
    m_progressLabel->hide();
    m_cancelButton->setText(QStringLiteral("完成"));
    // Moved into the picture, which fills the panel from 0, 0 here, so the button is drawn above
    // the movie. As setParent hides it, show() has to follow.
    m_cancelButton->setParent(m_pictureLabel);
    m_cancelButton->move(W / 2 - 55, H - 40);
    m_cancelButton->show();
    m_backgroundLink->hide();
    showTraySuccess();
    logScreen("finished");
}

// --- new version and slides -------------------------------------------------

void VekUpdateMainWindow::showNewVersion()
{
    // A fallback only: when the product folder holds an installed main program, the version of
    // that file replaces this one.
    QString current = getFileVersion(mainProgramExePath());
    const QString product = ZelkUpdateJob::productFolder();
    if (product.isEmpty())
        return;
    const QString installed = installedMainProgram(product);
    if (QFileInfo::exists(installed))
        current = getFileVersion(installed);
    m_currentVersionLabel->setText(QStringLiteral("当前版本 : ") + current);
    m_newVersionLabel->setText(QStringLiteral("发现新版本:") + m_job->versionInfo().fileVersion);
    m_featureCaptionLabel->setText(QStringLiteral("新版特性:"));
    m_featureTextEdit->setText(m_job->versionInfo().fileDescription);
    for (QLabel *label : {m_newVersionLabel, m_featureCaptionLabel, m_currentVersionLabel})
        label->adjustSize();
    // x = W is the right edge of the panel, so the texts and the button start out of sight and the
    // slide brings them in.
    m_newVersionLabel->move(W, 62);
    m_featureTextEdit->move(W, 122);
    m_featureCaptionLabel->move(W, 97);
    m_currentVersionLabel->move(W, H - 20);
    m_updateButton->move(W, H - 84);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_newVersionLabel, m_featureTextEdit, m_featureCaptionLabel,
                                                            m_currentVersionLabel, m_updateButton})
        widget->show();
    // Start mode does not wait for a click on the update button: the slide mode is already 1 when
    // the timer next ticks.
    if (m_startMode)
        updateNow();
    m_statusLabel->hide();
    m_cancelButton->hide();
}

// --- slides ----------------------------------------------------------------

void VekUpdateMainWindow::moveGifTimerOut()
{
    // The step counter is both the position and the end mark. It changes by exactly one a tick,
    // which the == tests below rely on: a larger step could jump over the end value and the slide
    // would not stop.
    const int c = m_slideStep;
    if (m_slideMode == 0) {
        // The picture starts near the middle and reaches x = 0 at this step. The texts move twice
        // as fast: with W = 474 the end is step 127, and the last move, at step 126, leaves them
        // at 474 - 252 = 222, just right of the 220 wide picture.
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
    // Here the step counts down, so x = W - c grows: step 0 puts the texts on the right edge and
    // step -199 puts them 199 pixels beyond it. At -200 all is hidden and the download begins.
    if (c == -200) {
        for (QWidget *widget : std::initializer_list<QWidget *>{m_updateButton, m_currentVersionLabel,
                                                                m_featureCaptionLabel, m_featureTextEdit,
                                                                m_newVersionLabel, m_pictureLabel})
            widget->hide();
        // Stopped before the signal is emitted, otherwise later ticks would run the slide again
        // from step 1 and ask for the download a second time.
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

// Begins the outward slide; it does not start the download itself, which follows when the slide
// ends. It may come while the inward slide still runs: the step is left as it is, so the new mode
// counts down from there.
void VekUpdateMainWindow::updateNow()
{
    m_slideMode = 1;
    m_movie->stop();
    m_pictureLabel->setGeometry(0, 0, 220, 328);
    playMovie(resource("updating.gif"));
    // Drives hideUpdateGifTimerOut every 100 ms until the download fails or the update is
    // finished.
    m_trayTimer->start(100);
    m_slideTimer->start(3);
}

void VekUpdateMainWindow::startLoadInstanllFileSlot()
{
    m_job->startDownload();
}

// --- progress and clicks ------------------------------------------------------

void VekUpdateMainWindow::setLoadInfoToUiSlot(int nSpeed, int nPercentage)
{
    // The text is not changed here. It follows when the job emits downloadProgress, which runs
    // showDownloadProgress.
    m_job->onDownloadProgress(nSpeed, nPercentage);
}

void VekUpdateMainWindow::showDownloadProgress(int nSpeed, int nPercentage)
{
    // 100 itself is kept; a larger value wraps, so 130 is shown as 30.
    if (nPercentage > 100)
        nPercentage %= 100;
    // The speed counts in Kb/s and turns to whole M/s from 1024 on. The division drops the rest:
    // 1023 shows as 1023Kb/s, and 2047 as 1M/s.
    const QString text = nSpeed >= 1024
                             ? QStringLiteral("下载进度 : %1%  下载速度 : %2M/s").arg(nPercentage).arg(nSpeed / 1024)
                             : QStringLiteral("下载进度 : %1%  下载速度 : %2Kb/s").arg(nPercentage).arg(nSpeed);
    m_progressLabel->setText(text);
    m_progressValue = QString::number(nPercentage);
}

void VekUpdateMainWindow::doneInstallProgress(int nProcess)
{
    // Zero means that the installation has not reported any progress yet, so a text about
    // preparing stands in place of 0%.
    const QString text = nProcess != 0 ? QStringLiteral("安装进度 : %1%2").arg(nProcess).arg(QLatin1Char('%'))
                                       : QStringLiteral("准备安装...");
    m_progressLabel->setText(text);
    m_progressValue = QString::number(nProcess);
}

void VekUpdateMainWindow::doneWaitTimerOut(int nType)
{
    m_job->continueAfterPause(nType);
}

void VekUpdateMainWindow::doneLoadOver(const QString &strUpdatePath)
{
    m_job->onDownloaded(strUpdatePath);
}

void VekUpdateMainWindow::doneInstall()
{
    m_job->onInstalled();
}

// One button serves several screens, and its text tells what a click means: the retry text repeats
// the failed step, any other text closes the job. A change of the retry text must be made here, in
// render and in showRetry alike.
void VekUpdateMainWindow::cancelClicked()
{
    if (m_cancelButton->text() != QStringLiteral("重试")) {
        m_job->close();
        return;
    }
    switch (stage()) {
    case Checking:
        // Undoes what the failed check did to the screen: the status text was hidden, and the
        // picture was enlarged and replaced.
        m_statusLabel->show();
        m_pictureLabel->setGeometry(W / 2 - 110, H - 200, 220, 160);
        m_pictureLabel->clear();
        playMovie(resource("checking.gif"));
        m_cancelButton->setText(QStringLiteral("取消"));
        break;
    case Downloading:
        // The failed download had stopped this timer and hidden the progress text, so both are
        // brought back before the retry.
        m_trayTimer->start(100);
        m_progressLabel->show();
        m_cancelButton->hide();
        break;
    case InstallFailed:
        m_progressLabel->show();
        m_cancelButton->hide();
        break;
    default:
        return;
    }
    // Comes last, so that the screen is ready before the job reports a new state. If render ran
    // first, the lines above would overwrite what it shows.
    m_job->retry();
}

void VekUpdateMainWindow::changeLabelHoreColor()
{
    m_backgroundLink->setStyleSheet(QStringLiteral("color:#4ae8ff"));
}

// Runs when the mouse leaves the background link and replaces the hover colour set by
// changeLabelHoreColor.
void VekUpdateMainWindow::changeLabelNomalColor()
{
    m_backgroundLink->setStyleSheet(QStringLiteral("color:#4ab9ff"));
}
