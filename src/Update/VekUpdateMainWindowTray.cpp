// The updater window's tray icon, closing, background mode and window
// messages.

#include "Update/VekUpdateMainWindow.h"

#include "Base/ZelkProcessMessages.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Update/ZelkUpdateResources.h"
#include "Update/ZelkUpdateUtils.h"

#include <QAction>
#include <QDebug>
#include <QFileInfo>
#include <QMenu>

namespace {

const QString TrayTitle = QStringLiteral("TorvanZelk更新");

// One recorder for the whole process, made on first use. While it is empty nothing is recorded, so
// callers test it before the call; setting an empty function turns recording off again.
std::function<void(const QString &)> &trayRecorder()
{
    static std::function<void(const QString &)> recorder;
    return recorder;
}

QString resource(const char *name)
{
    return updateResource(name);
}

} // namespace

void VekUpdateMainWindow::setTrayRecorder(std::function<void(const QString &)> recorder)
{
    trayRecorder() = std::move(recorder);
}

void VekUpdateMainWindow::buildTrayIcon()
{
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setIcon(QIcon(resource("updating.png")));
    m_trayIcon->show();
    setTrayToolTip(TrayTitle);
    // The tray icon does not take ownership of its context menu, so the window is made its parent
    // and deletes it.
    m_trayMenu = new QMenu(this);
    QAction *quit = m_trayMenu->addAction(QStringLiteral("退出(&Q)"));
    m_trayMenu->addSeparator();
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(quit, &QAction::triggered, this, &VekUpdateMainWindow::closeProgram);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &VekUpdateMainWindow::onSystemTrayIconClicked);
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
    // A skin that is set but whose file is gone also falls back to the built-in picture. It is
    // looked up anew for each closing request.
    return !skin.isEmpty() && QFileInfo::exists(skin) ? skin : resource("skinbg.jpg");
}

void VekUpdateMainWindow::showTraySuccess()
{
    m_trayIcon->setIcon(QIcon(resource("updatesuccess.png")));
    // The balloon is for a user who can't see the window; the icon and the tool tip change in
    // either case.
    if (isHidden() || isMinimized())
        showTrayBalloon(QStringLiteral("恭喜！更新完成"));
    setTrayToolTip(TrayTitle + QStringLiteral("     \n恭喜!更新完成"));
}

// --- closing and window messages ----------------------------------------------

void VekUpdateMainWindow::onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    // Setting WindowActive alone also drops the minimized flag; show() then covers the case of a
    // hidden window.
    setWindowState(Qt::WindowActive);
    show();
    bringWindowToFront(this);
}

void VekUpdateMainWindow::hideUpdateGifTimerOut()
{
    // The frames run 1, 2, 3, 4, 5 and back to 1: after frame 5 the counter stands at 6, and the
    // next tick resets it before it is used in a file name.
    if (m_trayFrame == 6)
        m_trayFrame = 1;
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/Resource/Resource/%1.png").arg(m_trayFrame)));
    ++m_trayFrame;
    const QString value = m_progressValue.isEmpty() ? QStringLiteral("0") : m_progressValue;
    if (stage() == Downloading)
        setTrayToolTip(TrayTitle + QStringLiteral("      \n下载中 : %1%2").arg(value).arg(QLatin1Char('%')));
    else if (stage() == Installing)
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
    // The boxes below have this window as their parent, so it is brought back first when the
    // request comes from the tray menu.
    if (isHidden() || isMinimized()) {
        setWindowState(Qt::WindowActive);
        show();
        bringWindowToFront(this);
    }
    const QString skin = boxSkin();
    const QString close = resource("close.png");
    // The Ok button here means "go on in the background", not "cancel the update". Closing the box
    // changes nothing, and just the other button falls through to m_job->close(). A job that is
    // cancellable but not downloading, such as one still checking, is closed without a question.
    if (m_job->cancellable() && stage() == Downloading) {
        const int answer = TvMessageBox::information(
            this, QStringLiteral("取消更新"), QStringLiteral("您确认要取消本次更新吗？（如果只是界面遮挡建议选择后台更新）"),
            skin, close, 1, QStringLiteral("转后台更新"), QStringLiteral("确认取消"), TvMessageBox::OkCancel);
        if (answer == TvMessageBox::Ok) {
            updateByHideUI();
            return;
        }
        if (answer == TvMessageBox::Closed)
            return;
    } else if (!m_job->cancellable()) {
        // This box only informs: whatever the user clicks, the job goes on.
        TvMessageBox::information(this, QStringLiteral("取消更新"),
                                  QStringLiteral("正在进行关键更新,此时取消会导致Zelk异常,建议您稍后再尝试"), skin, close,
                                  2, QStringLiteral("OK"), QStringLiteral("Cancel"), TvMessageBox::OkOnly);
        return;
    }
    m_job->close();
}

bool VekUpdateMainWindow::handleWindowMessage(quint32 message, qint64 *result)
{
    if (message == ZelkWindowMessages::Close) {
        qDebug("close requested by message");
        *result = 1;
        // Queued, so the handler returns its 1 to the sender before the job begins to leave.
        QMetaObject::invokeMethod(m_job, &ZelkUpdateJob::leave, Qt::QueuedConnection);
        return true;
    }
    if (message == ZelkWindowMessages::UpdaterBusyQuery) {
        *result = m_job->answerBusyQuery() ? 1 : 0;
        return true;
    }
    *result = 0;
    return false;
}
