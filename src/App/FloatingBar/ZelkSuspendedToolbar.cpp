/*
 * Builds the bar's ring, picture, strips and channel buttons, then runs them from Qt events and
 * timers. Channels become items keyed by id, a fixed order shares out five places, and an item's
 * click travels through slotChangeItem to sigCurrentChangedId. A poll sets m_ready once the
 * file-transfer library has its organisation; until then drags onto the picture are refused with a
 * notice. m_savedPosition is the bar's resting place: dragging, parking and opening the long strip
 * past the edge update it, the slide on enter does not. Leaving starts a timer that parks the bar
 * or takes it back there.
 */
#include "App/FloatingBar/ZelkSuspendedToolbar.h"

#include "App/UserCard/VekAvatarImage.h"
#include "App/Channels/VekChannelManager.h"
#include "App/Channels/VekChannels.h"
#include "App/MainMenu/ZelkMainWindowCommon.h"
#include "App/Shared/ZelkFirstPage.h"
#include "App/FloatingBar/ZelkSuspendedItem.h"
#include "App/FloatingBar/ZelkUserInfoTooltip.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/plugin/ZelkFileTransLibrary.h"
#include "Common/plugin/ZelkFileTransferIntf.h"
#include "Common/system/ZelkSettingsValues.h"
#include "CommonFunc/ZelkRotateWidget.h"
#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "Controls/ZelkClickLabel.h"
#include "Platform/PlatformOwnedWindows.h"
#include "Platform/PlatformPaths.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QToolTip>

const QString ZelkSuspendedToolbar::PositionXKey = QStringLiteral("SuspendedToolbar/position_X");
const QString ZelkSuspendedToolbar::PositionYKey = QStringLiteral("SuspendedToolbar/position_Y");
const QString ZelkSuspendedToolbar::RecordModule = QStringLiteral("悬浮工具条");

namespace {

// Channel id -> logo picture and its hover picture.
struct ItemPictures
{
    int id;
    const char *logo;
    const char *hover;
};
// A channel id missing from this table still gets an item, but no logo picture.
constexpr ItemPictures Pictures[] = {
    {1, "xiangmu.png", "xiangmu2.png"},   {2, "renwu.png", "renwu2.png"}, {3, "gongju.png", "gongju2.png"},
    {4, "yunwendang.png", "yunwendang2.png"}, {5, "fuwu.png", "fuwu2.png"},
};

// The order in which channel ids take the strips' places.
constexpr int PlacementOrder[] = {2, 4, 1, 3, 5};

// The right and bottom edges as the system's work-area rectangle gives
// them: one past the last pixel.
int rightEdge(const QRect &area)
{
    // QRect::right() would be one less: for x 0 and width 1920 this gives 1920, right() gives
    // 1919.
    return area.x() + area.width();
}
int bottomEdge(const QRect &area)
{
    return area.y() + area.height();
}

} // namespace

QString ZelkSuspendedToolbar::skinFolder()
{
    // The closing slash matters, as callers append the file name directly.
    return PlatformPaths::applicationDir() + QStringLiteral("/Skin/SuspendedBar/");
}

