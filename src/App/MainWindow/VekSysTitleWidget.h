#pragma once

#include "Interfaces/TvUserInfo.h"
#include "Interfaces/VekLoginRecord.h"

#include <QNetworkAccessManager>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QNetworkReply;
class QTimer;
class TvClickLabel;
class TvCustomButton;
class VekFeedBackFrame;
class VekMenu;
class VekSkinDownUnzipThread;
class VekUserIconLabel;
class ZelkVersionWidget;
struct VekSkinInfo;

// The band at the top of the main window (work-area width x 25). It shows
// no controls; it is the main window's agent for the sign-in state: it
// follows the login library, downloads the user's avatar once per run,
// checks the progress-control status, tells companion programs and the bus
// about sign-ins, and routes the actions the window forwards to it.
class VekSysTitleWidget : public QWidget
{
    Q_OBJECT

public:
    // Bus messages of the sign-in state and the progress-control check.
    enum BusMessage { SignedInMessage = 324, OfflineMessage = 325, ProgressControlOnMessage = 326,
                      ProgressControlOffMessage = 327 };
    // Login states of the band: 0 none, 1 signing in, 2 online, 3 offline.
    enum State { NoState = 0, SigningIn = 1, Online = 2, Offline = 3 };
    // Exit code of the event loop that makes the start-up sign in again.
    // An avatar larger than this is no avatar.
    static const qint64 MaxAvatarBytes = 5 * 1024 * 1024;

    VekSysTitleWidget(const QString &versionText, QWidget *parent = nullptr);
    ~VekSysTitleWidget() override;

    int state() const { return m_state; }
    VekLoginRecord record() const { return m_record; }
    VekMenu *menu() const { return m_menu; }
    VekUserIconLabel *userIconLabel() const { return m_userIconLabel; }
    QTimer *avatarTimer() const { return m_avatarTimer; }
    QTimer *statusCheckTimer() const { return m_statusCheckTimer; }
    // The running download of the newest forced skin; null once it ended.
    VekSkinDownUnzipThread *forcedSkinThread() const;
    // Target of the avatar download for an employee id; empty for an id
    // that is not [A-Za-z0-9_-]+.
    static QString avatarFile(const QString &employeeId);

signals:
    void signalMinimizeMainForm();
    void signalCloseMainForm();
    void sigUserLogin(QString msg);
    void loging();
    void sigLoginCancel(int code);
    void sigLoginFail(int code);
    void sigLoginSuccessed();
    void sigHomePangeUserIconHadChange();
    void sigSkinChanged(QString skinPath);
    void sigChangeSkin();
    void sigChannelClicked(int index);
    void sigLOGODownloadFinished();

public slots:
    void slotLoginSuccess(const TvUserInfo &info);
    void slotLoginOffline();
    // Channel pages' sign-in request: login() when a login object exists.
    void slotHPLogin();
    // "relog-...-account" signs that account in again; otherwise a sign-in
    // starts only when nobody is signed in.
    void slotShowLoginForm(const QString &msg);
    void slotShowLoginForm();
    // "logOut" (any letter case) signs out; "feedback" runs slotFeedBack.
    void slotUserOperate(const QString &operation);
    void slotFeedBack();
    void slotOnChannelClicked(int index);
    void slotShowSkinManager();
    void showOptionsPage(int page);
    // The band holds no channel buttons, so the number changes nothing.
    void setSoftManagerTipNumber(int number);
    void slotCurSkinChanged();
    void slotHasNewTB(bool hasNew);
    void slotFindForceDownSkin(VekSkinInfo *info);
    void slotDoneDownForceDownSkin();
    void slotActiveLOGO();
    void slotInitJDKChk();
    void slotStartInitJDKChk(int status);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void httpFinished();

private:
    Q_DISABLE_COPY(VekSysTitleWidget)
    void loadBackground();
    void buildControls();
    void signIn(const VekLoginRecord &record, const QString &loginCode, bool recordForm);
    void refreshAvatar();
    void runFeedback();

    int m_tipNumber = 0;
    QString m_versionText;
    QPixmap m_background;
    TvCustomButton *m_skinButton = nullptr;
    TvCustomButton *m_checkUpdateButton = nullptr;
    TvCustomButton *m_aboutButton = nullptr;
    TvCustomButton *m_minimiseButton = nullptr;
    TvCustomButton *m_closeButton = nullptr;
    VekMenu *m_menu = nullptr;
    ZelkVersionWidget *m_aboutBox = nullptr;
    TvCustomButton *m_deskReturnButton = nullptr;
    VekUserIconLabel *m_userIconLabel = nullptr;
    TvClickLabel *m_maskLabel = nullptr;
    bool m_dragging = false;
    QPoint m_pressPoint;
    bool m_feedbackPending = false;
    VekSkinInfo *m_forcedSkin = nullptr;
    QPointer<VekSkinDownUnzipThread> m_forceSkinThread;
    std::unique_ptr<VekFeedBackFrame> m_feedback;
    VekLoginRecord m_record;
    int m_previousState = SigningIn;
    int m_state = NoState;
    QTimer *m_statusCheckTimer = nullptr;
    QTimer *m_avatarTimer = nullptr;
    QNetworkAccessManager m_network;
    QNetworkReply *m_avatarReply = nullptr;
    bool m_avatarTooLarge = false;
};
