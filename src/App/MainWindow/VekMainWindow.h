#pragma once

#include "App/MainWindow/VekCommandedWindow.h"
#include "App/Shared/ZelkMainWindowActions.h"
#include "Base/ZelkProcessMessages.h"
#include "Common/bus/IVekMessageListener.h"

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class CSink;
class PlatformMessageReceiver;
struct PlatformWindowMessage;
class VekNamedPipeListener;
class QKeyEvent;
class QStackedWidget;
class QTimer;
class VekMsgFrame;
class VekSignalSlotMessageListener;
class VekSysTaskWidget;
class VekSysTitleWidget;
class VekWindowCommands;
class ZelkSuspendedToolbar;

// The program's main window: the title band, the stack of channel pages
// built from "channel.ini" and the channel bar, filling the work area. It
// is also the process's hub: it creates the message-bus centre, runs the
// quit protocol with the pages and watches the updater. Built once per pass
// of the sign-in loop. Channel switches name channels by id; which page
// shows a channel is the channel list's page map.
class VekMainWindow : public QWidget, public ZelkMainWindowActions, private VekCommandedWindow
{
    Q_OBJECT

public:
    // The window property names other processes find it by.
    static const QString MainFrameProp;
    static const QString SkinSyncProp;
    static const QString FrameProp;
    // Beside them, the window's id on the display (X), where it has one.
    static const QString DisplayWindowProp;
    // The display it lives on (text), and whether the program shows it:
    // StateShown while it does, StateWithdrawn once it hid it; none before
    // it was first shown.
    static const QString DisplayProp;
    static const QString StateProp;
    enum ShownState : quint64 { StateShown = 1, StateWithdrawn = 2 };
    // Bus messages of the updater and those this window sends.
    enum BusMessage {
        UpdaterStarted = ZelkBusMessages::UpdaterStarted,
        UpdaterProgress = ZelkBusMessages::UpdaterProgress,
        UpdaterEnded = ZelkBusMessages::UpdaterEnded,
        BusTest = 123,
        MainWindowShown = 304,
        SignedInOnline = 324,
        SignedInOffline = 325,
        ControlPressed = 332,
        ControlReleased = 333,
        OnlineServiceSignedOn = 328,
    };
    // Window messages other processes steer this window with.
    enum WindowMessage : unsigned {
        CopyDataMessage = 74,
        DisplayChangeMessage = 126,
        SysCommandMessage = 274,
        DeviceChangeMessage = 537,
        SoftManagerTipMessage = 3026,
        CloseMessage = ZelkWindowMessages::Close,
        ShowWindowMessage = ZelkWindowMessages::ShowMainWindow,
        ToggleWindowMessage = 3030,
        LoginRequestMessage = 3039,
        QueuedCopyDataMessage = 3045,
        OptionsPageMessage = ZelkWindowMessages::ShowOptions,
        SupportChatMessage = 3056,
        SkinManagerMessage = 3070,
        SignInMessage = 3075,
    };
    // Copy-data texts waiting for their 3045: at most this many, each at
    // most MaxCopyDataBytes long; more is dropped with a log line.
    static constexpr int MaxQueuedCopyData = 256;
    static constexpr int MaxCopyDataBytes = 64 * 1024;
    // pipe message that carries a usage record as JSON.
    static constexpr int PipeUsageRecord = 3031;
    // config.ini: the interval of the sign-in, membership and kick-out
    // checks in milliseconds (5000; tests and the demo shorten it).
    static const QString ServiceCheckIntervalKey;
    // "config.ini": "true" (the default) shows the floating toolbar.
    static const QString ShowFloatingBarKey;
    // "config.ini": when the updater upkeep first runs after the window is
    // built, and its rhythm afterwards (ms).
    static const QString UpkeepFirstDelayKey;
    static const QString UpkeepIntervalKey;
    // "config.ini": seconds after the window is built until the channel
    // update chain runs once; -1 turns it off.
    static const QString ChannelCheckDelayKey;
    // Silent watchdog ticks after which an updater is ended.
    static constexpr int UpdaterSilentTicks = 11;

    explicit VekMainWindow(QWidget *parent = nullptr);
    ~VekMainWindow() override;

    void initChannelsAndServices();
    // Shows the first page, when there is one.
    void showFirstChannel();
    void logStartupRecords();

    // The page of the channel named "开始工作", or null.
    QWidget *startPage() const override;
    // The page shown now (none before the channels are built).
    QWidget *currentPage() const;
    // The page of the channel with that name (letter case ignored), or null.
    QWidget *pageByChannelName(const QString &name) const override;

    QStackedWidget *pageStack() const { return m_pages; }
    VekSysTitleWidget *titleWidget() const { return m_title; }
    VekSysTaskWidget *taskWidget() const { return m_taskBar; }
    // The floating desktop toolbar, made by initChannelsAndServices.
    ZelkSuspendedToolbar *floatingBar() const { return m_floatingBar; }
    // Page position -> index of its record in the channel list (the
    // channel list's page map).
    QHash<int, int> pageToChannel() const;
    PlatformMessageReceiver *messageWindow() const { return m_messageWindow; }

