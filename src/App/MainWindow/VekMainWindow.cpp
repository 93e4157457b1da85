/*
 * Builds and runs the application's main window: a title band, a stack of channel pages and a task
 * band, held at the top left of the screen. The constructor makes the widgets, the message
 * receiver and the command handler; initChannelsAndServices, a separate call, loads the pages from
 * libraries and starts the timers, listeners and floating bar. Page changes by the task band or
 * the floating bar go through the page stack, whose change signal runs slotChannelChange. Page
 * index, record index and channel id are three different numbers, translated by the channel
 * manager's page map. The destructor stops the workers before it releases the libraries.
 */
#include "App/MainWindow/VekMainWindow.h"

#include "Controls/ZelkWindowPlacement.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformWindowVisibility.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekSignalSlotMessageListener.h"
#include "Common/http/ZelkProxySettings.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/pipe/VekNamedPipeListener.h"
#include "Interfaces/TvUserInfo.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekSSOIntf.h"
#include "Common/plugin/ZelkFileTransLibrary.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/system/VekWindowUtils.h"
#include "Common/system/ZelkProcessUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkSystemInfo.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "CommonFunc/VekMsgFrame.h"
#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "App/Service/CSink.h"
#include "App/Service/ZelkActiveVIPThread.h"
#include "App/Service/ZelkLoginAutoThread.h"
#include "App/Service/ZelkMervoThread.h"
#include "App/Service/ZelkTCPLoginThread.h"
#include "App/Settings/Options/VekTrainClassSettings.h"
#include "App/MainWindow/TvDeskWindow.h"
#include "App/Channels/VekChannelLauncher.h"
#include "App/Channels/VekChannelManager.h"
#include "App/Update/VekUpgradeForUpdateThread.h"
#include "App/Update/ZelkUpdaterLauncher.h"
#include "App/Settings/Skins/VekSkinBackground.h"
#include "App/MainWindow/VekSysTaskWidget.h"
#include "App/MainWindow/VekSysTitleWidget.h"
#include "Interfaces/VekWebViewWrapper.h"
#include "App/MainWindow/VekWindowCommands.h"
#include "App/Update/ZelkCommonFolder.h"
#include "App/MainMenu/ZelkMainWindowCommon.h"
#include "App/Shared/ZelkExitCodes.h"
#include "App/FloatingBar/ZelkSuspendedToolbar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibrary>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QNetworkProxy>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>


#include <algorithm>
#include <cstdlib>
#include <malloc.h>

// These properties are set on the message receiver, not on this widget. The constructor sets the
// three frame properties and, where native ids name display windows, the two display ones;
// StateProp is written by setVisible. A property added here also has to be cleared in the
// destructor.
const QString VekMainWindow::MainFrameProp = QStringLiteral("ZELK_MAIN_FRAME");
const QString VekMainWindow::SkinSyncProp = QStringLiteral("SKIN_SYNC_WITH_VEK");
const QString VekMainWindow::FrameProp = QStringLiteral("MAIN_FRAME");
const QString VekMainWindow::DisplayWindowProp = QStringLiteral("ZELK_MAIN_FRAME_DISPLAY_ID");
const QString VekMainWindow::DisplayProp = QStringLiteral("ZELK_MAIN_FRAME_DISPLAY");
const QString VekMainWindow::StateProp = QStringLiteral("ZELK_MAIN_FRAME_STATE");