ZelkSuspendedToolbar::ZelkSuspendedToolbar(QWidget *parent)
    : QWidget(parent)
    , m_skinFolder(skinFolder())
{
    // On top by the platform layer's watch, past any window manager: one
    // that takes the focused main window for a full-screen one would put it
    // above every window on top.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(m_fullSize);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);

    m_busyRing = new ZelkRotateWidget(m_skinFolder + QStringLiteral("jiaodu/"), 13, this);
    m_busyRing->setObjectName(QStringLiteral("pbaseWgt_QWidget"));
    m_busyRing->setGeometry(QRect(QPoint(0, 0), m_ringSize));

    m_shortStrip = new QWidget(this);
    m_shortStrip->setObjectName(QStringLiteral("pshortmodeWgt_QWidget"));
    m_shortStrip->setAttribute(Qt::WA_StyledBackground);
    // Starts under the middle of the ring, at x 80 / 2 = 40 and y (80 - 55) / 2 = 12, and so ends
    // at x 164, where the long container begins. 164 + 170 makes the 334 of FullWidth.
    m_shortStrip->setGeometry(m_ringSize.width() / 2, (m_ringSize.height() - 55) / 2, 124, 55);
    // Clips the long strip: moved to a negative x, the strip disappears at the container's left
    // edge instead of covering the short strip.
    m_longContainer = new QWidget(this);
    m_longContainer->setGeometry(m_shortStrip->geometry().right() + 1, m_shortStrip->y(), 170, 55);
    m_longStrip = new QWidget(m_longContainer);
    m_longStrip->setObjectName(QStringLiteral("plongmodeWgt_QWidget"));
    m_longStrip->setAttribute(Qt::WA_StyledBackground);
    m_longStrip->setGeometry(0, 0, 170, 55);
    setStripPictures(false);
    // The ring stays visible where the short strip starts under the picture.
    m_busyRing->raise();

    m_arrow = new QPushButton(m_longStrip);
    m_arrow->setObjectName(QStringLiteral("pbtnArrow_QPushButton"));
    m_arrow->setFocusPolicy(Qt::NoFocus);
    // The arrow sits at x 170 - 27 - 11 = 132. The collapsed strip stands at x -132, which brings
    // the arrow to the container's left edge, so it can still be clicked.
    m_arrow->setGeometry(m_longStrip->width() - 27 - 11, (55 - 27) / 2, 27, 27);
    connect(m_arrow, &QPushButton::clicked, this, &ZelkSuspendedToolbar::slotbtnArrowClicked);

    createItems();
    placeItems();
    // Sets the collapsed start state. The strip is still at x 0, which counts as expanded, so this
    // call folds it and gives the arrow its first picture. It must follow placeItems, which works
    // out the expanded position.
    slotbtnArrowClicked();

    m_staffImg = new ZelkClickLabel(this);
    m_staffImg->setObjectName(QStringLiteral("pStaffImg_QLabel"));
    m_staffImg->setGeometry(9, 8, 64, 64);
    m_staffImg->setAcceptDrops(false);

    // Created after the picture and therefore stacked above it, so this ring gets the mouse and
    // the drags meant for the picture.
    m_dropRing = new ZelkClickLabel(this);
    m_dropRing->setObjectName(QStringLiteral("pwhiteWgt_QWidget"));
    m_dropRing->setGeometry(5, 4, 71, 71);
    m_dropRing->setAcceptDrops(true);
    m_dropRing->setStyleSheet(QStringLiteral("#pwhiteWgt_QWidget {border-image:url(") + m_skinFolder
                              + QStringLiteral("white.png); }#pwhiteWgt_QWidget:hover {  border-image:url(")
                              + m_skinFolder + QStringLiteral("white2.png); }"));
    // The filter sees drags before the label does and can refuse them.
    m_dropRing->installEventFilter(this);
    connect(m_dropRing, qOverload<>(&ZelkClickLabel::clicked), this, &ZelkSuspendedToolbar::slotStaffImgclicked);
    connect(m_dropRing, &ZelkClickLabel::doubleclicked, this, &ZelkSuspendedToolbar::slotStaffImgDoubleclicked);
    connect(m_dropRing, &ZelkClickLabel::sigDragEnterEvent, this, &ZelkSuspendedToolbar::slotStaffImgDragEnter);
    connect(m_dropRing, &ZelkClickLabel::sigDropEvent, this, &ZelkSuspendedToolbar::slotStaffImgDropEvent);
    connect(m_dropRing, &ZelkClickLabel::enter, this, &ZelkSuspendedToolbar::slotStaffImgEnter);
    connect(m_dropRing, &ZelkClickLabel::leave, this, &ZelkSuspendedToolbar::slotStaffImgLeave);

    // Needs m_staffImg, whose size sets the size of the picture.
    slotChangeUserFace();
    m_tooltip = new ZelkUserInfoTooltip(this);
    m_tooltip->hide();

    m_waitTimer = new QTimer(this);
    m_waitTimer->setInterval(PollFastMs);
    connect(m_waitTimer, &QTimer::timeout, this, &ZelkSuspendedToolbar::slotWaitFinshed);
    // Each look loads the file-transfer library: not before the first page.
    QTimer *timer = m_waitTimer;
    ZelkFirstPage::whenShown(timer, [timer] { timer->start(); });
}

