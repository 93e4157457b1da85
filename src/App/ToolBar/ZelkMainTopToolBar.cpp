#include "App/ToolBar/ZelkMainTopToolBar.h"

#include "Controls/ZelkLook.h"

#include "Platform/PlatformCodec.h"
#include "Platform/PlatformOwnedWindows.h"
#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkInstallFolders.h"
#include "Common/system/ZelkSettingsValues.h"
#include "App/ToolBar/ZelkToolBarFocusWidget.h"
#include "App/ToolBar/ZelkTopToolBarItemFrame.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <cstdlib>

namespace {

const QString ShowSettingKey = QStringLiteral("GeneralOptions/showTopToolbar");
const QString TrayIconResource = QStringLiteral(":/Resources/Zelk.ico");

struct ChannelItem
{
    QString caption;
    QString icon;
};

// Channel ids 1 to 5 and their items.
const ChannelItem &channelItem(int id)
{
    static const ChannelItem items[] = {
        {QStringLiteral("项目看板"), ZelkToolBarIcons::XiangM}, {QStringLiteral("任务"), ZelkToolBarIcons::RenWu},
        {QStringLiteral("工具"), ZelkToolBarIcons::GongJu},     {QStringLiteral("云文档"), ZelkToolBarIcons::YunWd},
        {QStringLiteral("服务"), ZelkToolBarIcons::FuWu},
    };
    return items[id - ZelkTopToolBarItemFrame::ProjectBoardItem];
}

bool isChannelId(int id)
{
    return id >= ZelkTopToolBarItemFrame::ProjectBoardItem && id <= ZelkTopToolBarItemFrame::ServiceItem;
}

QScreen *primaryScreen()
{
    return QGuiApplication::primaryScreen();
}

} // namespace

bool ZelkMainTopToolBar::isShownBySetting()
{
    return configIniValue(ShowSettingKey, QStringLiteral("true")) == QLatin1String("true");
}

ZelkMainTopToolBar::ZelkMainTopToolBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainToolBar"));
    m_slideAnimation = new QPropertyAnimation(this, "pos", this);
    m_width = primaryScreen() ? primaryScreen()->availableGeometry().width() : 0;

    // A tool window of the main window, kept in its place past the window
    // manager or, where the manager allows no such place, by it.
    setWindowFlags(PlatformOwnedWindows::ownedWindowFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    move(0, 0);
    setFixedSize(m_width, BarHeight);
    // The whole strip is drawn at alpha 100 of 255 over the desktop.
    setWindowOpacity(100.0 / 255);
    // Colours with alpha are written rgba(): Qt drops an rgb() with four values.
    setStyleSheet(QStringLiteral("ZelkMainTopToolBar {background-color:rgba(0,0,0, 80);}"
                                 "ZelkMainTopToolBar {border-bottom: 1px solid rgba(255, 255, 255, 50);}"));

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(HideDelayMs);
    connect(m_hideTimer, &QTimer::timeout, this, &ZelkMainTopToolBar::timerDoneHide);

    m_handle = new ZelkToolBarFocusWidget(this);
    const int screenWidth = primaryScreen() ? primaryScreen()->geometry().width() : m_width;
    m_handle->move(screenWidth / 2 - m_handle->width() / 2, 0);
    // Each has its owner from its first map on: a window manager stacks a
    // tool window by the owner it had when it was mapped.
    keepOwned();
    m_handle->show();
    m_handle->setVisible(isShownBySetting());
    qApp->setProperty("ZelkToolBarFocusWidgetWId", QVariant::fromValue(qulonglong(m_handle->winId())));

    connect(m_handle, &ZelkToolBarFocusWidget::sigShowMainToolBar, this, &ZelkMainTopToolBar::slotShowMainToolBar);
    connect(m_handle, &ZelkToolBarFocusWidget::sigHideMainToolBar, this, &ZelkMainTopToolBar::slotHideMainToolBar);
    connect(m_handle, &ZelkToolBarFocusWidget::sigChangeChannl, this, &ZelkMainTopToolBar::sigChangeChannl);
    connect(m_handle, &ZelkToolBarFocusWidget::sigSetIsToolBarStay, this, &ZelkMainTopToolBar::slotSetIsToolBarStay);

    buildItemRow();
    buildTrayIcon();

    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ZelkMainTopToolBar::slotDisplayChanged);
    if (primaryScreen())
        connect(primaryScreen(), &QScreen::geometryChanged, this, &ZelkMainTopToolBar::slotDisplayChanged);
}

ZelkMainTopToolBar::~ZelkMainTopToolBar()
{
    m_handle->close();
}