namespace {

using CreateFrameFn = QWidget *(*)(QObject *parent);

// The shop site's lecturers page, which web channels open as the main
// site's; both are "config.ini" settings.
const QString ShopLecturersPageKey = QStringLiteral("shopLecturersPage");
const QString ShopLecturersPageDefault = QStringLiteral("http://127.0.0.1:18080/shop/lecturers");
const QString MainLecturersPageKey = QStringLiteral("mainLecturersPage");
const QString MainLecturersPageDefault = QStringLiteral("http://127.0.0.1:18080/lecturers");

// Shared by every window of the process, as the updater it watches is.
int s_silentTicks = 0;

// The environment value counts only if it parses as a whole number above zero: "250" gives 250 ms,
// while "0", "-5" or "abc" gives 1000. UpdaterSilentTicks counts these ticks, so a shorter tick
// also shortens the silence an updater is allowed.
int watchdogTickMs()
{
    bool ok = false;
    const int overridden = qEnvironmentVariableIntValue("ZELK_APP_WATCHDOG_TICK_MS", &ok);
    return ok && overridden > 0 ? overridden : 1000;
}

// Gives memory the allocator holds but no longer uses back to the system,
// as the working-set trim does.
void trimWorkingSet()
{
    malloc_trim(0);
}

// Returns null both when the library does not load and when it exports no createFrame, so callers
// need one test only. The QLibrary object is local, but its destructor does not unload the
// library, and the code of the created page stays mapped after the return.
QWidget *loadPageLibrary(const QString &windowsPath, QObject *parent)
{
    QLibrary library(PlatformNames::nativePath(windowsPath));
    if (!library.load()) {
        qDebug().noquote() << library.errorString() << "0000000000";
        return nullptr;
    }
    // Nothing checks the cast: a page library must export createFrame under this plain name and
    // with exactly the signature of CreateFrameFn.
    auto create = reinterpret_cast<CreateFrameFn>(library.resolve("createFrame"));
    return create ? create(parent) : nullptr;
}

// The port a URL reaches: its own, else its scheme's (http://h and
// http://h:80 are one site).
int effectivePort(const QUrl &url)
{
    // A port written in the URL wins over the scheme's own. Schemes other than http and https give
    // -1 when no port is written, so two such addresses compare equal here; isCloudSiteUrl has
    // compared the schemes before it asks.
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

// Whether the sign-on ticket may be added to this address: only for the
// cloud site itself or a host below it, over the same scheme and port
// (another port of the host may be anybody's listener).
bool isCloudSiteUrl(const QUrl &url)
{
    // fromUserInput also accepts a setting written without a scheme and supplies one, which the
    // scheme comparison below depends on.
    const QUrl cloud = QUrl::fromUserInput(cloudWebsiteUrl());
    const QString cloudHost = cloud.host().toLower();
    const QString host = url.host().toLower();
    if (cloudHost.isEmpty() || host.isEmpty())
        return false;
    if (url.scheme().compare(cloud.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    if (effectivePort(url) != effectivePort(cloud))
        return false;
    // The added dot ends the match at a label boundary: with the cloud host "c.x", the host
    // "a.c.x" matches and "ac.x" does not.
    return host == cloudHost || host.endsWith(QLatin1Char('.') + cloudHost);
}

} // namespace

VekMainWindow::VekMainWindow(QWidget *parent) : QWidget(parent)
{
    // The owner keeps the window off the taskbar, like a tool window's child.
    m_ownerWindow = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    m_ownerWindow->setGeometry(-100, -100, 1, 1);
    // This replaces the parent passed in and resets the window flags, which makes this widget a
    // plain child of the one-pixel owner. It stays so until buildUI sets Qt::Window again, so
    // buildUI has to come later.
    setParent(m_ownerWindow);
    ZelkWindowPlacement::setMainWindow(this);

    // The login object's sign-in signal carries it across threads.
    qRegisterMetaType<TvUserInfo>("TvUserInfo");

    for (std::unique_ptr<CSink> &sink : m_platformSinks)
        sink = std::make_unique<CSink>();

    VekChannelManager::instance()->loadChannels();
    VekMessageCenter::createInstance();
    buildUI();
    enableDebugPrivilege();
    m_commands = new VekWindowCommands(this);
    m_messageWindow = new PlatformMessageReceiver(this);
    // The sender gets only the number back: it stays 0 unless the command handler writes it, and
    // the handler's true or false is dropped. m_commands is created first because nativeMessage
    // uses it without a null test.
    m_messageWindow->setHandler([this](const PlatformWindowMessage &message) {
        qint64 result = 0;
        nativeMessage(message, &result);
        return result;
    });
    // Before the window can be found: a second start asks the display, not
    // this process, whether the window is on the screen.
    if (PlatformWindowVisibility::nativeIdsNameDisplayWindows()) {
        m_messageWindow->setProp(DisplayWindowProp, quint64(winId()));
        m_messageWindow->setTextProp(DisplayProp, QString::fromLocal8Bit(PlatformWindowVisibility::displayName()));
    }
    // Each of the three properties carries the receiver's handle, not this window's, so whoever
    // reads one gets the handle that messages are to be sent to.
    for (const QString &prop : {MainFrameProp, SkinSyncProp, FrameProp})
        m_messageWindow->setProp(prop, m_messageWindow->handle());

    // The training lists are read now, not when the options dialog opens.
    preloadRegionDictionary();

    QNetworkProxy proxy;
    if (fillNetworkProxy(proxy))
        QNetworkProxy::setApplicationProxy(proxy);

    setMouseTracking(true);

    // The width and height in this record are the ones buildUI took from the screen, so the record
    // has to follow buildUI.
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("软件启动成功"), QStringLiteral("主程序"),
                                          QStringLiteral("操作系统:") + osProductName() + QStringLiteral("|分辨率:")
                                              + QStringLiteral("X=%1;Y=%2").arg(m_fullWidth).arg(m_fullHeight));

    QString shared = PlatformPaths::resolveIgnoringCase(PlatformPaths::applicationDir()
                                                        + QStringLiteral("/../bin/ZelkCommonFunc.dll"));
    shared = PlatformNames::nativePath(shared);
    if (QFileInfo::exists(shared))
        copyFileToCommonDir(shared, QStringLiteral("ZelkCommonFunc.dll"));
    else
        qDebug() << "the ZelkCommonFunc.dll module files is not found";

    watchDisplayChanges();
}

// initChannelsAndServices may never have run, so the floating bar and the bus listener are tested
// for null. The order matters: first the bar, then the workers, then the login and file-transfer
// libraries those use, and the message centre only after this window's listener has left it.
VekMainWindow::~VekMainWindow()
{
    // The floating bar goes first: its place is kept, and its readiness
    // poll must not bind the file-transfer library again once released.
    if (m_floatingBar) {
        m_floatingBar->savePosition();
        m_floatingBar->close();
        delete m_floatingBar;
        m_floatingBar = nullptr;
        qApp->setProperty("ZelkSuspendedToolbarWId", QVariant());
    }
    // No worker may use the login or file-transfer library once released.
    stopServiceWorkers();
    for (const QString &prop : {MainFrameProp, SkinSyncProp, FrameProp, DisplayWindowProp, StateProp})
        m_messageWindow->removeProp(prop);
    m_messageWindow->setTextProp(DisplayProp, QString());
    for (std::unique_ptr<CSink> &sink : m_platformSinks)
        sink->close();
    for (std::unique_ptr<CSink> &sink : m_platformSinks)
        sink.reset();
    VekLoginLibrary::release();
    ZelkFileTransLibrary::release();
    if (m_busListener) {
        VekMessageCenter::unregisterListener(m_busListener);
        delete m_busListener;
        m_busListener = nullptr;
    }
    VekMessageCenter::destroyInstance();
    ZelkMainWindowCommon::destroyInstance();
    // The owner is this window's parent; it goes once this window is gone.
    m_ownerWindow->deleteLater();
}

// A missing file leaves the background already loaded in place, so a skin change without a picture
// keeps the old one. With no picture loaded at all, paintEvent draws just the frame line.
void VekMainWindow::loadBackground(const QString &testText)
{
    const QString path = currentSkinBackground(testText);
    qDebug() << "skin file =" << path;
    if (QFileInfo::exists(path))
        m_background.load(path);
}

// The size is the primary screen's work area at this moment, or 1024 by 768 without a screen, and
// it is fixed; slotWMDisplayChange has to set it again when the screen changes. The other methods
// use m_title, m_pages and m_taskBar mostly without null tests, so this runs early in the
// constructor.
void VekMainWindow::buildUI()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    m_fullWidth = area.width();
    m_fullHeight = area.height();
    setFixedSize(m_fullWidth, m_fullHeight);
    // Qt::Window is what makes this a top-level window again after setParent. Without it the
    // window would be drawn inside the one-pixel owner and clipped to it.
    Qt::WindowFlags flags = windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint;
    flags ^= Qt::WindowSystemMenuHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    loadBackground(QStringLiteral("desk_"));

    m_title = new VekSysTitleWidget(QStringLiteral("5.0"), this);
    m_pages = new QStackedWidget(this);
    m_taskBar = new VekSysTaskWidget(QStringLiteral("4.0"), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addWidget(m_pages);
    layout->addWidget(m_taskBar);

    // Both slots answer the same signal and run in the order they are connected: first minimized,
    // then hidden. The window therefore keeps its minimized state while hidden, which is why
    // showMainForm checks isMinimized before it shows the window.
    connect(m_title, &VekSysTitleWidget::signalMinimizeMainForm, this, &VekMainWindow::slotShowMinimized);
    connect(m_title, &VekSysTitleWidget::signalMinimizeMainForm, this, &QWidget::hide);
    // The title band's close signal ends in slotclose and does not go through closeEvent, so the
    // two ways of leaving have to be kept in step by hand.
    connect(m_title, &VekSysTitleWidget::signalCloseMainForm, this, &VekMainWindow::slotHide);
    connect(m_title, &VekSysTitleWidget::sigSkinChanged, this, &VekMainWindow::slotSkinChanged);
    connect(m_title, &VekSysTitleWidget::sigHomePangeUserIconHadChange, this,
            &VekMainWindow::slotChangeHomePageUserIcon);
}

// The screens known now are watched at once and later ones as they are added. A removed screen
// needs no disconnecting, since Qt drops its connections with the object; its removal just starts
// the timer.
void VekMainWindow::watchDisplayChanges()
{
    // A changed screen arrives once per property; one later call answers all.
    auto *pending = new QTimer(this);
    pending->setSingleShot(true);
    pending->setInterval(1);
    connect(pending, &QTimer::timeout, this, &VekMainWindow::slotWMDisplayChange);
    auto watch = [this, pending](QScreen *screen) {
        // The empty qOverload picks the start without an argument, so the new rectangle is dropped
        // and slotWMDisplayChange reads the sizes afresh. Each further signal restarts the 1 ms
        // wait, so the slot runs once after a burst.
        connect(screen, &QScreen::geometryChanged, pending, qOverload<>(&QTimer::start));
        connect(screen, &QScreen::availableGeometryChanged, pending, qOverload<>(&QTimer::start));
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, pending](QScreen *screen) {
        watch(screen);
        pending->start();
    });
    connect(qApp, &QGuiApplication::screenRemoved, pending, qOverload<>(&QTimer::start));
}

// Must run once, after the constructor. The pages come first, because the floating bar and the
// listeners lead to slots that look channels up in the page map filled there.
void VekMainWindow::initChannelsAndServices()
{
    buildChannels();

    // Created here but not started: slotMessage starts it when an updater reports in. It must
    // exist before the bus listener is registered, since slotMessage uses it without a null test.
    m_updaterWatchdog = new QTimer(this);
    m_updaterWatchdog->setObjectName(QStringLiteral("updaterWatchdog"));
    m_updaterWatchdog->setInterval(watchdogTickMs());
    connect(m_updaterWatchdog, &QTimer::timeout, this, &VekMainWindow::onWatchdogTick);

    QTimer::singleShot(2000, this, &VekMainWindow::slotDecreaseMemory);
    startServiceTimers();
    startUpdaterUpkeepTimer();
    startChannelCheckTimer();

    // The queued connection makes slotRecieveMsg run from this window's event loop, whatever
    // thread the listener emits in. If the pipe cannot be opened the program logs a warning and
    // goes on without it.
    m_pipeListener = new VekNamedPipeListener(this);
    connect(m_pipeListener, &VekNamedPipeListener::signalRecieveMsg, this, &VekMainWindow::slotRecieveMsg,
            Qt::QueuedConnection);
    if (!m_pipeListener->startListen(ZelkPipeName))
        qWarning().noquote() << "cannot listen on" << ZelkPipeName;

    m_busListener = new VekSignalSlotMessageListener(this);
    connect(m_busListener, &VekSignalSlotMessageListener::sigSendMessage, this, &VekMainWindow::slotMessage);
    // Filled before the listener is registered. An id that slotMessage is to handle has to be in
    // this list too; BusTest is listed but falls into the default branch there.
    m_busListener->messageIDList() << UpdaterStarted << UpdaterProgress << UpdaterEnded << BusTest;
    VekMessageCenter::registerListener(m_busListener);

    createFloatingBar();
}

// The bar is built even when the setting hides it, because slotChangeChannl can show it later with
// -2. Just the exact text "true" shows it at start; "1" or "True" does not.
void VekMainWindow::createFloatingBar()
{
    // It has no parent, so it is a window of its own and nothing deletes it automatically; the
    // destructor does.
    m_floatingBar = new ZelkSuspendedToolbar;
    connect(m_title, &VekSysTitleWidget::sigLOGODownloadFinished, m_floatingBar,
            &ZelkSuspendedToolbar::slotChangeUserFace);
    connect(m_floatingBar, &ZelkSuspendedToolbar::sigCurrentChangedId, this, &VekMainWindow::slotChangeChannl);
    connect(this, &VekMainWindow::sigChangeChannelTipNum, m_floatingBar, &ZelkSuspendedToolbar::slotChangeItemTipNum);
    m_floatingBar->move(m_floatingBar->initialPosition());
    if (configIniValue(ShowFloatingBarKey, QStringLiteral("true")) == QLatin1String("true"))
        m_floatingBar->showNormal();
    // winId creates the native window even if the bar was not shown, so the property holds a
    // usable id from here on. The destructor empties it together with the bar.
    qApp->setProperty("ZelkSuspendedToolbarWId", QVariant::fromValue(qulonglong(m_floatingBar->winId())));
}

void VekMainWindow::hideFloatingBar()
{
    if (m_floatingBar)
        m_floatingBar->hide();
}

const QString VekMainWindow::ShowFloatingBarKey = QStringLiteral("GeneralOptions/showSuspendToolbar");
const QString VekMainWindow::ServiceCheckIntervalKey = QStringLiteral("Timers/ServiceCheckMs");
const QString VekMainWindow::ChannelCheckDelayKey = QStringLiteral("Channel/CheckDelaySeconds");
const QString VekMainWindow::UpkeepFirstDelayKey = QStringLiteral("Timers/UpdaterUpkeepFirstMs");
const QString VekMainWindow::UpkeepIntervalKey = QStringLiteral("Timers/UpdaterUpkeepMs");

// The three timers share one interval but differ in how they repeat: the TCP check ticks on, the
// login check waits for its worker's outcome, and the membership chain runs once. A setting of 0,
// below 0 or not a number falls back to 5000 ms.
void VekMainWindow::startServiceTimers()
{
    int interval = configIniValue(ServiceCheckIntervalKey, 5000).toInt();
    if (interval <= 0)
        interval = 5000;

    m_tcpCheckTimer = new QTimer(this);
    m_tcpCheckTimer->setInterval(interval);
    // This timer keeps ticking, and a tick that finds the worker busy is skipped. At 5000 ms, a
    // check begun at 5 s that takes 12 s makes the ticks at 10 s and 15 s do nothing, and the next
    // check starts at 20 s.
    connect(m_tcpCheckTimer, &QTimer::timeout, this, [] {
        if (!ZelkTCPLoginThread::instance()->isRunning())
            ZelkTCPLoginThread::instance()->start();
    });
    // Queued, because the slot opens a message box and must run in the window's thread, not in the
    // worker's.
    connect(ZelkTCPLoginThread::instance(), &ZelkTCPLoginThread::sigCheckedKickOut, this, &VekMainWindow::slotTCPKickout,
            Qt::QueuedConnection);
    m_tcpCheckTimer->start();

    m_loginCheckTimer = new QTimer(this);
    m_loginCheckTimer->setInterval(interval);
    // The timer stops itself and is started again by sigChecked, so the pause counts from the end
    // of a check: with 5000 ms and a check of 2 s, checks begin 7 s apart. A run that emitted no
    // sigChecked would end the series.
    connect(m_loginCheckTimer, &QTimer::timeout, this, [this, interval] {
        m_loginCheckTimer->stop();
        m_loginCheckTimer->setInterval(interval);
        ZelkLoginAutoThread::instance()->start();
    });
    connect(ZelkLoginAutoThread::instance(), &ZelkLoginAutoThread::sigChecked, m_loginCheckTimer,
            QOverload<>::of(&QTimer::start), Qt::QueuedConnection);
    m_loginCheckTimer->start();

    // The membership chain runs once: the first step, then the sign-on,
    // whose end is announced on the bus.
    m_membershipTimer = new QTimer(this);
    m_membershipTimer->setInterval(interval);
    // Stopped before the worker starts, so a slow first step is not started a second time. Each
    // later step starts from the sigChecked of the one before, in this window's thread because of
    // the context object.
    connect(m_membershipTimer, &QTimer::timeout, this, [this] {
        m_membershipTimer->stop();
        ZelkActiveVIPThread::instance()->start();
    });
    connect(ZelkActiveVIPThread::instance(), &ZelkActiveVIPThread::sigChecked, this,
            [] { ZelkMervoThread::instance()->start(); }, Qt::QueuedConnection);
    connect(ZelkMervoThread::instance(), &ZelkMervoThread::sigChecked, this,
            [] { VekMessageCenter::sendMessage(OnlineServiceSignedOn, QString()); }, Qt::QueuedConnection);
    m_membershipTimer->start();
}

// There are two waits: the first after startup (60000 ms by default), the second between runs
// (7200000 ms, two hours). The second counts from the end of a run, because sigChecked starts the
// timer again. Values of 0 or less fall back to the defaults.
void VekMainWindow::startUpdaterUpkeepTimer()
{
    const int first = configIniValue(UpkeepFirstDelayKey, 60000).toInt();
    const int interval = configIniValue(UpkeepIntervalKey, 7200000).toInt();
    m_updateTimer = new QTimer(this);
    m_updateTimer->setObjectName(QStringLiteral("updateTimer"));
    m_updateTimer->setInterval(first > 0 ? first : 60000);
    connect(m_updateTimer, &QTimer::timeout, this, [this, interval] {
        m_updateTimer->stop();
        m_updateTimer->setInterval(interval > 0 ? interval : 7200000);
        // If the upkeep is already running this tick starts nothing, and the timer stays stopped
        // until that run reports sigChecked.
        if (!VekUpgradeForUpdateThread::instance()->isRunning())
            VekUpgradeForUpdateThread::instance()->start();
    });
    // Re-armed only once the upkeep has an outcome.
    connect(VekUpgradeForUpdateThread::instance(), &VekUpgradeForUpdateThread::sigChecked, m_updateTimer,
            QOverload<>::of(&QTimer::start), Qt::QueuedConnection);
    m_updateTimer->start();
}

// A negative setting turns the check off and leaves m_channelCheckTimer unmade. Zero, or text that
// is no number, starts the check as soon as the event loop runs; 60 gives 60000 ms.
void VekMainWindow::startChannelCheckTimer()
{
    const int seconds = configIniValue(ChannelCheckDelayKey, 60).toInt();
    if (seconds < 0)
        return;
    m_channelCheckTimer = new QTimer(this);
    m_channelCheckTimer->setObjectName(QStringLiteral("channelCheckTimer"));
    m_channelCheckTimer->setSingleShot(true);
    m_channelCheckTimer->setInterval(seconds * 1000);
    connect(m_channelCheckTimer, &QTimer::timeout, this, [] { VekChannelManager::instance()->startChannelUpdates(); });
    m_channelCheckTimer->start();
}

// Covers each worker that the service, upkeep and channel-check timers can start. A new worker has
// to be added here, or it could still be using the login or file-transfer library when the
// destructor releases them.
void VekMainWindow::stopServiceWorkers()
{
    VekChannelManager::instance()->stopChannelUpdates();
    VekUpgradeForUpdateThread::instance()->stopThread();
    ZelkTCPLoginThread::instance()->stopThread();
    ZelkLoginAutoThread::instance()->stopThread();
    ZelkActiveVIPThread::instance()->stopThread();
    ZelkMervoThread::instance()->stopThread();
}

// Goes through the channel list once, builds a page for each record that can have one, connects it
// and enters it in the page map. A record that fails is skipped, so one broken library does not
// keep the other channels from showing.
void VekMainWindow::buildChannels()
{
    const QString appDir = PlatformPaths::applicationDir();
    // Libraries the pages rely on; kept loaded, a failure is no matter.
    for (const char *path : {"/../../Channels/ZelkToolsPage/ZelkToolsPage.dll",
                             "/../../Channels/ZelkWebDocPage/ZelkWebDocPage.dll"}) {
        QLibrary helper(PlatformNames::nativePath(appDir + QLatin1String(path)));
        helper.load();
    }

    VekChannels *channels = VekChannelManager::instance()->channels();
    // The pages really built replace the list's numbering.
    VekChannelPageMap &pageMap = channels->pages();
    // Skipped records make the numberings drift apart: with a native page at record 0, a program
    // at record 1 and a web page at record 2, stack page 0 is record 0 and page 1 is record 2. Use
    // the map to convert and never take one index for the other.
    pageMap.clear();
    for (int i = 0; i < channels->count(); ++i) {
        const VekChannelRecord &record = channels->at(i);
        if (record.type == VekChannelRecord::Program || record.type == VekChannelRecord::SoftwareManager)
            continue;
        QString library = record.path;
        QUrl address;
        if (record.type == VekChannelRecord::WebPage) {
            // A page that may not load its address is not built.
            address = VekChannelLauncher::webAddressOf(record);
            if (address.isEmpty())
                continue;
            // Web channels share this one library; the record's own path is not used for them,
            // just its address.
            library = appDir + QStringLiteral("/VekWebChannelDll.dll");
        }
        if (library.isEmpty())
            continue; // a refused entry names no library
        QWidget *page = loadPageLibrary(library, this);
        if (!page)
            continue;

        if (record.type == VekChannelRecord::NativePage) {
            // Added to the stack before its class is checked. A page that is no VekMsgFrame is
            // therefore still shown and mapped, but it gets no connections, and msgFrameAt returns
            // null for it.
            pageMap.setPage(m_pages->addWidget(page), i, record.id);
            auto *frame = qobject_cast<VekMsgFrame *>(page);
            if (!frame) {
                qWarning().noquote() << "channel" << record.name << "built a page that is no VekMsgFrame";
                continue;
            }
            frame->setChannelId(record.id);
            connect(frame, &VekMsgFrame::sigLogin, m_title, &VekSysTitleWidget::slotHPLogin);
            connect(frame, &VekMsgFrame::postMsg, this, &VekMainWindow::slotOnChannelMsg);
            // Direct, so the slot has finished when the page's emit returns. A page that sends
            // "IsLogin" can read the registry value at once; a queued connection would leave it
            // reading the old one.
            connect(frame, &VekMsgFrame::sendMsg, this, &VekMainWindow::slotOnChannelBlockMsg, Qt::DirectConnection);
            connect(m_title, &VekSysTitleWidget::sigChangeSkin, frame, &VekMsgFrame::slotChangeSkin);
            connect(frame, &VekMsgFrame::sigChangeChannelTipNum, m_taskBar, &VekSysTaskWidget::slotChangeChannelTipNum);
            connect(frame, &VekMsgFrame::sigChangeChannelTipNum, this, &VekMainWindow::sigChangeChannelTipNum);
        } else if (record.type == VekChannelRecord::WebPage) {
            // inherits compares class names, so it also works when the library carries its own
            // copy of the class. The cast below then relies on both sides being built with the
            // same VekWebViewWrapper declaration.
            if (!page->inherits("VekWebViewWrapper")) {
                qWarning().noquote() << "the web-channel library built a page that is no VekWebViewWrapper";
                delete page;
                continue;
            }
            // The page's class is the library's: connect by name.
            connect(page, SIGNAL(onQureyLinkType(QUrl &, int &)), this, SLOT(slotOnQueryLinkType(QUrl &, int &)),
                    Qt::DirectConnection);
            auto *web = static_cast<VekWebViewWrapper *>(page);
            web->setLinkDelegation(true);
            pageMap.setPage(m_pages->addWidget(page), i, record.id);
            web->loadUrl(address.toString(QUrl::FullyEncoded), QMap<QString, QString>());
        } else {
            delete page; // the library stays loaded; these types have no page
        }
    }

    // The saved "Channel" is not used to restore a channel: the first page shows.
    if (m_pages->count() > 0)
        m_pages->setCurrentIndex(0);
    m_taskBar->selectPageButton(0);
    // With no pages at all the map has no record for page 0, and qMax turns the negative answer
    // into the first button.
    m_taskBar->showButtonSelected(qMax(0, pageMap.recordOfPage(0)));
    // Connected only now, because the first addWidget and the setCurrentIndex above change the
    // current page and would run slotChannelChange on a half-built list. For the first page
    // showFirstChannel makes that call instead.
    connect(m_pages, &QStackedWidget::currentChanged, this, &VekMainWindow::slotChannelChange);
    connect(m_taskBar, &VekSysTaskWidget::signalChangeToPage, m_pages, &QStackedWidget::setCurrentIndex);
    connect(m_taskBar, &VekSysTaskWidget::signalChangeToPageNew, this, &VekMainWindow::slotChannelChangeNew);

    // Sent once the pages exist. A missing login library, or a state other than online and
    // offline, announces nothing.
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf()) {
        const int state = login->loginState();
        if (state == VekLoginIntf::Online)
            VekMessageCenter::sendMessage(SignedInOnline, QString());
        else if (state == VekLoginIntf::Offline)
            VekMessageCenter::sendMessage(SignedInOffline, QString());
    }
}