ZelkSuspendedToolbar::~ZelkSuspendedToolbar() = default;

void ZelkSuspendedToolbar::createItems()
{
    // Items start as children of the bar itself. placeItems moves the chosen ones into the strips
    // and takes those still parented to the bar as unplaced.
    const VekChannels *channels = VekChannelManager::instance()->channels();
    for (int i = 0; i < channels->count(); ++i) {
        const VekChannelRecord &channel = channels->at(i);
        auto *item = new ZelkSuspendedItem(channel.name, this);
        item->setId(channel.id);
        for (const ItemPictures &pictures : Pictures) {
            if (pictures.id != channel.id)
                continue;
            item->logo()->setStyleSheet(QStringLiteral("#plblLogo_QLabel {border-image:url(") + m_skinFolder
                                        + QLatin1String(pictures.logo) + QStringLiteral(")}")
                                        + QStringLiteral("#plblLogo_QLabel:hover {border-image:url(") + m_skinFolder
                                        + QLatin1String(pictures.hover) + QStringLiteral(")}"));
        }
        connect(item, &ZelkSuspendedItem::sigClicked, this, &ZelkSuspendedToolbar::slotChangeItem);
        // A later channel with the same id takes the place.
        delete m_items.value(channel.id);
        m_items.insert(channel.id, item);
    }
}

void ZelkSuspendedToolbar::placeItems()
{
    // Counted before anything is placed, because the expanded position and the x of the items in
    // the long strip both depend on the total.
    int placed = 0;
    for (int id : PlacementOrder)
        placed += m_items.contains(id) ? 1 : 0;
    // Each missing channel shifts the open strip one step further left, and the items inside it
    // start that much further right. With four placed the strip stands at -43 and its first item
    // at 43, so that item appears at the container's left edge and no gap is left.
    m_expandedPos = QPoint(-(MaxItems - placed) * ItemStep, 0);

    int k = 0;
    for (int id : PlacementOrder) {
        ZelkSuspendedItem *item = m_items.value(id);
        if (!item)
            continue;
        if (k < 2) {
            // setParent moves the item to (0, 0) and hides it, so the move and the show() below
            // have to come after it.
            item->setParent(m_shortStrip);
            item->move(36 + 44 * k, 2);
        } else {
            item->setParent(m_longStrip);
            item->move((MaxItems - placed) * ItemStep + (k - 2) * ItemStep, 2);
        }
        item->show();
        ++k;
    }
    // Channels outside the five places get no button on the bar.
    for (ZelkSuspendedItem *item : qAsConst(m_items)) {
        if (item->parentWidget() == this)
            item->hide();
    }
}

void ZelkSuspendedToolbar::setStripPictures(bool hover)
{
    // Both strips change together for the whole bar, which a :hover rule on each strip would not
    // do.
    const QString suffix = hover ? QStringLiteral("2.png") : QStringLiteral(".png");
    m_shortStrip->setStyleSheet(QStringLiteral("#pshortmodeWgt_QWidget { border-image:url(") + m_skinFolder
                                + QStringLiteral("shortmode") + suffix + QStringLiteral(")}"));
    m_longStrip->setStyleSheet(QStringLiteral("#plongmodeWgt_QWidget { border-image:url(") + m_skinFolder
                               + QStringLiteral("longmode") + suffix + QStringLiteral(")}"));
}

