#pragma once

#include <QList>
#include <QMap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

class QPushButton;
class QTimer;
class ZelkClickLabel;
class ZelkRotateWidget;
class ZelkSuspendedItem;
class ZelkUserInfoTooltip;

// The floating desktop toolbar: the signed-in user's picture inside a busy
// ring, a short strip with two channel buttons and an arrow that slides out
// a long strip with the others. Files dragged onto the picture open the
// file-transfer library's organisation window beside the bar, files dropped
// on it its send window. It remembers its place in config.ini and tucks
// itself away when parked at the right screen edge.
class ZelkSuspendedToolbar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int FullWidth = 334;
    static constexpr int Height = 80;
    static constexpr int CollapsedWidth = 202;
    static constexpr int ItemStep = 43;
    static constexpr int MaxItems = 5;
    // What stays on screen of a parked bar: the left half of the ring.
    static constexpr int ParkedVisible = 40;
    static constexpr int LeaveTickMs = 1000;
    static constexpr int SlideMs = 300;
    // The readiness poll: this often for the first PollFastForMs, then
    // every PollSlowMs until the library reports the organisation loaded.
    static constexpr int PollFastMs = 100;
    static constexpr int PollFastForMs = 10000;
    static constexpr int PollSlowMs = 1000;

    static const QString PositionXKey;
    static const QString PositionYKey;
    // Module of the usage records of the bar and its items.
    static const QString RecordModule;

    // Application folder + "/Skin/SuspendedBar/".
    static QString skinFolder();

    explicit ZelkSuspendedToolbar(QWidget *parent = nullptr);
    ~ZelkSuspendedToolbar() override;

    QPoint initialPosition();
    // Writes the current position to config.ini and remembers it.
    void savePosition();
    // Moves with the y kept inside the available area; items and the user
    // tooltip follow.
    void moveKeepingOnScreen(QPoint target);

    bool isReady() const { return m_ready; }
    bool isExpanded() const;
    QPoint savedPosition() const { return m_savedPosition; }
    int leaveTimerId() const { return m_leaveTimer; }
    const QMap<int, ZelkSuspendedItem *> &items() const { return m_items; }
    ZelkRotateWidget *busyRing() const { return m_busyRing; }
    bool isBusy() const;
    ZelkClickLabel *staffPicture() const { return m_staffImg; }
    ZelkClickLabel *dropRing() const { return m_dropRing; }
    QWidget *shortStrip() const { return m_shortStrip; }
    QWidget *longStrip() const { return m_longStrip; }
    QPushButton *arrowButton() const { return m_arrow; }
    ZelkUserInfoTooltip *userTooltip() const { return m_tooltip; }
    QTimer *readinessPoll() const { return m_waitTimer; }

signals:
    void sigCurrentChangedId(int id);

public slots:
    void slotChangeItemTipNum(int id, int num);
    void slotChangeUserFace();
    void slotChangeItem(int id);
    void slotStaffImgclicked();
    void slotStaffImgDoubleclicked();
    void slotStaffImgDragEnter();
    void slotStaffImgDropEvent(const QList<QUrl> &urls);
    void slotStaffImgEnter();
    void slotStaffImgLeave();
    void slotbtnArrowClicked();
    void slotShowSystemMenu();
    void slotWaitFinshed();
    void slotSemiHidden();

protected:
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkSuspendedToolbar)
    void createItems();
    void placeItems();
    void setStripPictures(bool hover);
    void showNotReadyNotice();
    QRect availableAreaAt(const QPoint &point) const;

    QString m_skinFolder;
    QSize m_fullSize{FullWidth, Height};
    QSize m_ringSize{80, 80};
    ZelkRotateWidget *m_busyRing = nullptr;
    ZelkClickLabel *m_staffImg = nullptr;
    QWidget *m_shortStrip = nullptr;
    QPushButton *m_arrow = nullptr;
    QWidget *m_longContainer = nullptr;
    QWidget *m_longStrip = nullptr;
    QPoint m_collapsedPos{-132, 0};
    QPoint m_expandedPos;
    QMap<int, ZelkSuspendedItem *> m_items;
    int m_dragOffsetX = 0;
    int m_dragOffsetY = 0;
    QPoint m_savedPosition;
    ZelkUserInfoTooltip *m_tooltip = nullptr;
    ZelkClickLabel *m_dropRing = nullptr;
    bool m_ready = false;
    int m_leaveTimer = 0;
    QTimer *m_waitTimer = nullptr;
    int m_pollElapsedMs = 0;
    bool m_dragging = false;
};