void VekMainWindow::showFirstChannel()
{
    if (m_pages->count() > 0)
        slotChannelChange(0);
}

// Null for a position outside the stack as well as for a page of another class, so callers have to
// test the result.
VekMsgFrame *VekMainWindow::msgFrameAt(int position) const
{
    return qobject_cast<VekMsgFrame *>(m_pages->widget(position));
}

QHash<int, int> VekMainWindow::pageToChannel() const
{
    return VekChannelManager::instance()->channels()->pages().pageToRecord();
}

// An unknown name gives null, but a known channel without a page, such as a program, gives the
// first page. Callers that send text to the result may thus reach a page other than the one named.
QWidget *VekMainWindow::pageByChannelName(const QString &name) const
{
    const VekChannels *channels = VekChannelManager::instance()->channels();
    const int record = channels->indexOfName(name);
    if (record < 0)
        return nullptr;
    const int position = channels->pages().pageOfRecord(record);
    return m_pages->widget(position < 0 ? 0 : position);
}

QWidget *VekMainWindow::currentPage() const
{
    return m_pages ? m_pages->currentWidget() : nullptr;
}

QWidget *VekMainWindow::startPage() const
{
    return pageByChannelName(QStringLiteral("开始工作"));
}

// Runs on each change of the stack's current page, and index is a page index. It announces the
// channel id, tells the page it is shown, saves the id and reports how long the previous channel
// was up. The report uses the old m_shownChannelIndex, so the two members are updated last.
void VekMainWindow::slotChannelChange(int index)
{
    const VekChannels *channels = VekChannelManager::instance()->channels();
    if (const std::optional<int> id = channels->pages().idOfPage(index))
        emit sigCurrentChannel(*id);
    trimWorkingSet();
    if (channels->count() == 0)
        return;
    // A page the map does not know counts as the first record.
    const int recordIndex = qMax(0, channels->pages().recordOfPage(index));
    if (recordIndex < 0 || recordIndex >= channels->count())
        return;
    const VekChannelRecord record = channels->at(recordIndex);

    static const QStringList namedPages = {QStringLiteral("任务"), QStringLiteral("项目看板"), QStringLiteral("工具"),
                                           QStringLiteral("服务"), QStringLiteral("云文档")};
    if (namedPages.contains(record.name)) {
        if (VekMsgFrame *page = msgFrameAt(index))
            page->onMsg(record.name);
        update();
    }
    // This test is separate from the one by name, so a page whose record passes both gets two
    // messages: first its name, then "TOOLS|3".
    if (record.id == 3) {
        if (VekMsgFrame *page = msgFrameAt(index))
            page->onMsg(QStringLiteral("TOOLS|%1").arg(record.id));
    }
    PlatformRegistry::setValue(ZelkRegPaths::Root, QStringLiteral("Channel"), record.id);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Zero means no channel has been shown yet, so the first call reports nothing. Both divisions
    // drop the remainder: 150000 ms becomes 150 s and then 2 minutes, and anything under a minute
    // is reported as 0.
    if (m_channelShownSince != 0) {
        const qint64 minutes = (now - m_channelShownSince) / 1000 / 60;
        const QString shownName = m_shownChannelIndex < channels->count() ? channels->at(m_shownChannelIndex).name
                                                                          : QString();
        VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("频道显示时长"), QString::number(minutes),
                                                 shownName + QStringLiteral("(分钟)"));
    }
    m_shownChannelIndex = recordIndex;
    m_channelShownSince = now;
}

