#pragma once

#include <QPixmap>
#include <QRect>

class QPainter;

// A horizontal image strip with one frame per button state (0 normal,
// 1 hover, 2 pressed, 3 disabled), as the image buttons draw it.
class TvImageStrip
{
public:
    enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    // Loads the strip; a state count of 0 means 4. An empty path clears it.
    void load(const QString &path, int stateCount);
    void clear();

    bool isEmpty() const { return m_stateCount == 0; }
    int stateCount() const { return m_stateCount; }
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    QSize frameSize() const { return QSize(m_frameWidth, m_frameHeight); }
    const QPixmap &pixmap() const { return m_pixmap; }
    void setFrameSize(int w, int h);

    static State stateOf(bool enabled, bool pressed, bool hovering);
    // The frame shown for a state: a strip short of frames shows its hover
    // frame while pressed and its normal frame when disabled.
    static int frameFor(State state, int stateCount);

    // Draws the frame of the state scaled into target; a one-frame strip is
    // drawn whole.
    void paint(QPainter &painter, const QRect &target, State state) const;

private:
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_stateCount = 0;
    QPixmap m_pixmap;
};