QRect ZelkSuspendedToolbar::availableAreaAt(const QPoint &point) const
{
    // screenAt gives null for a point that lies on no screen, as can happen while the bar hangs
    // over an edge. The primary screen and then a fixed rectangle stand in.
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool ZelkSuspendedToolbar::isExpanded() const
{
    // Tells the state from the strip's place alone. With five channels the expanded x is 0, so a
    // strip at -132 is collapsed.
    return !(m_longStrip->x() < m_expandedPos.x());
}

bool ZelkSuspendedToolbar::isBusy() const
{
    return m_busyRing->isRotating();
}

void ZelkSuspendedToolbar::slotbtnArrowClicked()
{
    const auto arrowStyle = [this](const QString &picture) {
        return QStringLiteral("#pbtnArrow_QPushButton { border-image:url(") + m_skinFolder + picture
               + QStringLiteral(".png)}#pbtnArrow_QPushButton:hover { border-image:url(") + m_skinFolder + picture
               + QStringLiteral("2.png)}");
    };
    // Toggles between the two strip positions. The width follows the strip, so that the bar ends
    // where the visible part ends: five channels give 0 + 334, four give -43 + 334 = 291, and
    // collapsed gives -132 + 334 = 202.
    if (!isExpanded()) {
        m_arrow->setStyleSheet(arrowStyle(QStringLiteral("ArrowRight")));
        m_longStrip->move(m_expandedPos);
        setFixedWidth(m_expandedPos.x() + FullWidth);
        // Opening may push the bar past the right edge. At x 1700 with width 334 and an edge at
        // 1920, the overhang is 114 and the bar moves to 1586. Saving that keeps the leave timer
        // from taking it back to the old place.
        const int overhang = x() + width() - rightEdge(availableAreaAt(QCursor::pos()));
        if (overhang > 0) {
            moveKeepingOnScreen(pos() - QPoint(overhang, 0));
            savePosition();
        }
    } else {
        m_arrow->setStyleSheet(arrowStyle(QStringLiteral("ArrowLeft")));
        m_longStrip->move(m_collapsedPos);
        setFixedWidth(m_collapsedPos.x() + FullWidth);
    }
    // The constructor calls this slot directly, without a sender, so only real clicks are logged.
    if (sender())
        ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("点击箭头"), RecordModule, QString());
}

void ZelkSuspendedToolbar::slotChangeUserFace()
{
    VekLoginRecord user;
    VekLoginLibrary::copyCurrentUser(&user);
    // Qt's file functions expect forward slashes on every platform.
    user.avatarFile.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = VekAvatarImage::fileFor(user);
    // The same picture as the user card: proportions kept, cut to the ring.
    m_staffImg->setStyleSheet(QStringLiteral("#pStaffImg_QLabel {   border:0px solid #ff0000; border-radius: %1px;} ")
                                  .arg(32));
    m_staffImg->setPixmap(QPixmap::fromImage(VekAvatarImage::cover(VekAvatarImage::load(path), m_staffImg->size(), true)));
}

void ZelkSuspendedToolbar::slotChangeItemTipNum(int id, int num)
{
    // A zero arrives as "0", which empties the badge, so the loop below can tell finished items
    // from busy ones.
    if (ZelkSuspendedItem *item = m_items.value(id))
        item->setTipNum(QString::number(num));
    if (num > 0) {
        m_busyRing->startRotate();
        return;
    }
    // One item reaching zero is not enough to stop the ring: if channel 1 still shows 3 when
    // channel 2 drops to 0, it keeps turning.
    for (ZelkSuspendedItem *item : qAsConst(m_items)) {
        if (!item->tipNum().isEmpty())
            return;
    }
    m_busyRing->stopRotate();
}

void ZelkSuspendedToolbar::slotChangeItem(int id)
{
    // Negative ids end here and are not passed on.
    if (id >= 0)
        emit sigCurrentChangedId(id);
}

