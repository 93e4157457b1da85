#pragma once

#include <QAtomicPointer>

#include "Base/ZelkCommonFuncGlobal.h"
#include "CommonFunc/ZelkBaseDialog.h"
#include "CommonFunc/ZelkNotification.h"

#include <QList>
#include <QString>

class QLabel;
class QTimerEvent;

// The process-wide popup of push notifications at the bottom right of the
// screen: it slides in, pages through what arrived since the last close,
// opens links in the browser and hides when its count-down ends. Every
// notification shown is stored (ZelkNotificDBManage).
//
// The window has no parent and stays on top. Content and link text show
// as text, never as markup; links open only through slotLinkActivated and
// only when they are http(s). A link to one of the configured sites gets
// the signed-in user's token as the query item "accessToken" when the
// notification asks for a login; other links never carry it.
//
// ShowNotification and instance may be called from any thread; the work is
// carried to the application's thread. instance() from another thread never
// waits: it returns the window when it exists, else null at once, and has
// the window made on the application's thread.
class ZELKCOMMONFUNC_EXPORT ZelkNotificationDlg : public ZelkBaseDialog
{
    Q_OBJECT
public:
    static ZelkNotificationDlg *instance();
    // Hands the window to deferred deletion and forgets it.
    static void disinstance();
    // Shows and stores one notification; seconds of 0 or less keep it
    // until the user closes the window.
    static void ShowNotification(ZelkNotification n, int seconds);

    ~ZelkNotificationDlg() override;

signals:
    void sigNewNotification(ZelkNotification notific);
    void sigNewNotification(QString jsonNotific);

public slots:
    void slotShowNotification(ZelkNotification notific);
    // The push JSON; a text that is no JSON object is ignored.
    void slotShowNotification(QString jsonNotific);
    void slotBtnLeftClicked();
    void slotBtnRightClicked();
    void slotClickClose();
    void slotLinkActivated(const QString &link);
    void slotLinkHovered(const QString &link);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    explicit ZelkNotificationDlg(QWidget *parent = nullptr);
    Q_DISABLE_COPY(ZelkNotificationDlg)

    void showNotification(ZelkNotification n, int seconds);
    void Show();
    void showTotalItems();
    // Title and text of the notification at the current index.
    void showCurrent();

    QLabel *m_pContentLabel = nullptr;
    QWidget *m_pPagingBar = nullptr;
    QLabel *m_pPageLabel = nullptr;
    int m_nCurrentIndex = 0;
    int m_nTimerId = 0;
    int m_nRemainSeconds = 9999;
    QList<ZelkNotification *> m_listNotification; // newest first, owned

    // Read from other threads by instance().
    static QAtomicPointer<ZelkNotificationDlg> m_pNotificationDlg;
};