    // One window message, as the system would deliver it; false when the
    // default handling decides (then *result stays 0).
    bool nativeMessage(const PlatformWindowMessage &message, qint64 *result);
    // Runs the text queued at that position with the code and removes it;
    // false when no text waits there.
    bool handleQueuedCopyData(int position, int code);
    // A text command from another process; always true.
    bool handleTextCommand(const QString &text, int code);
    // Whether no other visible top-level window of this process (its own
    // bars and the tray icon aside) overlaps this one on the primary screen.
    bool isNotCovered() const override;
    // Sends the bus message of a Control key press or release; the event
    // is left as it is.
    static void announceControlKey(const QKeyEvent *event);
    // The application object announces every Control key of the process for
    // its main window; this window then leaves its own keys to it.
    void setKeysAnnouncedByApplication(bool announced) { m_keysFromApplication = announced; }

    QWidget *actionsWindow() override { return this; }
    void askPagesWhetherToQuit() override { slotIsCanQuitExe(); }
    void closeFromMenu() override { slotclose(); }
    // Texts waiting for their 3045.
    int queuedCopyDataCount() const;

signals:
    void sigUserLogin(QString msg);
    void sigSkinChanged(QString skinPath);
    // The channel shown now, by id (the toolbar selects its item).
    void sigCurrentChannel(int channelId);
    void sigChangeChannelTipNum(int id, int number);

public slots:
    // A channel id, or a code of the toolbars: 0 show the window, -1 the
    // skin manager, -2 the desktop (the floating bar instead of the window).
    void slotChangeChannl(int nIndex);
    void slotChannelChange(int index);
    void slotChannelChangeNew(int chanel);
    void slotOnChannelMsg(QString msg);
    void slotOnChannelBlockMsg(QString msg);
    void slotIsCanQuitExe();
    void slotclose();
    void slotHide();
    void slotShowMinimized();
    void slotSkinChanged(QString skinPath);
    void slotCurSkinChanged();
    void slotChangeHomePageUserIcon();
    void slotOnQueryLinkType(QUrl &url, int &nType);
    void slotMessage(VekMessageID id, QString message);
    void slotSwitchAccount();
    void slotTCPKickout();
    void slotWMDisplayChange();
    void slotDecreaseMemory();
    void showMainForm() override;
    void slotRecieveMsg(int nMsg, QString strMsgData);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void setVisible(bool visible) override;

private:
    Q_DISABLE_COPY(VekMainWindow)
    // What the commands of other processes may do.
    QWidget *commandedWidget() override { return this; }
    void postToWindow(const PlatformWindowMessage &message) override;
    void followDisplayChange() override { slotWMDisplayChange(); }
    void trimMemory() override { slotDecreaseMemory(); }
    // Announces the channel shown now (when a page shows), shows and raises;
    // the floating bar hides.
    void showOnCurrentChannel() override;
    void setSoftManagerTipNumber(int number) override;
    void showOptionsPage(int page) override;
    void showSkinManager() override;
    void clickChannel(int index) override;
    void channelBlockMessage(const QString &message) override { slotOnChannelBlockMsg(message); }
    void channelMessage(const QString &message) override { slotOnChannelMsg(message); }

    void buildUI();
    void buildChannels();
    void startServiceTimers();
    void startUpdaterUpkeepTimer();
    void startChannelCheckTimer();
    static void stopServiceWorkers();
    void loadBackground(const QString &testText);
    void onWatchdogTick();
    void watchDisplayChanges();
    VekMsgFrame *msgFrameAt(int position) const;
    void createFloatingBar();
    void hideFloatingBar();

    QWidget *m_ownerWindow = nullptr;
    PlatformMessageReceiver *m_messageWindow = nullptr;
    QStackedWidget *m_pages = nullptr;
    VekSysTitleWidget *m_title = nullptr;
    VekSysTaskWidget *m_taskBar = nullptr;
    QTimer *m_updaterWatchdog = nullptr;
    QTimer *m_membershipTimer = nullptr;
    QTimer *m_loginCheckTimer = nullptr;
    QTimer *m_tcpCheckTimer = nullptr;
    // Set by the first kick-out: a check already under way reports it too.
    bool m_kickedOut = false;
    bool m_keysFromApplication = false;
    QTimer *m_updateTimer = nullptr;
    QTimer *m_channelCheckTimer = nullptr;
    ZelkSuspendedToolbar *m_floatingBar = nullptr;
    qint64 m_channelShownSince = 0;
    int m_shownChannelIndex = 0;
    int m_heartbeats = 0;
    int m_lastHeartbeats = 0;
    VekSignalSlotMessageListener *m_busListener = nullptr;
    VekNamedPipeListener *m_pipeListener = nullptr;
    // The desktop platform's message client, subscribed to twice.
    std::unique_ptr<CSink> m_platformSinks[2];
    // Window messages, text commands and pipe messages.
    VekWindowCommands *m_commands = nullptr;
    QPixmap m_background;
    int m_fullWidth = 0;
    int m_fullHeight = 0;
};