void ZelkSuspendedToolbar::slotWaitFinshed()
{
    ZelkFileTransferIntf *transfer = ZelkFileTransLibrary::loaded();
    if (!transfer) {
        // Without the library the bar keeps asking, less often after a while.
        if (m_waitTimer && m_waitTimer->interval() < PollSlowMs) {
            // Adds up the time waited without the library. After 100 ticks of 100 ms the total
            // reaches 10000 and the interval becomes 1000, which also ends the counting, as the
            // test above then fails.
            m_pollElapsedMs += m_waitTimer->interval();
            if (m_pollElapsedMs >= PollFastForMs)
                m_waitTimer->setInterval(PollSlowMs);
        }
        return;
    }
    // The library is there but its organisation is not yet, so the timer runs on at its present
    // pace.
    if (!transfer->isOrganizationLoaded())
        return;
    // Nothing here sets this back, so the poll is finished for good.
    m_ready = true;
    if (m_waitTimer) {
        m_waitTimer->stop();
        // This usually runs inside the timer's own timeout signal, so the timer must not be
        // deleted on the spot. With the pointer cleared, a later call of the slot leaves it alone.
        m_waitTimer->deleteLater();
        m_waitTimer = nullptr;
    }
}

void ZelkSuspendedToolbar::slotStaffImgclicked()
{
    // Asks for the library itself and not for m_ready. Without the library the click does nothing
    // and is not logged.
    ZelkFileTransferIntf *transfer = ZelkFileTransLibrary::loaded();
    if (!transfer)
        return;
    transfer->showSendFileWindow();
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("点击进入文件传输"), RecordModule, QString());
}

void ZelkSuspendedToolbar::slotStaffImgDoubleclicked()
{
    emit sigCurrentChangedId(0);
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("双击图像"), RecordModule, QString());
}

void ZelkSuspendedToolbar::showNotReadyNotice()
{
    // Not a modal box: it would stop the drag in the middle.
    QToolTip::showText(QCursor::pos(),
                       QStringLiteral("文件传输\n正在初始化文件传输引擎，请稍等。。。"));
    qDebug() << "the orgnization is loading...";
}

void ZelkSuspendedToolbar::slotStaffImgDragEnter()
{
    // Logged before the readiness test, so refused drags are recorded too.
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("文件拖拽进入"), RecordModule, QString());
    if (!m_ready) {
        showNotReadyNotice();
        return;
    }
    // Starts at the ring's bottom-left corner and is then pulled left and up until 300 by 400
    // pixels fit on the primary screen. With a right edge of 1920, an anchor at x 1700 becomes
    // 1620.
    QPoint anchor = m_busyRing->mapToGlobal(QPoint(0, m_busyRing->height() - 1));
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (rightEdge(area) < anchor.x() + 300)
        anchor.setX(rightEdge(area) - 300);
    if (bottomEdge(area) < anchor.y() + 400)
        anchor.setY(bottomEdge(area) - 400);
    if (ZelkFileTransferIntf *transfer = ZelkFileTransLibrary::loaded())
        transfer->showOrganizationWindow(anchor);
}

void ZelkSuspendedToolbar::slotStaffImgDropEvent(const QList<QUrl> &urls)
{
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("文件拖拽放下"), RecordModule, QString());
    if (!m_ready) {
        showNotReadyNotice();
        return;
    }
    if (ZelkFileTransferIntf *transfer = ZelkFileTransLibrary::loaded())
        transfer->showSendFileWindow(urls);
}

