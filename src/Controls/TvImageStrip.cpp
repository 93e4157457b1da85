/*
 * Cuts a picture into equal frames side by side and paints the one for a button's state. The state
 * count also marks whether a strip is set.
 */
#include "Controls/TvImageStrip.h"

#include <QPainter>

void TvImageStrip::load(const QString &path, int stateCount)
{
    if (path.isEmpty()) {
        clear();
        return;
    }
    m_stateCount = stateCount > 0 ? stateCount : 4;
    m_pixmap.load(path);
    // Integer division: 122 pixels and 4 states give 30-pixel frames, and the last 2 columns are
    // not drawn.
    m_frameWidth = m_pixmap.width() / m_stateCount;
    m_frameHeight = m_pixmap.height();
}

void TvImageStrip::clear()
{
    m_stateCount = 0;
    m_pixmap = QPixmap();
}

void TvImageStrip::setFrameSize(int w, int h)
{
    m_frameWidth = w;
    m_frameHeight = h;
}

TvImageStrip::State TvImageStrip::stateOf(bool enabled, bool pressed, bool hovering)
{
    if (!enabled)
        return Disabled;
    if (pressed)
        return Pressed;
    return hovering ? Hover : Normal;
}

int TvImageStrip::frameFor(State state, int stateCount)
{
    // With 2 frames, Pressed (2) falls back to frame 1 and Disabled (3) to frame 0.
    if (int(state) < stateCount)
        return int(state);
    return (state == Hover || state == Pressed) ? 1 : 0;
}

void TvImageStrip::paint(QPainter &painter, const QRect &target, State state) const
{
    if (m_stateCount <= 0 || m_pixmap.isNull())
        return;
    if (m_stateCount == 1) {
        painter.drawPixmap(target, m_pixmap);
        return;
    }
    const int frame = frameFor(state, m_stateCount);
    painter.drawPixmap(target, m_pixmap, QRect(frame * m_frameWidth, 0, m_frameWidth, m_frameHeight));
}
