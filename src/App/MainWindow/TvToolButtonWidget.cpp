/*
 * Draws a task bar button whose icon grows under the pointer. Changes of icon size go through
 * showIcon(), which falls back to a letter tile when there is no image. State changes only store
 * values and ask for a repaint; paintEvent() then draws the highlight and places the badge by the
 * icon's current size. A click on the badge and one on the button both end in clicked().
 */
#include "App/MainWindow/TvToolButtonWidget.h"

#include "Controls/TvNewLabel.h"
#include "Controls/TvToolLabel.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const int ButtonSize = 100;
const int LargeIcon = 64;
const int SmallIcon = 48;
const int BadgeSize = 20;
} // namespace

TvToolButtonWidget::TvToolButtonWidget(QWidget *parent) : QFrame(parent)
{
    setFixedSize(ButtonSize, ButtonSize);
    m_iconLabel = new TvToolLabel(this);
    // The label is given the large size from the start, so an icon drawn at 48 has room to grow to
    // 64 without pushing the name down.
    m_iconLabel->setFixedSize(LargeIcon, LargeIcon);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_textLabel = new QLabel(this);
    m_textLabel->setAlignment(Qt::AlignCenter);
    QPalette palette = m_textLabel->palette();
    palette.setBrush(QPalette::WindowText, Qt::white);
    m_textLabel->setPalette(palette);
    auto *shadow = new QGraphicsDropShadowEffect(m_textLabel);
    shadow->setOffset(2, 2);
    shadow->setColor(QColor(QStringLiteral("#000000")));
    shadow->setBlurRadius(8);
    m_textLabel->setGraphicsEffect(shadow);
    m_badge = new TvNewLabel(this);
    m_badge->setFixedSize(BadgeSize, BadgeSize);
    m_badge->setAlignment(Qt::AlignCenter);
    connect(m_badge, &TvNewLabel::clicked, this, &TvToolButtonWidget::slotToolsNew);
    // Starts with an empty, transparent badge; it needs m_badge to exist already.
    setTipNumber(QStringLiteral("0"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_iconLabel, 0, Qt::AlignHCenter);
    layout->addWidget(m_textLabel, 0, Qt::AlignHCenter);
}

void TvToolButtonWidget::setIcon(const QString &path)
{
    // The path is set before showIcon(), which looks at the loaded image to choose between picture
    // and letter tile.
    m_iconLabel->setImagePath(path);
    m_iconPath = path;
    showIcon(SmallIcon);
}

void TvToolButtonWidget::setText(const QString &text)
{
    m_textLabel->setText(text);
    // The letter tile shows the name's first character, so a new name means a new tile. It keeps
    // the size drawn now, or takes 48 if nothing has been drawn yet.
    if (m_iconLabel->image().isNull())
        showIcon(m_iconLabel->drawWidth() > 0 ? m_iconLabel->drawWidth() : SmallIcon);
}

void TvToolButtonWidget::slotToolsNew()
{
    emit clickedNew(m_channelId);
    emit clicked();
}

QString TvToolButtonWidget::text() const
{
    return m_textLabel->text();
}

void TvToolButtonWidget::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // Only the highlight changes here. The icon's size follows through showLarge() or showSmall(),
    // or when the pointer next enters or leaves.
    update();
}

void TvToolButtonWidget::setTipNumber(const QString &text)
{
    // The badge widget is not hidden: it loses its text and colour, and paintEvent() stops placing
    // it.
    if (text == QLatin1String("0")) {
        m_badge->setStyleSheet(QStringLiteral("background-color: rgba(255, 0, 0, 0%); "));
        m_badge->setText(QString());
    } else {
        m_badge->setStyleSheet(QStringLiteral("background-color: rgba(255, 0, 0, 100%); border-radius:10px;"
                                              "font-family: '微软雅黑'; font-size: 11px; color:#ffffff;"));
        m_badge->setText(text);
    }
    // The channel id is read at this moment, so setChannelId() has to come before this call for
    // the tooltip to appear.
    if (m_channelId == 3)
        m_badge->setToolTip(QStringLiteral("点击显示新工具"));
    update();
}

QString TvToolButtonWidget::tipNumber() const
{
    // After setTipNumber("0") this returns an empty string, not "0".
    return m_badge->text();
}

void TvToolButtonWidget::showLarge()
{
    showIcon(LargeIcon);
}

void TvToolButtonWidget::showSmall()
{
    showIcon(SmallIcon);
}

void TvToolButtonWidget::showIcon(int size)
{
    m_iconLabel->setImageSize(size, size);
    // With an image loaded the pixmap is emptied, so that no letter tile from before remains.
    m_iconLabel->setPixmap(m_iconLabel->image().isNull() ? letterIcon(size) : QPixmap());
    update();
}

// A channel whose icon file is missing still gets a recognisable button:
// the first character of its name on a light tile.
QPixmap TvToolButtonWidget::letterIcon(int size) const
{
    QPixmap tile(size, size);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 60));
    // For size 48 the tile is 44 x 44 with corners of radius 8, and the letter is 24 pixels high.
    painter.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), size / 6.0, size / 6.0);
    QFont letterFont = font();
    letterFont.setPixelSize(size / 2);
    letterFont.setBold(true);
    painter.setFont(letterFont);
    painter.setPen(Qt::white);
    // left(1) of an empty name is empty, which leaves a blank tile.
    painter.drawText(tile.rect(), Qt::AlignCenter, text().left(1));
    return tile;
}

void TvToolButtonWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the button, after dragging off it, does not count as a click.
    if (rect().contains(event->pos()) && event->button() == Qt::LeftButton)
        emit clicked();
}

void TvToolButtonWidget::enterEvent(QEvent *)
{
    m_hovered = true;
    showIcon(LargeIcon);
}

void TvToolButtonWidget::leaveEvent(QEvent *)
{
    m_hovered = false;
    // A selected button stays large when the pointer leaves.
    showIcon(m_selected ? LargeIcon : SmallIcon);
}

void TvToolButtonWidget::paintEvent(QPaintEvent *event)
{
    if (m_selected || m_hovered) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Selection wins over hovering: a button that is both gets the stronger 70, not 40.
        painter.setBrush(QColor(255, 255, 255, m_selected ? 70 : 40));
        painter.drawRoundedRect(rect().adjusted(4, 4, -4, -4), 8, 8);
    }
    if (!m_badge->text().isEmpty()) {
        // Centred on the top-right corner of the icon as drawn now.
        const QRect icon = m_iconLabel->geometry();
        const int drawWidth = m_iconLabel->drawWidth();
        const int drawHeight = m_iconLabel->drawHeight();
        // With the 64-pixel label at (18, 10) and a 20-pixel badge, an icon drawn at 48 puts the
        // badge at (64, 10), and one drawn at 64 puts it at (72, 2). The last 2 moves it slightly
        // down from the exact corner.
        m_badge->move(icon.x() + (icon.width() - drawWidth) / 2 + drawWidth - m_badge->width() / 2,
                      icon.y() + (icon.height() - drawHeight) / 2 - m_badge->height() / 2 + 2);
        m_badge->raise();
    }
    QFrame::paintEvent(event);
}