void ZelkMainTopToolBar::buildItemRow()
{
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(new ZelkTopToolBarItemFrame(ZelkTopToolBarItemFrame::UserItem, QString(QChar(0xFE40)),
                                                    ZelkTopToolBarItemFrame::iconFile(ZelkToolBarIcons::RenYuan),
                                                    this));

    QList<ZelkTopToolBarItemFrame *> channelItems;
    QSettings ini(ZelkInstallFolders::applicationDir() + QStringLiteral("/channel.ini"), QSettings::IniFormat);
    ini.setIniCodec(PlatformCodec::gbkCodec());
    for (const QString &group : ini.childGroups()) {
        const int id = ini.value(group + QStringLiteral("/id"), 0).toInt();
        if (!isChannelId(id))
            continue;
        auto *item = new ZelkTopToolBarItemFrame(id, channelItem(id).caption,
                                                 ZelkTopToolBarItemFrame::iconFile(channelItem(id).icon), this);
        connect(item, &ZelkTopToolBarItemFrame::sigChangeChannl, this, &ZelkMainTopToolBar::sigChangeChannl);
        connect(item, &ZelkTopToolBarItemFrame::sigSetIsToolBarStay, this, &ZelkMainTopToolBar::slotSetIsToolBarStay);
        connect(this, &ZelkMainTopToolBar::sigChangeChannelTipNum, item,
                &ZelkTopToolBarItemFrame::slotChangeChannelTipNum);
        m_layout->addWidget(item);
        channelItems << item;
    }
    // Selecting one channel item clears the others.
    for (ZelkTopToolBarItemFrame *first : channelItems) {
        for (ZelkTopToolBarItemFrame *second : channelItems) {
            if (first != second)
                connect(first, &ZelkTopToolBarItemFrame::sigSetFocus, second, &ZelkTopToolBarItemFrame::slotOtherFocus);
        }
    }

    m_layout->addStretch();
    auto *skinItem = new ZelkTopToolBarItemFrame(ZelkTopToolBarItemFrame::SkinItem, QStringLiteral("皮肤"),
                                                 ZelkTopToolBarItemFrame::iconFile(ZelkToolBarIcons::Skin), this);
    connect(skinItem, &ZelkTopToolBarItemFrame::sigChangeChannl, this, &ZelkMainTopToolBar::sigChangeChannl);
    m_layout->addWidget(skinItem);
    m_mainMenuItem = new ZelkTopToolBarItemFrame(ZelkTopToolBarItemFrame::MainMenuItem, QStringLiteral("主菜单"),
                                                 ZelkTopToolBarItemFrame::iconFile(ZelkToolBarIcons::SheZhi), this);
    m_layout->addWidget(m_mainMenuItem);
}

void ZelkMainTopToolBar::buildTrayIcon()
{
    // Built whether or not a tray runs now: a tray that starts later (a panel
    // that comes up late, or restarts) docks the visible icon then.
    m_trayIcon = new QSystemTrayIcon(QIcon(TrayIconResource), this);
    m_trayIcon->setVisible(true);
    m_trayMenu = new QMenu(this);
    QAction *quit = m_trayMenu->addAction(QIcon(ZelkTopToolBarItemFrame::iconFile(ZelkToolBarIcons::Exit)),
                                          QStringLiteral("退出(&Q)"));
    connect(quit, &QAction::triggered, this, &ZelkMainTopToolBar::sigNormalClose);
    m_trayMenu->addSeparator();
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->setToolTip(QStringLiteral("TorvanZelk"));
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &ZelkMainTopToolBar::onSystemTrayIconClicked);
}

bool ZelkMainTopToolBar::slidingTo(int y) const
{
    return m_slideAnimation->state() == QAbstractAnimation::Running && m_slideAnimation->endValue().toPoint().y() == y;
}

void ZelkMainTopToolBar::slideTo(int toY, int wholeSlideMs)
{
    // From where the bar is: a slide turned round takes it back at the
    // pace of a whole slide, not from the far end.
    const int fromY = frameGeometry().y();
    m_slideAnimation->stop();
    m_slideAnimation->setDuration(wholeSlideMs * std::abs(toY - fromY) / -SlidUpY);
    m_slideAnimation->setStartValue(QPoint(0, fromY));
    m_slideAnimation->setEndValue(QPoint(0, toY));
    m_slideAnimation->start();
}

void ZelkMainTopToolBar::slotShowMainToolBar()
{
    // Coming back before the hide is due keeps both shown: the cursor
    // went from the bar onto the handle or back.
    m_hideTimer->stop();
    show();
    m_handle->show();
    if (underMouse() || m_handle->underMouse())
        holdOnScreen(true);
    // Shown again on its way up, it turns round where it is.
    if (frameGeometry().y() == SlidUpY || slidingTo(SlidUpY))
        slideTo(0, SlideDownMs);
}

