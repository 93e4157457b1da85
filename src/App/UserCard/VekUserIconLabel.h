#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QTimer>

class ZelkUserInfoWidget;

// The signed-in user's avatar inside its mask. Resting on it opens the
// user card; a click offers "切换用户" and "注销".
class VekUserIconLabel : public QLabel
{
    Q_OBJECT

public:
    // Exit code of the event loop that makes the start-up show the sign-in
    // again.

    explicit VekUserIconLabel(QWidget *parent = nullptr);

    // Shows the picture in that file (PNG, JPEG or BMP whatever its name);
    // a missing file gives an empty, transparent avatar.
    void setUserIcon(const QString &path);
    QString userIcon() const { return m_iconPath; }
    QLabel *innerLabel() const { return m_innerLabel; }
    ZelkUserInfoWidget *popup() const { return m_popup; }
    QTimer *showTimer() { return &m_showTimer; }
    QTimer *hideTimer() { return &m_hideTimer; }

signals:
    void isCanQuitExe();

public slots:
    void slotStart();
    void slotStop();
    void slotClick();
    void slotShowUserInfoWidget();
    void slotHideUserInfoWidget();
    void slotStopHideTimer();
    void slotStartHideTimer();
    void slotChangeUser();
    void slotExitLogin();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(VekUserIconLabel)
    bool askCanQuit();

    QLabel *m_innerLabel = nullptr;
    QPixmap m_maskPixmap;
    QPixmap m_iconPixmap;
    QTimer m_showTimer;
    QTimer m_hideTimer;
    QString m_iconPath;
    ZelkUserInfoWidget *m_popup = nullptr;
};