// The argument is a code or a channel id: -1 opens the skin manager, 0 shows the window on its
// current channel, -2 swaps the window for the floating bar, and other values are looked up as
// ids. An id without a page changes nothing, and the bar stays.
void VekMainWindow::slotChangeChannl(int nIndex)
{
    if (nIndex == -1) {
        showMainForm();
        m_title->slotShowSkinManager();
        hideFloatingBar();
        return;
    }
    if (nIndex == 0) {
        showOnCurrentChannel();
        return;
    }
    if (nIndex == -2) {
        if (m_floatingBar)
            m_floatingBar->show();
        hide();
        return;
    }
    // A channel id: its first page; no page, no switch.
    const VekChannelPageMap &pages = VekChannelManager::instance()->channels()->pages();
    const int page = pages.pageOfId(nIndex);
    if (page < 0 || page >= m_pages->count())
        return;
    // The page shown already changes nothing that would announce it.
    if (page == m_pages->currentIndex())
        emit sigCurrentChannel(nIndex);
    // When the page differs, this emits currentChanged, and slotChannelChange announces the id.
    // The task band does not follow the stack by itself, so the next call tells it, with the
    // record index and not the page index.
    m_pages->setCurrentIndex(page);
    m_taskBar->showSwitchedChannel(pages.recordOfPage(page));
    showNormal();
    raise();
    activateWindow();
    hideFloatingBar();
}

