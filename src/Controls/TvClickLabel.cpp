/*
 * Turns hovering into style changes and mouse events into signals. While hover effects are on,
 * entering and leaving a label that has text rebuild its style sheet from the stored colours. The
 * handlers pass their events on to the base label after emitting their own signals.
 */
#include "Controls/TvClickLabel.h"

#include <QMouseEvent>

TvClickLabel::TvClickLabel(QWidget *parent)
    : TvElidedLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TvClickLabel::setTextColor(const QColor &color)
{
    m_textColor = color;
    // The hover colour is reset as well, so call setHoverColor after setTextColor, not before.
    m_hoverColor = color;
    setStyleSheet(QStringLiteral("TvClickLabel {color: %1;}").arg(color.name()));
}

void TvClickLabel::setHoverColor(const QColor &color)
{
    m_hoverColor = color;
}

void TvClickLabel::setText(const QString &text)
{
    // Automation tools read the text from this property.
    setProperty("Text4Brem", text);
    // QLabel::setText is not virtual: a call through a QLabel pointer changes the text but not the
    // property.
    QLabel::setText(text);
}

void TvClickLabel::setUnderline(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void TvClickLabel::enterEvent(QEvent *event)
{
    if (!m_hoverEffectsOff) {
        // An empty label keeps its style sheet, but the underline, the flag and the signal still
        // follow the pointer.
        if (!text().isEmpty()) {
            if (m_hoverBackground.isValid())
                setStyleSheet(QStringLiteral("TvClickLabel {color: %1;background-color: %2}")
                                  .arg(m_hoverColor.name(), m_hoverBackground.name()));
            else
                setStyleSheet(QStringLiteral("TvClickLabel {color: %1}").arg(m_hoverColor.name()));
        }
        setUnderline(m_underlineOnHover);
        m_hovering = true;
        emit enterLabel();
    }
    TvElidedLabel::enterEvent(event);
}

void TvClickLabel::leaveEvent(QEvent *event)
{
    if (!m_hoverEffectsOff) {
        if (!text().isEmpty()) {
            if (m_normalBackground.isValid())
                setStyleSheet(QStringLiteral("TvClickLabel {color: %1;background-color: %2}")
                                  .arg(m_textColor.name(), m_normalBackground.name()));
            else
                setStyleSheet(QStringLiteral("TvClickLabel {color: %1;}").arg(m_textColor.name()));
        }
        setUnderline(false);
        m_hovering = false;
        emit leaveLabel();
    }
    TvElidedLabel::leaveEvent(event);
}

void TvClickLabel::mousePressEvent(QMouseEvent *event)
{
    // Compares the whole set of held buttons, so a right press while the left button is down emits
    // nothing.
    if (event->buttons() == Qt::RightButton)
        emit sigUserSelToolsMenu();
    TvElidedLabel::mousePressEvent(event);
}

void TvClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the label and released outside it does not count as a click.
    if (rect().contains(event->pos())) {
        if (event->button() == Qt::LeftButton)
            emit clicked();
        else if (event->button() == Qt::RightButton)
            emit rightclicked();
    }
    TvElidedLabel::mouseReleaseEvent(event);
}

void TvClickLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit doubleclicked();
    TvElidedLabel::mouseDoubleClickEvent(event);
}

void TvClickLabel::focusOutEvent(QFocusEvent *event)
{
    emit sigFocusOutEvent();
    TvElidedLabel::focusOutEvent(event);
}
