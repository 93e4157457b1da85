#include "App/UserCard/ZelkUserInfoWidget.h"

#include "App/UserCard/VekAvatarImage.h"

#include <QBitmap>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {
const char *const BackImage = ":/Resources/Resources/userInfoBack.png";
const int OfflineState = 3;
// The top row as the form places it: the name, then the account.
const QRect NameRect(70, 9, 50, 16);
const QRect UserRect(125, 9, 111, 16);

// Shows TEXT in LABEL, shortened with an ellipsis when wider than WIDTH
// (the whole text then in the label's tooltip).
void showWithin(QLabel *label, const QString &text, int width)
{
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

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
    m_name = placedLabel(this, "name", NameRect, QStringLiteral("用户名"));
    m_user = placedLabel(this, "user", UserRect, QStringLiteral("账号"));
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

    placeTopRow();
    m_company->setWordWrap(true);
    m_company->setText(m_record.companyLine);
    m_loginType->setText(m_state == OfflineState ? QStringLiteral("离线") : QStringLiteral("在线"));
}

void ZelkUserInfoWidget::placeTopRow()
{
    // A name wider than its place (a login name, a long name) moves the
    // account right, as far as the account keeps its own room; what still
    // does not fit is shortened rather than cut.
    const int gap = UserRect.left() - NameRect.right() - 1;
    const int row = UserRect.right() + 1 - NameRect.left() - gap;
    const int nameNeed = m_name->fontMetrics().horizontalAdvance(m_record.userName);
    const int userNeed = m_user->fontMetrics().horizontalAdvance(m_record.accountLine);
    const int nameWidth = qBound(NameRect.width(), nameNeed, row - qMin(userNeed, UserRect.width()));
    m_name->setGeometry(NameRect.left(), NameRect.top(), nameWidth, NameRect.height());
    m_user->setGeometry(NameRect.left() + nameWidth + gap, UserRect.top(), row - nameWidth, UserRect.height());
    showWithin(m_name, m_record.userName, nameWidth);
    showWithin(m_user, m_record.accountLine, row - nameWidth);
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