void VekMainWindow::showOnCurrentChannel()
{
    const VekChannelPageMap &pages = VekChannelManager::instance()->channels()->pages();
    if (const std::optional<int> id = pages.idOfPage(m_pages->currentIndex()))
        emit sigCurrentChannel(*id);
    showNormal();
    raise();
    activateWindow();
    hideFloatingBar();
}

void VekMainWindow::postToWindow(const PlatformWindowMessage &message)
{
    m_messageWindow->post(message);
}

void VekMainWindow::setSoftManagerTipNumber(int number)
{
    m_title->setSoftManagerTipNumber(number);
}

void VekMainWindow::showOptionsPage(int page)
{
    m_title->showOptionsPage(page);
}

void VekMainWindow::showSkinManager()
{
    m_title->slotShowSkinManager();
}

void VekMainWindow::clickChannel(int index)
{
    m_title->slotOnChannelClicked(index);
}

// Unlike showOnCurrentChannel, this announces no channel and leaves the floating bar alone;
// slotChangeChannl hides the bar itself after calling it.
void VekMainWindow::showMainForm()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

// The argument is a channel id, and just 3 is acted on. One id can have several pages, and each of
// them that is a VekMsgFrame gets "TOOLSNEW|3".
void VekMainWindow::slotChannelChangeNew(int chanel)
{
    if (chanel != 3)
        return;
    for (int position : VekChannelManager::instance()->channels()->pages().pagesOfId(chanel)) {
        if (VekMsgFrame *page = msgFrameAt(position))
            page->onMsg(QStringLiteral("TOOLSNEW|%1").arg(3));
    }
}

