#include "App/UserCard/ZelkUserInfoWidget.h"

#include "App/UserCard/VekAvatarImage.h"
#include "App/UserCard/ZelkShownWithin.h"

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
// A row that runs long takes the card's width up to its frame but this.
const int RowEndMargin = 8;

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
    // The form's places while the texts fit them. A longer text takes the
    // row up to the card's frame: first the room the form leaves beside a
    // short name, then the texts share it, each keeping what it needs when
    // that is no more than half; what still does not fit is shortened
    // rather than cut.
    const int gap = UserRect.left() - NameRect.right() - 1;
    const int row = width() - RowEndMargin - NameRect.left() - gap;
    const int nameNeed = m_name->fontMetrics().horizontalAdvance(m_record.userName);
    const int userNeed = m_user->fontMetrics().horizontalAdvance(m_record.accountLine);
    int nameWidth = qMax(NameRect.width(), nameNeed);
    if (nameWidth + userNeed > row) {
        if (nameNeed + userNeed <= row || userNeed <= row / 2)
            nameWidth = row - userNeed;
        else if (nameNeed <= row / 2)
            nameWidth = nameNeed;
        else
            nameWidth = row / 2;
    }
    const int userLeft = NameRect.left() + nameWidth + gap;
    // The account ends where the form ends it when its text fits there.
    const int formEnd = UserRect.right() + 1;
    const int userWidth = userLeft + userNeed <= formEnd ? formEnd - userLeft : row - nameWidth;
    m_name->setGeometry(NameRect.left(), NameRect.top(), nameWidth, NameRect.height());
    m_user->setGeometry(userLeft, UserRect.top(), userWidth, UserRect.height());
    zelkShowWithin(m_name, m_record.userName, nameWidth);
    zelkShowWithin(m_user, m_record.accountLine, userWidth);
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
