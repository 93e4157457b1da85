/*
 * Tracks hover and press in two flags and paints the button from them. The mouse handlers update
 * the flags, and paintEvent picks a strip frame, a fill colour or the style's own button face, in
 * that order of preference. The text is drawn last, over whichever was chosen.
 */
#include "Controls/TvCustomButton.h"

#include "Controls/TvButtonInput.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

TvCustomButton::TvCustomButton(QWidget *parent)
    : QPushButton(parent)
{
    initCommon();
    // Only this constructor turns focus off; a button built with a strip path keeps the focus
    // policy of QPushButton.
    setFocusPolicy(Qt::NoFocus);
}

TvCustomButton::TvCustomButton(const QString &pixmapPath, int stateCount, QWidget *parent)
    : QPushButton(parent)
    , m_textColor(Qt::white)
{
    initCommon();
    if (!pixmapPath.isEmpty())
        setPixmap(pixmapPath, stateCount);
}

void TvCustomButton::initCommon()
{
    setFlat(true);
    setAutoDefault(false);
}

void TvCustomButton::setPixmap(const QString &path, int stateCount)
{
    m_strip.load(path, stateCount);
    if (!m_strip.isEmpty())
        setFixedSize(m_strip.frameSize());
    update();
}

void TvCustomButton::enterEvent(QEvent *event)
{
    // The flag is set before signalEnter, so a slot that reads isHovering() already gets true.
    TvButtonInput::enter(this, m_hovering, m_hoverCursor, m_handCursor);
    QPushButton::enterEvent(event);
    emit signalEnter();
}

void TvCustomButton::leaveEvent(QEvent *event)
{
    TvButtonInput::leave(this, m_hovering);
    QPushButton::leaveEvent(event);
    emit signalLeave();
}

void TvCustomButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QPushButton::mousePressEvent(event);
}

void TvCustomButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    QPushButton::mouseReleaseEvent(event);
}

void TvCustomButton::keyPressEvent(QKeyEvent *event)
{
    if (!TvButtonInput::swallowKey(event))
        QPushButton::keyPressEvent(event);
}

void TvCustomButton::showEvent(QShowEvent *event)
{
    // A button hidden while hovered or pressed may miss the leave or release event, so each
    // showing starts from the normal state.
    m_hovering = false;
    m_pressed = false;
    QPushButton::showEvent(event);
}

void TvCustomButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    if (!m_strip.isEmpty()) {
        m_strip.paint(painter, rect(), TvImageStrip::stateOf(isEnabled(), m_pressed, m_hovering));
    } else {
        const QColor fill = m_pressed ? m_pressedColor : (m_hovering ? m_hoverColor : m_normalColor);
        // An unset colour is invalid and falls through to the styled face: with only the normal
        // colour set, hovering shows that face instead of a fill.
        if (fill.isValid()) {
            painter.fillRect(rect(), fill);
        } else {
            if (!m_noBorder) {
                painter.setPen(Qt::gray);
                painter.drawRect(0, 0, width() - 1, height() - 1);
            }
            // The button face without its label: the text is drawn below.
            QStyleOptionButton option;
            initStyleOption(&option);
            option.text.clear();
            option.icon = QIcon();
            painter.drawControl(QStyle::CE_PushButtonBevel, option);
        }
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(isEnabled() && m_textColor.isValid() ? m_textColor : QColor(Qt::gray));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}
