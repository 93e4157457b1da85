/*
 * Builds one channel button and drives its count badge and name bubble. The logo label takes the
 * input: clicks and double clicks both end in slotClicked, which logs the use and emits the item's
 * id, while enter and leave show and hide the bubble. The bubble is a separate window, so its
 * place is worked out in global coordinates on enter and again on a move event while it is open.
 * The badge's text doubles as state, since the toolbar reads an empty tipNum as nothing pending.
 */
#include "App/FloatingBar/ZelkSuspendedItem.h"

#include "App/FloatingBar/ZelkSuspendedToolbar.h"
#include "CommonFunc/ZelkUserDataLogUtils.h"
#include "Controls/TvNewLabel.h"
#include "Controls/ZelkClickLabel.h"

#include <QFrame>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QVBoxLayout>

namespace {
// Transparent red; rgba, as Qt's style sheets take no alpha in rgb().
const QString ClearBadgeStyle = QStringLiteral("background-color: rgba(255, 0, 0, 0%);");
} // namespace

ZelkSuspendedItem::ZelkSuspendedItem(const QString &name, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_bar(parent)
{
    setFixedSize(ItemSize, ItemSize);

    m_logo = new ZelkClickLabel(this);
    m_logo->setObjectName(QStringLiteral("plblLogo_QLabel"));
    m_logo->setFixedSize(LogoSize, LogoSize);
    m_logo->setAlignment(Qt::AlignCenter);
    m_logo->setBlockBaseMouseEvents(false);
    connect(m_logo, qOverload<>(&ZelkClickLabel::clicked), this, &ZelkSuspendedItem::slotClicked);
    connect(m_logo, &ZelkClickLabel::doubleclicked, this, &ZelkSuspendedItem::slotClicked);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_logo, 0, Qt::AlignCenter);

    m_badge = new TvNewLabel(this);
    m_badge->setFixedSize(BadgeSize, BadgeSize);
    m_badge->setStyleSheet(ClearBadgeStyle);
    m_badge->setToolTip(QString());
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFrameStyle(QFrame::Panel | QFrame::Raised);

    // The bubble is a window of its own, so it may stand above the bar.
    m_bubble = new QWidget(this);
    m_bubble->setWindowFlags(m_bubble->windowFlags() | Qt::ToolTip | Qt::FramelessWindowHint);
    m_bubble->setFocusPolicy(Qt::NoFocus);
    m_bubble->setAttribute(Qt::WA_TranslucentBackground);
    m_bubble->setFixedSize(60, 29);
    m_bubbleText = new ZelkClickLabel(m_bubble);
    m_bubbleText->setObjectName(QStringLiteral("plblText_QLabel"));
    m_bubbleText->setFixedSize(60, 29);
    m_bubbleText->setAlignment(Qt::AlignCenter);
    m_bubbleText->setFocusPolicy(Qt::NoFocus);
    m_bubbleText->setStyleSheet(QStringLiteral("#plblText_QLabel {border-image:url(") + ZelkSuspendedToolbar::skinFolder()
                                + QStringLiteral("wenzibeijing.png);")
                                + QStringLiteral("font-family: '微软雅黑'; font-size: 12px;  color : rgb(85, 85, 85); "
                                                 "padding: 0px 0px 5px 0px; }"));
    m_bubbleText->setText(m_name);
    m_bubble->hide();

    // Hiding needs no slot, but showing goes through slotEnter because the bar may have moved
    // since the bubble was last placed.
    connect(m_logo, &ZelkClickLabel::leave, m_bubble, &QWidget::hide);
    connect(m_logo, &ZelkClickLabel::enter, this, &ZelkSuspendedItem::slotEnter);
}

ZelkSuspendedItem::~ZelkSuspendedItem() = default;

void ZelkSuspendedItem::setTipNum(const QString &text)
{
    // The text is emptied as well as the colour, because the toolbar stops its busy ring only when
    // every item's tipNum is empty.
    if (text == QLatin1String("0")) {
        m_badge->setStyleSheet(ClearBadgeStyle);
        m_badge->setText(QString());
        return;
    }
    // Half the badge's width as radius makes it round: 12 / 2 = 6.
    m_badge->setStyleSheet(QStringLiteral("background-color: #fb2926; border-radius:%1px;"
                                          "font-family: '微软雅黑'; font-size: 10px; color:#ffffff;")
                               .arg(m_badge->width() / 2));
    m_badge->setText(text);
}

QString ZelkSuspendedItem::tipNum() const
{
    return m_badge->text();
}

void ZelkSuspendedItem::slotClicked()
{
    ZelkUserDataLogUtils::uploadTraceInfo(QStringLiteral("点击按钮"), ZelkSuspendedToolbar::RecordModule, m_name);
    emit sigClicked(m_id);
}

void ZelkSuspendedItem::placeBubble()
{
    // Centres the bubble over the item. For an item at global (100, 500), 46 wide, the centre is x
    // 123, so the 60 pixel bubble goes to (93, 470); being 29 high, it leaves one free row above
    // the item.
    const QPoint topCentre = mapToGlobal(QPoint(width() / 2, 0));
    m_bubble->move(topCentre.x() - m_bubble->width() / 2, topCentre.y() - 30);
}

void ZelkSuspendedItem::slotEnter()
{
    placeBubble();
    m_bubble->show();
}

void ZelkSuspendedItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The bar's own menu comes from its right click; an item keeps it.
    if (event->button() == Qt::RightButton)
        return;
    // The base handler ignores the event, which passes the release of other buttons on to the
    // parent.
    QWidget::mouseReleaseEvent(event);
}

void ZelkSuspendedItem::moveEvent(QMoveEvent *event)
{
    if (m_bubble->isVisible())
        placeBubble();
    // The bar posts equal positions only to let an open bubble follow.
    if (event->oldPos() == event->pos())
        return;
    QWidget::moveEvent(event);
}

void ZelkSuspendedItem::resizeEvent(QResizeEvent *event)
{
    // Hangs the badge over the logo's top-right corner. With the logo's right at 40 and its top at
    // 7, the 12 pixel badge goes to (33, 2).
    const QRect logo = m_logo->geometry();
    m_badge->move(int(logo.right() - m_badge->width() * 0.5 - 1), int(logo.top() - m_badge->height() * 0.5 + 1));
    QWidget::resizeEvent(event);
}

void ZelkSuspendedItem::hideEvent(QHideEvent *event)
{
    // A child that is a window does not vanish with its parent, so the bubble has to be hidden
    // here.
    m_bubble->hide();
    QWidget::hideEvent(event);
}