bool ZelkSuspendedToolbar::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true below keeps an event from the label, so its signals do not fire for it.
    // Events let through reach the label, whose signals lead to the drag and drop slots.
    if (watched != m_dropRing)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter) {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        // Only files go to file transfer; before the engine is ready the
        // drag is refused with the notice.
        if (!drag->mimeData() || !drag->mimeData()->hasUrls()) {
            drag->ignore();
            return true;
        }
        if (!m_ready) {
            // The label will not see this event, so the slot is called by hand to log the drag and
            // show the notice.
            slotStaffImgDragEnter();
            drag->ignore();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!m_ready) {
            slotStaffImgDropEvent(drop->mimeData() ? drop->mimeData()->urls() : QList<QUrl>());
            drop->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZelkSuspendedToolbar::slotStaffImgEnter()
{
    // Refreshed first, as the placing below reads the card's width and height.
    m_tooltip->refresh();
    const QPoint ringTop = m_busyRing->mapToGlobal(QPoint(m_busyRing->width() / 2, 0));
    // Centres the card over the ring, 3 pixels to the right, with its lowest 3 rows overlapping
    // the ring.
    QPoint corner(ringTop.x() - m_tooltip->width() / 2 + 3, ringTop.y() - m_tooltip->height() + 3);
    // Whole on the screen, also while the bar is parked at its edge.
    const QRect area = availableAreaAt(pos());
    // Clamps to the screen, the left edge winning if the card does not fit. On an area from 0 to
    // 1919, a 200 pixel card meant for x 1800 goes to 1720.
    corner.setX(qMax(area.left(), qMin(corner.x(), area.right() + 1 - m_tooltip->width())));
    corner.setY(qMax(area.top(), corner.y()));
    m_tooltip->move(corner);
    m_tooltip->show();
}

void ZelkSuspendedToolbar::slotStaffImgLeave()
{
    m_tooltip->hide();
}

void ZelkSuspendedToolbar::slotShowSystemMenu()
{
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("右键菜单"), RecordModule, QString());
    // exec() runs its own event loop until the menu closes. contextMenuEvent only queues this
    // slot, so that loop starts after the event has been handled.
    if (QMenu *menu = ZelkMainWindowCommon::instance()->createMainMenu(this))
        menu->exec(QCursor::pos());
}

void ZelkSuspendedToolbar::slotSemiHidden()
{
    // A cursor still over the bar means it is in use, so it stays out.
    if (geometry().contains(QCursor::pos()))
        return;
    // Leaves 40 pixels on screen: with a right edge of 1920 the bar goes to x 1880. The parked
    // place is saved, so it is also where the bar returns after a slide out.
    move(rightEdge(availableAreaAt(m_savedPosition)) - ParkedVisible, y());
    savePosition();
}

QPoint ZelkSuspendedToolbar::initialPosition()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize area = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    // Against the right edge, a third of the way down. A 1920 by 1040 area and a bar of 202 by 80
    // give (1718, 320).
    const QPoint fallback(area.width() - width(), (area.height() - height()) / 3);
    bool okX = false;
    bool okY = false;
    QPoint result(configIniValue(PositionXKey, fallback.x()).toInt(&okX),
                  configIniValue(PositionYKey, fallback.y()).toInt(&okY));
    // Both numbers must be readable and the point must lie within a rectangle of the area's size
    // starting at (0, 0); otherwise the pair is replaced as a whole. The method only remembers and
    // returns the result; moving the bar is left to the caller.
    if (!okX || !okY || !QRect(QPoint(0, 0), area).contains(result))
        result = fallback;
    m_savedPosition = result;
    return result;
}

void ZelkSuspendedToolbar::savePosition()
{
    setConfigIniValue(PositionXKey, x());
    setConfigIniValue(PositionYKey, y());
    // The leave timer takes the bar back to this point, so it has to match what was just written.
    m_savedPosition = pos();
}

void ZelkSuspendedToolbar::moveKeepingOnScreen(QPoint target)
{
    // Only y is limited. x stays free, so the bar can be dragged over a side edge. With a bottom
    // edge of 1040, a target y of 1000 becomes 960 for the 80 pixel bar.
    const QRect area = availableAreaAt(target);
    if (target.y() < 0)
        target.setY(0);
    if (target.y() + height() > bottomEdge(area))
        target.setY(bottomEdge(area) - height());
    move(target);
    // Children get no move event when their window moves, as their place within it is unchanged.
    // These events, with equal old and new positions, make an item with an open bubble place it
    // again. postEvent takes ownership of them.
    for (ZelkSuspendedItem *item : qAsConst(m_items))
        QCoreApplication::postEvent(item, new QMoveEvent(item->pos(), item->pos()));
    if (m_tooltip && m_tooltip->isVisible())
        slotStaffImgEnter();
}

