/*
 * Lays out two tiles and the send-file button in one small window and links them to the bar and
 * the file-transfer library. Tile signals are passed on as the widget's own, and pointer movement
 * becomes requests to show or hide the bar. Separately, a report from the address thread starts
 * the service, and a timer then polls until the organisation is loaded and the button can be
 * unlocked. m_pollTimer is the state of that second path.
 */
#include "App/ToolBar/ZelkToolBarFocusWidget.h"

#include "Platform/PlatformOwnedWindows.h"

#include "Base/ZelkConstants.h"
#include "Common/plugin/ZelkFileTransLibrary.h"
#include "Common/plugin/ZelkFileTransferIntf.h"
#include "App/Shared/ZelkFirstPage.h"
#include "App/Service/ZelkTCPAddGetThread.h"
#include "App/ToolBar/ZelkMainTopToolBar.h"
#include "App/ToolBar/ZelkSendFileButton.h"
#include "App/ToolBar/ZelkTopToolBarItemFrame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

namespace {

// The first look at the organisation comes right after the service
// start, the later ones every second.
constexpr int FirstPollMs = 10;
constexpr int PollMs = 1000;

} // namespace

ZelkToolBarFocusWidget::ZelkToolBarFocusWidget(ZelkMainTopToolBar *parent) : QWidget(parent)
{
    // A tool window of the bar, kept above it as the bar is above the main window.
    setWindowFlags(PlatformOwnedWindows::ownedWindowFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends move events only while a mouse button is held, and mouseMoveEvent
    // could not ask for the bar on a plain hover.
    setMouseTracking(true);
    // Colours with alpha are written rgba(): Qt drops an rgb() with four values.
    setStyleSheet(QStringLiteral("ZelkToolBarFocusWidget {background-color:rgba(0,0,0, 80);}"
                                 "ZelkToolBarFocusWidget {border-bottom: 1px solid rgba(255, 255, 255, 50);}"
                                 "ZelkToolBarFocusWidget {border-radius:3px;}"
                                 "ZelkToolBarFocusWidget {border: 1px solid rgba(255, 255, 255, 60);}"));

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_desktopItem = new ZelkTopToolBarItemFrame(ZelkTopToolBarItemFrame::DesktopItem, QStringLiteral("桌面"),
                                                ZelkTopToolBarItemFrame::iconFile(ZelkToolBarIcons::ZhuoMian), this);
    m_zelkItem = new ZelkTopToolBarItemFrame(ZelkTopToolBarItemFrame::ZelkItem, QStringLiteral("Zelk"),
                                             ZelkTopToolBarItemFrame::iconFile(ZelkToolBarIcons::ZiXun), this);
    m_sendFileButton = new ZelkSendFileButton(this);
    m_layout->addWidget(m_desktopItem);
    m_layout->addWidget(m_zelkItem);
    m_layout->addWidget(m_sendFileButton);

    for (ZelkTopToolBarItemFrame *item : {m_desktopItem, m_zelkItem}) {
        connect(item, &ZelkTopToolBarItemFrame::sigChangeChannl, this, &ZelkToolBarFocusWidget::sigChangeChannl);
        connect(item, &ZelkTopToolBarItemFrame::sigSetIsToolBarStay, this,
                &ZelkToolBarFocusWidget::sigSetIsToolBarStay);
    }
    // Cross-wired so that selecting one tile puts the other back to its normal look.
    connect(m_desktopItem, &ZelkTopToolBarItemFrame::sigSetFocus, m_zelkItem, &ZelkTopToolBarItemFrame::slotOtherFocus);
    connect(m_zelkItem, &ZelkTopToolBarItemFrame::sigSetFocus, m_desktopItem, &ZelkTopToolBarItemFrame::slotOtherFocus);

    m_desktopItem->setFixedWidth(m_zelkItem->width());
    // Tiles and button fix their widths in their constructors, so width() is right before any
    // layout runs. With 65 px for the Zelk tile and 80 px for the button, the handle is 210 px
    // wide.
    setFixedSize(m_sendFileButton->width() + 2 * m_zelkItem->width(), 25);
    m_sendFileButton->setButtonEnabled(false);

    ZelkTCPAddGetThread *addressThread = ZelkTCPAddGetThread::instance();
    // Connected before the thread is started, so its report cannot be missed; queued, so the slot
    // runs in this widget's own thread.
    connect(addressThread, &ZelkTCPAddGetThread::sigChecked, this, &ZelkToolBarFocusWidget::slotActiveTCPListen,
            Qt::QueuedConnection);
    // Its answer loads the file-transfer library: not before the first page.
    ZelkFirstPage::whenShown(this, [addressThread] { addressThread->start(QThread::InheritPriority); });
}

// A click is made by emitting the tile's clicked signal, which runs its slotSingleClick with usage
// record and switch code. The other branch asks for the stay and sets the look by hand; it sends
// no switch code.
void ZelkToolBarFocusWidget::selectZelkItem(bool byClick)
{
    if (byClick) {
        emit m_zelkItem->clicked();
        emit sigShowMainToolBar();
        return;
    }
    emit sigSetIsToolBarStay(true);
    emit sigShowMainToolBar();
    emit m_zelkItem->sigSetFocus();
    m_zelkItem->showSelected();
}

void ZelkToolBarFocusWidget::slotActiveTCPListen()
{
    qDebug() << "Get the TCP address finished";
    ZelkFileTransferIntf *transfer = ZelkFileTransLibrary::loaded();
    if (!transfer)
        return;
    transfer->startService();
    // A repeated report calls startService again but must not add a second timer while one is
    // polling.
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(FirstPollMs);
        connect(m_pollTimer, &QTimer::timeout, this, &ZelkToolBarFocusWidget::slotWaitFinshed);
        m_pollTimer->start();
    }
}

// Looks come about 10 ms after the service start, then at 1010 ms, 2010 ms and so on; an
// organisation loaded at 1200 ms unlocks the button at about 2010 ms.
void ZelkToolBarFocusWidget::slotWaitFinshed()
{
    ZelkFileTransferIntf *transfer = ZelkFileTransLibrary::loaded();
    if (!transfer || !m_pollTimer)
        return;
    if (!transfer->isOrganizationLoaded()) {
        m_pollTimer->setInterval(PollMs);
        m_pollTimer->start();
        return;
    }
    m_pollTimer->stop();
    // This slot runs from the timer's own timeout signal, so the timer must not be deleted on the
    // spot. Clearing the pointer lets a later report start a new poll.
    m_pollTimer->deleteLater();
    m_pollTimer = nullptr;
    m_sendFileButton->setButtonEnabled(true);
}

void ZelkToolBarFocusWidget::mousePressEvent(QMouseEvent *)
{
}

void ZelkToolBarFocusWidget::mouseMoveEvent(QMouseEvent *event)
{
    emit sigShowMainToolBar();
    QWidget::mouseMoveEvent(event);
}

void ZelkToolBarFocusWidget::enterEvent(QEvent *event)
{
    emit sigShowMainToolBar();
    QWidget::enterEvent(event);
}

// Moving onto a child is no leave in Qt, so going from tile to tile does not ask for the hide.
void ZelkToolBarFocusWidget::leaveEvent(QEvent *event)
{
    emit sigHideMainToolBar();
    QWidget::leaveEvent(event);
}

void ZelkToolBarFocusWidget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
