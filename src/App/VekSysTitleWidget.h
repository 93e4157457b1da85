#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

// The band at the top of the main window (work-area width x 25). It shows
// no controls; it is the main window's agent for the sign-in state and
// routes the actions the window forwards to it.
class VekSysTitleWidget : public QWidget
{
    Q_OBJECT

public:
    VekSysTitleWidget(const QString &versionText, QWidget *parent = nullptr);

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
    void setSoftManagerTipNumber(int number);
    void slotCurSkinChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(VekSysTitleWidget)
    void loadBackground();

    QString m_versionText;
    QPixmap m_background;
};
