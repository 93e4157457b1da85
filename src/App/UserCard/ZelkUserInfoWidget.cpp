#include "App/UserCard/ZelkUserInfoWidget.h"

#include "App/UserCard/VekAvatarImage.h"

#include <QBitmap>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {
const char *const BackImage = ":/Resources/Resources/userInfoBack.png";
const int OfflineState = 3;

QLabel *placedLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &text)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(QFont(QStringLiteral("微软雅黑")));
    label->setText(text);
    return label;
}
} // namespace

ZelkUserInfoWidget::ZelkUserInfoWidget(QWidget *parent) : QFrame(parent)
{
    VekAvatarImage::ensureResources();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ZelkUserInfoWidget"));
    // The form's own title "Form" would name the popup in window lists.
    setWindowTitle(QStringLiteral("用户信息"));
    resize(271, 87);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    setSizePolicy(policy);

    m_userIcon = new QLabel(this);
    m_userIcon->setObjectName(QStringLiteral("userIcon"));
    m_userIcon->setGeometry(5, 13, 60, 60);
    m_userIcon->setStyleSheet(QStringLiteral("background:transparent"));
    m_userIcon->setPixmap(QPixmap(QStringLiteral(":/Resources/Resources/iconBk.png")));
    m_name = placedLabel(this, "name", QRect(70, 9, 50, 16), QStringLiteral("用户名"));
    m_user = placedLabel(this, "user", QRect(125, 9, 111, 16), QStringLiteral("账号"));
    m_loginType = placedLabel(this, "logintype", QRect(70, 35, 71, 16), QStringLiteral("验证码登录"));
    m_company = placedLabel(this, "comapny", QRect(70, 51, 171, 31), QStringLiteral("未知"));

    setFixedSize(QPixmap(QString::fromLatin1(BackImage)).size());
}

void ZelkUserInfoWidget::setUserInfo(const VekLoginRecord &record, const QString &text, int state)
{
    m_record = record;
    m_text = text;
    m_state = state;
    refresh();
}

void ZelkUserInfoWidget::refresh()
{
    const QFont font(QStringLiteral("微软雅黑"), 9);
    for (QLabel *label : {m_user, m_loginType, m_company, m_name}) {
        label->setStyleSheet(QStringLiteral("QLabel {color: #757575;}"));
        label->setFont(font);
    }
    m_shownFile = m_state == OfflineState ? QStringLiteral(":/Resources/Resources/userBackImg.png")
                                          : VekAvatarImage::fileFor(m_record);
    QImage image = VekAvatarImage::load(m_shownFile);
    if (image.isNull()) {
        m_shownFile = QStringLiteral(":/Resources/Resources/userlog.png");
        image.load(m_shownFile);
    }
    m_userIcon->setPixmap(QPixmap::fromImage(
        VekAvatarImage::cover(image, m_userIcon->size())));
    m_userIcon->adjustSize();

    m_user->setText(m_record.accountLine);
    m_name->setText(m_record.userName);
    m_company->setWordWrap(true);
    m_company->setText(m_record.companyLine);
    m_loginType->setText(m_state == OfflineState ? QStringLiteral("离线") : QStringLiteral("在线"));
}

void ZelkUserInfoWidget::slotMsg(const QString &) {}

void ZelkUserInfoWidget::slotLoginSuccess(const TvUserInfo &) {}

void ZelkUserInfoWidget::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    emit sigFocusOutEvent();
}

void ZelkUserInfoWidget::enterEvent(QEvent *event)
{
    QFrame::enterEvent(event);
    emit sigEnter();
}

void ZelkUserInfoWidget::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    emit sigLeave();
}

void ZelkUserInfoWidget::paintEvent(QPaintEvent *event)
{
    const QPixmap back{QString::fromLatin1(BackImage)};
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, back);
    }
    if (back.hasAlpha())
        setMask(back.mask());
    QFrame::paintEvent(event);
}
