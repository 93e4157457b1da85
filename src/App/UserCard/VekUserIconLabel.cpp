/*
 * Shows an avatar cut to a mask picture and opens a user card when the pointer rests on it. Two
 * 300 ms timers drive the card: entering the label starts the show timer and stops the hide timer,
 * and leaving does the reverse. The card's own enter and leave signals stop and start the same
 * hide timer, so the pointer can move from the label to the card without losing it. A click
 * replaces the card with a menu whose two actions first ask whether the program may quit.
 */
#include "App/UserCard/VekUserIconLabel.h"
#include "App/MainMenu/ZelkMainWindowCommon.h"
#include "App/Shared/ZelkExitCodes.h"

#include "App/UserCard/VekAvatarImage.h"
#include "App/UserCard/ZelkUserInfoWidget.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkDesktopUtils.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>

VekUserIconLabel::VekUserIconLabel(QWidget *parent) : QLabel(parent)
{
    VekAvatarImage::ensureResources();
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(true);
    m_maskPixmap = QPixmap(QStringLiteral(":/Resources/Resources/userBackImg.png"));
    setFixedSize(m_maskPixmap.size());
    m_innerLabel = new QLabel(this);
    m_innerLabel->setGeometry(QRect(QPoint(0, 0), m_maskPixmap.size()));

    // Both timers repeat, so a slot that should act once has to stop its timer itself.
    m_showTimer.setInterval(300);
    m_hideTimer.setInterval(300);
    connect(&m_showTimer, &QTimer::timeout, this, &VekUserIconLabel::slotShowUserInfoWidget);
    connect(&m_hideTimer, &QTimer::timeout, this, &VekUserIconLabel::slotHideUserInfoWidget);

    // The card is a plain child widget and is clipped to its parent; under this small label it
    // could not appear below it.
    m_popup = new ZelkUserInfoWidget(topLevelParentWidget(this));
    m_popup->hide();
    connect(m_popup, &ZelkUserInfoWidget::sigEnter, this, &VekUserIconLabel::slotStopHideTimer);
    connect(m_popup, &ZelkUserInfoWidget::sigLeave, this, &VekUserIconLabel::slotStartHideTimer);
}

void VekUserIconLabel::setUserIcon(const QString &path)
{
    // The path is kept even when the file is missing, so userIcon() returns what was asked for,
    // not what is shown.
    m_iconPath = path;
    if (QFileInfo::exists(path)) {
        m_iconPixmap = QPixmap::fromImage(VekAvatarImage::load(path));
        // The picture is stretched to the label without keeping its proportions. A file that
        // exists but cannot be read leaves a plain white avatar.
        m_innerLabel->setPixmap(
            m_iconPixmap.isNull() ? QPixmap()
                                  : m_iconPixmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_innerLabel->setStyleSheet(QStringLiteral("QLabel{background-color: #FFFFFF;}"));
    } else {
        m_iconPixmap = QPixmap();
        m_innerLabel->setPixmap(QPixmap());
        m_innerLabel->setStyleSheet(QStringLiteral("QLabel{background: transparent;}"));
    }
}

void VekUserIconLabel::paintEvent(QPaintEvent *event)
{
    {
        // The painter lives in its own block so that it has ended before QLabel::paintEvent()
        // paints on the same widget.
        QPainter painter(this);
        painter.drawPixmap(rect(), m_maskPixmap);
    }
    // The mask also limits the mouse: transparent corners do not count as entering the label.
    if (m_maskPixmap.hasAlpha())
        setMask(m_maskPixmap.mask());
    QLabel::paintEvent(event);
}

void VekUserIconLabel::enterEvent(QEvent *event)
{
    QLabel::enterEvent(event);
    slotStart();
}

void VekUserIconLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    slotStop();
}

void VekUserIconLabel::slotStart()
{
    // Coming back within 300 ms of leaving cancels the pending hide, so an open card stays open.
    m_showTimer.start();
    m_hideTimer.stop();
}

void VekUserIconLabel::slotStop()
{
    m_hideTimer.start();
    m_showTimer.stop();
}

void VekUserIconLabel::slotStopHideTimer()
{
    // Reached when the pointer enters the card; leaving the label has started this timer.
    m_hideTimer.stop();
}

void VekUserIconLabel::slotStartHideTimer()
{
    m_hideTimer.start();
}

void VekUserIconLabel::slotHideUserInfoWidget()
{
    m_popup->hide();
}

void VekUserIconLabel::slotShowUserInfoWidget()
{
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    // Without a login interface the card still opens, with the state NotSignedIn and an empty
    // text.
    const int state = login ? login->loginState() : VekLoginIntf::NotSignedIn;
    VekLoginRecord record;
    VekLoginLibrary::copyCurrentUser(&record);
    const QString text = login ? login->firstText : QString();
    const QRect own = geometry();
    // The card's right edge lines up with the label's, 7 pixels below it. With a label from x =
    // 900 to 939 and a card 200 wide, the card starts at 939 + 1 - 200 = 740.
    m_popup->move(own.right() + 1 - m_popup->width(), own.bottom() + 1 + 7);
    m_popup->setUserInfo(record, text, state);
    m_popup->show();
    m_popup->raise();
    // Without this the repeating timer would fill and raise the card again every 300 ms.
    m_showTimer.stop();
}

void VekUserIconLabel::slotClick()
{
    m_hideTimer.start();
    m_popup->hide();
    if (!VekLoginLibrary::loginIntf())
        return;
    QMenu menu(this);
    menu.setAttribute(Qt::WA_TranslucentBackground);
    menu.setStyleSheet(QStringLiteral("QMenu {color: rgb(255, 255, 255); background: rgb(51,51,51,200)}"));
    menu.addAction(QIcon(QStringLiteral(":/Resources/Resources/userchange.png")), QStringLiteral("切换用户"), this,
                   &VekUserIconLabel::slotChangeUser);
    menu.addSeparator();
    menu.addAction(QIcon(QStringLiteral(":/Resources/Resources/userexit.png")), QStringLiteral("注销"), this,
                   &VekUserIconLabel::slotExitLogin);
    const QRect own = geometry();
    // exec() returns only after the menu has closed, so the menu can live on the stack.
    menu.exec(QPoint(own.x() + own.width() / 2 - menu.sizeHint().width(), own.bottom() + 1 + 7));
}

// Pages may refuse to let the program go (a transfer runs): the main
// window's check answers through the application property.
bool VekUserIconLabel::askCanQuit()
{
    // The slot that answers has to be connected directly, since the property is read right after
    // the signal. If nothing has set it, toBool() gives false and the program stays.
    emit isCanQuitExe();
    return qApp->property("isCanQuit").toBool();
}

void VekUserIconLabel::slotChangeUser()
{
    if (!askCanQuit())
        return;
    // exit() only tells the event loop to end and returns, so the trace below is still written.
    QCoreApplication::exit(ZelkExitCodes::SwitchAccountExitCode);
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("切换登录"));
}

void VekUserIconLabel::slotExitLogin()
{
    if (!askCanQuit())
        return;
    ZelkMainWindowCommon::signOutAndQuit();
}
