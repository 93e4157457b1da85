#pragma once

#include "Interfaces/TvUserInfo.h"
#include "Interfaces/VekLoginRecord.h"

#include <QFrame>
#include <QString>

class QLabel;

// The card of the signed-in user: avatar, name, account, company and
// whether the sign-in is online. Shown by the avatar label and the top
// toolbar's user item.
class ZelkUserInfoWidget : public QFrame
{
    Q_OBJECT

public:
    explicit ZelkUserInfoWidget(QWidget *parent = nullptr);

    // state: 0 none, 1 signing in, 2 online, 3 offline.
    void setUserInfo(const VekLoginRecord &record, const QString &text, int state);

    QLabel *iconLabel() const { return m_userIcon; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *userLabel() const { return m_user; }
    QLabel *loginTypeLabel() const { return m_loginType; }
    QLabel *companyLabel() const { return m_company; }
    // The picture file the card shows now.
    QString shownAvatarFile() const { return m_shownFile; }

signals:
    void sigEnter();
    void sigLeave();
    void sigFocusOutEvent();

public slots:
    void slotMsg(const QString &msg);
    void slotLoginSuccess(const TvUserInfo &info);

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkUserInfoWidget)
    void refresh();
    void placeTopRow();

    QLabel *m_userIcon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_user = nullptr;
    QLabel *m_loginType = nullptr;
    QLabel *m_company = nullptr;
    VekLoginRecord m_record;
    QString m_text;
    int m_state = 0;
    QString m_shownFile;
};