// Splits at the last "_Channel=" and then at the first semicolon: "x_Channel=A;b;c" gives the name
// "A" and the rest "b;c". Without a semicolon the rest is the name itself, so page A receives "A".
// A text without the marker goes to the title band whole.
void VekMainWindow::slotOnChannelMsg(QString msg)
{
    const QString marker = QStringLiteral("_Channel=");
    const int at = msg.lastIndexOf(marker);
    if (at < 0) {
        m_title->slotUserOperate(msg);
        return;
    }
    const QString tail = msg.mid(at + marker.size());
    const int semicolon = tail.indexOf(QLatin1Char(';'));
    const QString name = semicolon < 0 ? tail : tail.left(semicolon);
    const QString rest = semicolon < 0 ? tail : tail.mid(semicolon + 1);
    const VekChannels *channels = VekChannelManager::instance()->channels();
    const int recordIndex = channels->indexOfName(name);
    int position = channels->pages().pageOfRecord(recordIndex);
    if (recordIndex < 0 || position < 0)
        position = 0;
    // With position set to 0 for a channel without a page, this returns only when the stack is too
    // short, for example empty. The click below takes the record index, the same numbering
    // clickChannel uses.
    if (position >= m_pages->count())
        return;
    raise();
    // A rest containing this text is handed to the page without switching to its channel.
    if (!rest.contains(QLatin1String("OpenApp|TvServiceAuthority")))
        m_title->slotOnChannelClicked(recordIndex);
    if (!rest.isEmpty()) {
        if (auto *page = qobject_cast<VekMsgFrame *>(pageByChannelName(name)))
            page->onMsg(rest);
    }
}

// Runs inside the page's emit, so the page waits until it returns. "IsLogin" is answered through
// the registry, with 0 when there is no login library; the login requests pass on the whole text,
// and other texts are ignored.
void VekMainWindow::slotOnChannelBlockMsg(QString msg)
{
    if (msg == QLatin1String("Login")) {
        m_title->slotShowLoginForm(msg);
    } else if (msg == QLatin1String("IsLogin")) {
        VekLoginIntf *login = VekLoginLibrary::loginIntf();
        PlatformRegistry::setValue(ZelkRegPaths::Root, QStringLiteral("IsLogin"), login ? login->loginState() : 0);
    } else if (msg.contains(QLatin1String("relog-"))) {
        m_title->slotShowLoginForm(msg);
    }
}

// The pages answer through two application properties: each is set afresh, the page's onMsg may
// change it, and it is read straight after, so a page has to answer before onMsg returns. The
// remaining pages are asked even after a refusal, to gather their reasons. Callers read the final
// answer from "isCanQuit".
void VekMainWindow::slotIsCanQuitExe()
{
    bool canQuit = true;
    QString message;
    for (int i = 0; i < m_pages->count(); ++i) {
        qApp->setProperty("isCanQuit", true);
        // A reason left by an earlier page is not this page's.
        qApp->setProperty("isCanQuitMessage", QString());
        if (VekMsgFrame *page = msgFrameAt(i))
            page->onMsg(QStringLiteral("isCanQuit"));
        if (!qApp->property("isCanQuit").toBool()) {
            canQuit = false;
            const QString reason = qApp->property("isCanQuitMessage").toString();
            if (!reason.isEmpty())
                message += reason + QLatin1Char('\n');
        }
    }
    qApp->setProperty("isCanQuit", canQuit);
    // If a page objects, the user decides, and only the answer 1 allows quitting. If the second of
    // three pages gives the reason "busy", the box shows "busy" and a line break; a page that
    // objects without a reason still brings up the box.
    if (!canQuit)
        qApp->setProperty("isCanQuit", showQuestionBox(this, QStringLiteral("TorvanZelk"), message) == 1);
}