void ZelkMainTopToolBar::slotHideMainToolBar()
{
    if (!m_stay) {
        m_hideTimer->start();
        return;
    }
    // Left for the other one of the pair, or for good.
    const QPoint cursor = QCursor::pos();
    if (!frameGeometry().contains(cursor) && !m_handle->frameGeometry().contains(cursor))
        holdOnScreen(false);
}

void ZelkMainTopToolBar::timerDoneHide()
{
    hide();
    m_handle->hide();
    holdOnScreen(false);
    // Hidden on its way down, it turns round where it is.
    if ((frameGeometry().y() == 0 || slidingTo(0)) && !frameGeometry().contains(QCursor::pos()))
        slideTo(SlidUpY, SlideUpMs);
}

void ZelkMainTopToolBar::holdOnScreen(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    // The handle stays with the bar, its owner.
    PlatformOwnedWindows::holdOnScreen(windowHandle(), held);
}

void ZelkMainTopToolBar::slotSetIsToolBarStay(bool bIsStay)
{
    m_stay = bIsStay;
}

void ZelkMainTopToolBar::slotRightclicked()
{
    if (frameGeometry().y() == SlidUpY)
        return;
    QMenu menu(this);
    menu.setStyleSheet(ZelkLook::darkMenuStyleSheet());
    QAction *quit = menu.addAction(QStringLiteral("退出Zelk"));
    connect(quit, &QAction::triggered, this, &ZelkMainTopToolBar::sigNormalClose);
    menu.exec(QCursor::pos());
}

void ZelkMainTopToolBar::slotCurrentChannel(int id)
{
    // Only channel items take the selected look: the user, skin and menu
    // tiles have no picture for it.
    if (!isChannelId(id))
        return;
    for (int i = 0; i < m_layout->count(); ++i) {
        auto *item = qobject_cast<ZelkTopToolBarItemFrame *>(m_layout->itemAt(i)->widget());
        if (!item || item->id() != id)
            continue;
        emit item->sigSetFocus();
        item->showSelected();
        m_handle->selectZelkItem(false);
        return;
    }
}

void ZelkMainTopToolBar::slotChangeChannelTipNum(int id, int num)
{
    emit sigChangeChannelTipNum(id, num);
}

void ZelkMainTopToolBar::onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        m_handle->selectZelkItem(true);
}

void ZelkMainTopToolBar::slotDisplayChanged()
{
    QScreen *screen = primaryScreen();
    if (!screen)
        return;
    connect(screen, &QScreen::geometryChanged, this, &ZelkMainTopToolBar::slotDisplayChanged, Qt::UniqueConnection);
    m_width = screen->geometry().width();
    setFixedWidth(m_width);
    m_handle->move(m_width / 2 - m_handle->width() / 2, 0);
}

void ZelkMainTopToolBar::mousePressEvent(QMouseEvent *)
{
}

void ZelkMainTopToolBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!rect().contains(event->pos()))
        return;
    const QPoint cursor = event->globalPos();
    if (cursor.y() == 0 || cursor.y() == 1) {
        // The very top rows pass the click to the window below the bar.
        if (QWidget *window = QApplication::topLevelAt(cursor.x(), 2)) {
            window->raise();
            window->activateWindow();
        }
        return;
    }
    if (event->button() == Qt::RightButton)
        slotRightclicked();
}

void ZelkMainTopToolBar::mouseMoveEvent(QMouseEvent *event)
{
    slotShowMainToolBar();
    QWidget::mouseMoveEvent(event);
}

void ZelkMainTopToolBar::enterEvent(QEvent *event)
{
    slotShowMainToolBar();
    QWidget::enterEvent(event);
}

void ZelkMainTopToolBar::leaveEvent(QEvent *event)
{
    slotHideMainToolBar();
    QWidget::leaveEvent(event);
}

void ZelkMainTopToolBar::keepOwned()
{
    // Tool windows of the main window, with a window manager or without:
    // the bar directly over the main window, the handle over the bar, both
    // under any other program's window that comes above it and hidden with
    // it. A raise would put them over every window.
    createWinId();
    m_handle->createWinId();
    if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr) {
        owner->createWinId();
        PlatformOwnedWindows::keepAbove(windowHandle(), owner->windowHandle());
    }
    PlatformOwnedWindows::keepAbove(m_handle->windowHandle(), windowHandle());
}

void ZelkMainTopToolBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Native windows made again (new flags) have lost their owners.
    keepOwned();
}

void ZelkMainTopToolBar::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
