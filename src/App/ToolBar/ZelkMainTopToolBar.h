#pragma once

#include <QSystemTrayIcon>
#include <QWidget>

class QHBoxLayout;
class QMenu;
class QPropertyAnimation;
class QTimer;
class ZelkToolBarFocusWidget;
class ZelkTopToolBarItemFrame;

// The strip across the top of the screen that moves between the main
// window's channels while the main window fills the screen: the user item,
// one item per channel, the skin and main-menu items. It owns the handle
// window centred above it and the program's tray icon. Bar and handle show
// and hide together; leaving them hides both 100 ms later unless the bar
// has been told to stay.
class ZelkMainTopToolBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int BarHeight = 25;
    // Frame y of the bar slid up out of sight.
    static constexpr int SlidUpY = -24;
    static constexpr int HideDelayMs = 100;
    static constexpr int SlideDownMs = 100;
    static constexpr int SlideUpMs = 500;

    explicit ZelkMainTopToolBar(QWidget *parent = nullptr);
    ~ZelkMainTopToolBar() override;

    // "GeneralOptions/showTopToolbar" of config.ini is exactly "true".
    static bool isShownBySetting();

    ZelkToolBarFocusWidget *handle() const { return m_handle; }
    QHBoxLayout *itemRow() const { return m_layout; }
    ZelkTopToolBarItemFrame *mainMenuItem() const { return m_mainMenuItem; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QPropertyAnimation *slideAnimation() const { return m_slideAnimation; }
    bool isStaying() const { return m_stay; }

signals:
    // A channel id from a channel item, or a code of the other tiles.
    void sigChangeChannl(int index);
    void sigNormalClose();
    void sigChangeChannelTipNum(int id, int num);

public slots:
    void slotShowMainToolBar();
    void slotHideMainToolBar();
    void timerDoneHide();
    void slotSetIsToolBarStay(bool bIsStay);
    void slotRightclicked();
    // The main window shows the channel with this id: the first item of
    // the id takes the selected look; an id without an item changes nothing.
    void slotCurrentChannel(int id);
    void slotChangeChannelTipNum(int id, int num);
    void onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    // The screen changed size: the bar spans it again, the handle is
    // centred again.
    void slotDisplayChanged();

private:
    Q_DISABLE_COPY(ZelkMainTopToolBar)
    void buildItemRow();
    void buildTrayIcon();
    // The slide animation runs towards the frame y given.
    bool slidingTo(int y) const;
    // Slides the bar from where it is to toY, at the pace of a whole slide
    // between y 0 and out of sight of wholeSlideMs.
    void slideTo(int toY, int wholeSlideMs);
    // Bar and handle get their native windows and their owners.
    void keepOwned();
    // While the pointer is on the bar or the handle, and until the hide it
    // leaves behind is done, both stay on the screen though the main window
    // goes.
    void holdOnScreen(bool held);

    int m_width = 0;
    bool m_stay = false;
    bool m_held = false;
    ZelkToolBarFocusWidget *m_handle = nullptr;
    QPropertyAnimation *m_slideAnimation = nullptr;
    QHBoxLayout *m_layout = nullptr;
    ZelkTopToolBarItemFrame *m_mainMenuItem = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_trayMenu = nullptr;
    // The hide that leaving schedules; a show before it is due cancels it.
    QTimer *m_hideTimer = nullptr;
};