// A refusal ignores the event before any registry value is touched, so the window and the
// signed-in user's values stay. The values are emptied only once quitting is settled.
void VekMainWindow::closeEvent(QCloseEvent *event)
{
    slotIsCanQuitExe();
    if (!qApp->property("isCanQuit").toBool()) {
        event->ignore();
        return;
    }
    // Nothing here stores a password; the value is emptied as before.
    for (const char *name : {"UserName", "UserLoginPW", "UserNikeName"})
        PlatformRegistry::setString(ZelkRegPaths::Root, QLatin1String(name), QString());
    PlatformRegistry::setDWord(ZelkRegPaths::Root, QStringLiteral("UserId"), 0);
    event->accept();
    QCoreApplication::quit();
}

// Unlike closeEvent, this leaves the user values in the registry and sets "ExitCmd" instead. A
// refusal returns before any process is ended or "ExitCmd" is set.
void VekMainWindow::slotclose()
{
    hide();
    slotIsCanQuitExe();
    if (!qApp->property("isCanQuit").toBool())
        return;
    // The mutex shows that the software manager is running; without it no process is looked for.
    if (VekMutexUtils::isMutexExist(ZelkCommonConstants::SoftMgrMutexName))
        killProcessesByName(QStringLiteral("TvSoftMgr.exe"));
    qApp->setProperty("ExitCmd", QStringLiteral("-ExitVek"));
    QCoreApplication::quit();
}

void VekMainWindow::slotHide()
{
    slotclose();
}

void VekMainWindow::slotShowMinimized()
{
    trimWorkingSet();
    showMinimized();
}

// The cast of a null page is null too, so a channel missing from the list is simply passed over.
void VekMainWindow::slotSkinChanged(QString skinPath)
{
    const QString param = QStringLiteral("skin=") + skinPath;
    if (auto *page = qobject_cast<VekMsgFrame *>(startPage()))
        page->onParam(param);
    if (auto *page = qobject_cast<VekMsgFrame *>(pageByChannelName(QStringLiteral("在线服务"))))
        page->onParam(param);
}

void VekMainWindow::slotCurSkinChanged()
{
    loadBackground(QStringLiteral("皮肤背景.png"));
    update();
}

void VekMainWindow::slotChangeHomePageUserIcon()
{
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    if (!option)
        return;
    if (auto *page = qobject_cast<VekMsgFrame *>(startPage()))
        page->onParam(QStringLiteral("icon=") + option->userIconPath());
}

// Both arguments are references that the asking page reads back, which works only over the direct
// connection made in buildChannels. The type is 3 in each case; what varies is the address, which
// may get a ticket or be swapped for another page. Without a sign-on object the address stays as
// it came.
void VekMainWindow::slotOnQueryLinkType(QUrl &url, int &nType)
{
    nType = 3;
    if (isCloudSiteUrl(url)) {
        VekSSOIntf *sso = VekLoginLibrary::ssoIntf();
        if (!sso)
            return;
        wchar_t *ticketed = nullptr;
        const std::wstring text = url.toString().toStdWString();
        // Just a return of 0 with a non-empty text replaces the address; otherwise the link opens
        // without a ticket.
        if (sso->ticketUrl(text.c_str(), &ticketed) == 0 && ticketed) {
            const QString result = QString::fromWCharArray(ticketed);
            if (!result.isEmpty())
                url = QUrl(result);
        }
        // The text is the caller's to free, so the library has to allocate it with malloc. Freeing
        // null does nothing, so this one call also covers a failed request.
        std::free(ticketed);
        return;
    }
    const QString shopLecturers = configIniValue(ShopLecturersPageKey,
                                                 ShopLecturersPageDefault);
    // The whole address has to match, with letter case ignored; a trailing slash or a query is
    // enough to prevent the swap. An empty setting turns it off.
    if (!shopLecturers.isEmpty() && url.toString().compare(shopLecturers, Qt::CaseInsensitive) == 0)
        url = QUrl(configIniValue(MainLecturersPageKey, MainLecturersPageDefault));
}

// Feeds the updater watchdog: start and end reset the counters, and each progress message adds a
// heartbeat that onWatchdogTick compares with the last count it saw.
void VekMainWindow::slotMessage(VekMessageID id, QString message)
{
    Q_UNUSED(message);
    switch (id) {
    case UpdaterStarted:
        // Each updater gets the whole allowance of silent ticks.
        m_heartbeats = 0;
        m_lastHeartbeats = 0;
        s_silentTicks = 0;
        m_updaterWatchdog->start();
        break;
    case UpdaterProgress:
        ++m_heartbeats;
        break;
    case UpdaterEnded:
        m_updaterWatchdog->stop();
        m_heartbeats = 0;
        m_lastHeartbeats = 0;
        s_silentTicks = 0;
        break;
    default:
        break;
    }
}

// Any progress since the last tick resets the silence: with 5 heartbeats now and 3 remembered, it
// stores 5 and clears the count. If the next tick still finds 5, the silent count becomes 1. How
// many messages came in between makes no difference.
void VekMainWindow::onWatchdogTick()
{
    if (m_heartbeats != m_lastHeartbeats) {
        m_lastHeartbeats = m_heartbeats;
        s_silentTicks = 0;
        return;
    }
    if (++s_silentTicks < UpdaterSilentTicks)
        return;
    // Reached after UpdaterSilentTicks silent ticks in a row. The process is ended only while its
    // mutex exists, but the watchdog stops in either case and waits for the next UpdaterStarted.
    if (VekMutexUtils::isMutexExist(ZelkCommonConstants::UpdateMutexName))
        killProcessesByName(ZelkUpdaterLauncher::processName());
    s_silentTicks = 0;
    m_updaterWatchdog->stop();
}

// The flag is set before the box opens, because the box runs an event loop of its own and another
// queued kick-out could arrive meanwhile and open a second one.
void VekMainWindow::slotTCPKickout()
{
    if (m_kickedOut)
        return;
    m_kickedOut = true;
    // No further checks until the window is built again.
    if (m_tcpCheckTimer) {
        m_tcpCheckTimer->stop();
        // The lambda was connected with this window as its context, so disconnecting by receiver
        // removes it as well, and starting the timer again would check nothing.
        disconnect(m_tcpCheckTimer, nullptr, this, nullptr);
    }
    if (showInformationBox(nullptr, QStringLiteral("文件传输"),
                           QStringLiteral("您的账号已经在另外的地方登录，您将被迫下线。。。"), TvMessageBox::OkOnly)
        != 0)
        slotSwitchAccount();
}

void VekMainWindow::slotSwitchAccount()
{
    // exit only asks the event loop to end once control returns to it, so the two records below
    // are still sent. The code becomes the return value of exec.
    QCoreApplication::exit(ZelkExitCodes::SwitchAccountExitCode);
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("切换登录"));
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("被迫下线，切换登陆"), QStringLiteral("主程序"), QString());
}

