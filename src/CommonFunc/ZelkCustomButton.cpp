/*
 * Paints a push button from state it tracks itself: the event handlers keep the hover and pressed
 * flags, and paintEvent turns them into a background colour or a frame of an image strip, with the
 * text on top. A state count of 0 selects the colours, a positive one the strip, and setBtnImage
 * switches between them. Mouse events still go on to QPushButton, which emits clicked().
 */
#include "CommonFunc/ZelkCustomButton.h"

#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "Controls/TvButtonInput.h"
#include "Controls/TvImageStrip.h"

namespace {
const QColor DimText(85, 85, 85);
}

ZelkCustomButton::ZelkCustomButton(QWidget *parent)
    : QPushButton(parent)
    , m_textColor(DimText)
    , m_hoverColor(31, 136, 242)
    , m_normalColor(Qt::white)
    , m_pressedColor(48, 145, 242)
{
    setFlat(true);
    setAutoDefault(false);
    setFocusPolicy(Qt::NoFocus);
    setFontFamily(QStringLiteral("微软雅黑"));
}

// The background colours stay invalid here, so without an image paintEvent draws the framed bevel
// until setBgColor supplies valid ones.
ZelkCustomButton::ZelkCustomButton(const QString &image, int stateCount, QWidget *parent)
    : QPushButton(parent)
    , m_textColor(Qt::white)
{
    setFlat(true);
    setAutoDefault(false);
    if (!image.isEmpty())
        setBtnImage(image, stateCount);
}

ZelkCustomButton::~ZelkCustomButton() = default;

void ZelkCustomButton::setBtnImage(const QString &path, int stateCount)
{
    // An empty path returns the button to its background colours; a size fixed by an earlier image
    // stays.
    if (path.isEmpty()) {
        m_stateCount = 0;
        m_strip = QPixmap();
        update();
        return;
    }
    // A count of zero or less means four frames. A strip 120 pixels wide then gives frames of 30,
    // and so does one of 122, since the division drops the remainder.
    m_stateCount = stateCount > 0 ? stateCount : 4;
    m_strip.load(path);
    m_frameWidth = m_strip.width() / m_stateCount;
    m_frameHeight = m_strip.height();
    setFixedSize(m_frameWidth, m_frameHeight);
    update();
}

void ZelkCustomButton::setBgColor(const QColor &normal, const QColor &hover, const QColor &pressed)
{
    m_normalColor = normal;
    m_hoverColor = hover;
    m_pressedColor = pressed;
    update();
}

void ZelkCustomButton::setSize(int w, int h)
{
    m_frameWidth = w;
    m_frameHeight = h;
    setFixedSize(w, h);
}

void ZelkCustomButton::setFontFamily(const QString &family)
{
    QFont f = font();
    f.setFamily(family);
    // Each change of family also resets the size to 14 pixels, so another size has to be set
    // afterwards.
    f.setPixelSize(14);
    setFont(f);
}

void ZelkCustomButton::setHoverCursor(const QCursor &cursor)
{
    m_hoverCursor = cursor;
}

void ZelkCustomButton::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void ZelkCustomButton::setChangeCursorShapeFlag(bool change)
{
    m_changeCursor = change;
}

void ZelkCustomButton::setPressed()
{
    // The flag holds until a mouse release or the next show event clears it.
    m_pressed = true;
    update();
}

void ZelkCustomButton::click()
{
    update();
}

void ZelkCustomButton::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    QPushButton::mousePressEvent(event);
}

void ZelkCustomButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before the base call, because that call may emit clicked() and the connected slots
    // should find the button up.
    m_pressed = false;
    QPushButton::mouseReleaseEvent(event);
}

void ZelkCustomButton::keyPressEvent(QKeyEvent *event)
{
    if (!TvButtonInput::swallowKey(event))
        QPushButton::keyPressEvent(event);
}

void ZelkCustomButton::showEvent(QShowEvent *)
{
    // A button hidden under the mouse may miss its leave or release event, so each show starts
    // from the normal state.
    m_hover = false;
    m_pressed = false;
}

void ZelkCustomButton::enterEvent(QEvent *event)
{
    TvButtonInput::enter(this, m_hover, m_changeCursor, m_hoverCursor);
    m_textColor = Qt::white;
    QPushButton::enterEvent(event);
    emit signalEnter();
}

void ZelkCustomButton::leaveEvent(QEvent *event)
{
    TvButtonInput::leave(this, m_hover);
    QPushButton::leaveEvent(event);
    m_textColor = DimText;
    emit signalLeave();
}

void ZelkCustomButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    // A one-pixel outline drawn by drawRect reaches one pixel past the given width and height; the
    // smaller rectangle keeps its right and bottom lines visible.
    const QRect frameRect(0, 0, width() - 1, height() - 1);
    if (m_stateCount == 0) {
        // Pressed wins over hover, and hover over normal.
        const QColor fill = m_pressed ? m_pressedColor : (m_hover ? m_hoverColor : m_normalColor);
        if (fill.isValid()) {
            painter.fillRect(rect(), fill);
        } else {
            painter.setPen(Qt::gray);
            painter.drawRect(frameRect);
            // The face without its label: the text is drawn below.
            QStyleOptionButton option;
            initStyleOption(&option);
            option.text.clear();
            option.icon = QIcon();
            painter.drawControl(QStyle::CE_PushButtonBevel, option);
        }
    } else if (!m_strip.isNull()) {
        const auto state = TvImageStrip::stateOf(isEnabled(), m_pressed, m_hover);
        if (m_stateCount == 1) {
            painter.drawPixmap(rect(), m_strip);
        } else {
            // Frames lie side by side: frame 2 of a strip with 30-pixel frames starts at x = 60.
            const int frame = TvImageStrip::frameFor(state, m_stateCount);
            painter.drawPixmap(rect(), m_strip, QRect(frame * m_frameWidth, 0, m_frameWidth, m_frameHeight));
        }
        if (m_hover) {
            painter.setPen(Qt::gray);
            painter.drawRect(frameRect);
        }
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(isEnabled() && m_textColor.isValid() ? m_textColor : QColor(Qt::gray));
        painter.drawText(rect(), Qt::AlignCenter, text());
        painter.setPen(Qt::gray);
        painter.drawRect(frameRect);
    }
}