void ZelkSuspendedToolbar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_leaveTimer || m_leaveTimer == 0) {
        QWidget::timerEvent(event);
        return;
    }
    // Within 20 pixels of the bar the cursor still counts as near. The timer runs on and looks
    // again at the next tick.
    if (geometry().adjusted(-20, -20, 20, 20).contains(QCursor::pos()))
        return;
    killTimer(m_leaveTimer);
    // Zero stands for no timer, and leaveEvent starts a new one only then.
    m_leaveTimer = 0;
    // Decides by the resting place, not the present one, which may be slid out. With width 202 and
    // an edge at 1920, a saved x of 1718 gives 1922 and parks the bar; 1700 gives 1904 and the bar
    // returns to 1700.
    if (m_savedPosition.x() + width() + 2 >= rightEdge(availableAreaAt(m_savedPosition)))
        slotSemiHidden();
    else
        move(m_savedPosition);
}

void ZelkSuspendedToolbar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Remembers where the bar was gripped, so it does not jump to the cursor. Pressed at
        // (1730, 340) with the bar at (1718, 320), the offset is (12, 20); a cursor at (1630, 300)
        // then puts the bar at (1618, 280).
        const QPoint offset = event->globalPos() - frameGeometry().topLeft();
        m_dragOffsetX = offset.x();
        m_dragOffsetY = offset.y();
        m_dragging = true;
        event->accept();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void ZelkSuspendedToolbar::mouseMoveEvent(QMouseEvent *event)
{
    if (rect().contains(event->pos()) && (event->buttons() & Qt::LeftButton)) {
        moveKeepingOnScreen(event->globalPos() - QPoint(m_dragOffsetX, m_dragOffsetY));
        // Remembered now, written to config.ini when the button is let go.
        m_savedPosition = pos();
        event->accept();
    }
    QWidget::mouseMoveEvent(event);
}

void ZelkSuspendedToolbar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        setCursor(Qt::PointingHandCursor);
        // Only a release that ends a press on the bar writes the settings.
        if (m_dragging) {
            m_dragging = false;
            savePosition();
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void ZelkSuspendedToolbar::contextMenuEvent(QContextMenuEvent *event)
{
    // Reaches the bar from the picture and the strip too (they take no
    // context menu of their own), not only from the margin.
    event->accept();
    QTimer::singleShot(0, this, &ZelkSuspendedToolbar::slotShowSystemMenu);
    // The menu's event loop still serves timers, so this repaint also happens while the menu is
    // open.
    QTimer::singleShot(100, m_dropRing, qOverload<>(&QWidget::update));
}

void ZelkSuspendedToolbar::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
}

void ZelkSuspendedToolbar::enterEvent(QEvent *event)
{
    setStripPictures(true);
    const int areaRight = rightEdge(availableAreaAt(m_savedPosition));
    // True for a parked bar. From x 1880 with width 202 and an edge at 1920 it slides to 1718. The
    // new place is not saved, so the leave timer parks the bar again.
    if (areaRight < x() + width()) {
        auto *slide = new QPropertyAnimation(this, "pos", this);
        slide->setDuration(SlideMs);
        slide->setEndValue(QPoint(areaRight - width(), y()));
        // The card over the picture travels with the bar.
        connect(slide, &QPropertyAnimation::valueChanged, this, [this] {
            if (m_tooltip->isVisible())
                slotStaffImgEnter();
        });
        // The animation deletes itself when it ends, so no pointer to it is kept.
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    QWidget::enterEvent(event);
}

void ZelkSuspendedToolbar::leaveEvent(QEvent *event)
{
    setStripPictures(false);
    // At most one leave timer runs, however often the cursor comes and goes.
    if (m_leaveTimer == 0 && isVisible())
        m_leaveTimer = startTimer(LeaveTickMs, Qt::CoarseTimer);
    QWidget::leaveEvent(event);
}

void ZelkSuspendedToolbar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The native window exists by the time of a show event, so windowHandle() can be passed on
    // here; the constructor would be too early.
    PlatformOwnedWindows::keepOnTop(windowHandle());
}

void ZelkSuspendedToolbar::hideEvent(QHideEvent *event)
{
    // The picture's leave signal is not relied on here, as the bar can be hidden with the cursor
    // still over it.
    m_tooltip->hide();
    QWidget::hideEvent(event);
}