// The sizes are fixed, so the window and both bands each need a new one; the layout cannot stretch
// them. The pages are told after that, when the new sizes are already set. The floating bar is
// moved even while hidden, so that it appears in the right place later.
void VekMainWindow::slotWMDisplayChange()
{
    showOnCurrentChannel();
    TvDeskWindow desk;
    const QSize total = desk.workAreaSize();
    qDebug() << "WM_DISPLAYCHANGE totalSize.width()" << total.width();
    qDebug() << "WM_DISPLAYCHANGE totalSize.height()" << total.height();
    qDebug() << "WM_DISPLAYCHANGE sysSize.width()" << total.width();
    qDebug() << "WM_DISPLAYCHANGE sysSize.height()" << total.height();
    setFixedSize(total);
    m_taskBar->setFixedSize(desk.taskBarSize());
    m_title->setFixedSize(desk.titleBarSize());
    for (int i = 0; i < m_pages->count(); ++i) {
        if (VekMsgFrame *page = msgFrameAt(i))
            page->onMsg(QStringLiteral("WM_DISPLAYCHANGE"));
    }
    if (m_floatingBar)
        m_floatingBar->move(m_floatingBar->initialPosition());
}

void VekMainWindow::slotDecreaseMemory()
{
    trimWorkingSet();
}

// Only the first argument after the program name counts, with its exact spelling: "-AutoRun" in
// second place is recorded as a normal start.
void VekMainWindow::logStartupRecords()
{
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("UAC是否打开"),
                                             isUacEnabled() ? QStringLiteral("打开") : QStringLiteral("关闭"));
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("操作系统信息"), osProductName());
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("启动"));
    const QStringList arguments = QCoreApplication::arguments();
    const bool autoRun = arguments.size() >= 2 && arguments.at(1) == QLatin1String("-AutoRun");
    VekUserDataLogUtils::uploadAutoTraceInfo(autoRun ? QStringLiteral("启动/开机启动")
                                                     : QStringLiteral("启动/正常启动"));
}

// Mouse events made up from touch or the like are ignored and passed on; real presses are accepted
// and end here.
void VekMainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->source() != Qt::MouseEventNotSynthesized) {
        event->ignore();
        return;
    }
    event->accept();
}

void VekMainWindow::announceControlKey(const QKeyEvent *event)
{
    if (event->key() != Qt::Key_Control)
        return;
    VekMessageCenter::sendMessage(event->type() == QEvent::KeyPress ? ControlPressed : ControlReleased, QString());
}

void VekMainWindow::keyPressEvent(QKeyEvent *event)
{
    // With the flag set, Control is not announced from this handler; the base class gets the key
    // either way.
    if (!m_keysFromApplication)
        announceControlKey(event);
    QWidget::keyPressEvent(event);
}

void VekMainWindow::keyReleaseEvent(QKeyEvent *event)
{
    if (!m_keysFromApplication)
        announceControlKey(event);
    QWidget::keyReleaseEvent(event);
}

void VekMainWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_background.isNull())
        painter.drawPixmap(rect(), m_background);
    painter.setPen(Qt::black);
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height. For a window
    // of 1920 by 1080 the rectangle is cut to 1919 by 1079, or the right and bottom lines would
    // fall outside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Holds the window at the origin. The move causes another move event, which finds the position
// already at 0,0 and ends the chain.
void VekMainWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (pos() != QPoint(0, 0))
        move(0, 0);
}

void VekMainWindow::showEvent(QShowEvent *event)
{
    VekMessageCenter::sendMessage(MainWindowShown, QString());
    QWidget::showEvent(event);
}

void VekMainWindow::setVisible(bool visible)
{
    // Published before the window is mapped: a second start that finds it
    // not yet on the display (the program or the window manager slow under
    // load) takes it for the user's all the same.
    auto publish = [this](quint64 state) {
        // The receiver is made late in the constructor, so an earlier call has nowhere to publish.
        // An unchanged state is not written again.
        if (m_messageWindow && m_messageWindow->prop(StateProp) != state)
            m_messageWindow->setProp(StateProp, state);
    };
    if (visible)
        publish(StateShown);
    QWidget::setVisible(visible);
    // Asks the widget what it has really become and does not rely on the argument. Hiding a shown
    // window turns StateShown into StateWithdrawn.
    if (isVisible())
        publish(StateShown);
    else if (m_messageWindow && m_messageWindow->prop(StateProp) == StateShown)
        publish(StateWithdrawn); // a window never shown stays without a state
}

// This method, the three after it and slotRecieveMsg only pass the call on. VekWindowCommands does
// the work and acts on this window through the VekCommandedWindow interface.
bool VekMainWindow::nativeMessage(const PlatformWindowMessage &message, qint64 *result)
{
    return m_commands->nativeMessage(message, result);
}

bool VekMainWindow::handleQueuedCopyData(int position, int code)
{
    return m_commands->handleQueuedCopyData(position, code);
}

bool VekMainWindow::handleTextCommand(const QString &text, int code)
{
    return m_commands->handleTextCommand(text, code);
}

int VekMainWindow::queuedCopyDataCount() const
{
    return m_commands->queuedCopyDataCount();
}

void VekMainWindow::slotRecieveMsg(int nMsg, QString strMsgData)
{
    m_commands->pipeMessage(nMsg, strMsgData);
}

// Looks only at top-level windows of this process; other programs' windows do not count. Stacking
// order is not examined either, so a visible window that overlaps this one counts as covering it
// even if it lies beneath.
bool VekMainWindow::isNotCovered() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // Edges that touch count as overlapping.
    auto touches = [](const QRect &a, const QRect &b) {
        // Growing both rectangles by one pixel makes neighbours meet: one covering x 0 to 9 and
        // one starting at x 10 do not intersect, but grown to 0 to 10 they share column 10.
        return a.adjusted(0, 0, 1, 1).intersects(b.adjusted(0, 0, 1, 1));
    };
    const QRect mine = frameGeometry();
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other == this || other == m_ownerWindow || !other->isVisible() || isAncestorOf(other))
            continue;
        // Windows owned by this one, directly or through another of its
        // windows (its toolbars and the toolbar's handle), ride on it.
        bool owned = false;
        // isAncestorOf above stops at window borders, so it misses windows owned by this one;
        // climbing the parents by hand finds them at any depth.
        for (const QWidget *owner = other->parentWidget(); owner && !owned; owner = owner->parentWidget())
            owned = owner == this;
        if (owned)
            continue;
        if (m_floatingBar && (other == m_floatingBar || m_floatingBar->isAncestorOf(other)))
            continue;
        // Qt's window of the tray icon lies inside the tray, never over this
        // one, wherever it reports itself.
        if (other->inherits("QSystemTrayIconSys"))
            continue;
        const QRect theirs = other->frameGeometry();
        // A window has to meet both the work area and this window, so one parked off the screen
        // covers nothing.
        if (touches(theirs, available) && touches(theirs, mine))
            return false;
    }
    return true;
}
