/*
 * A push button that keeps its own hover and press state beside that of QPushButton and paints
 * itself from it. A loaded strip takes precedence over the background colours, and the text colour
 * applies in both cases. The colour setters request a repaint, so they may be called at any time.
 */
#pragma once

#include <QColor>
#include <QCursor>
#include <QPushButton>

#include "Controls/TvImageStrip.h"

// Push button drawn from a horizontal image strip (one frame per state) or,
// without a strip, from three background colours.
class TvCustomButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TvCustomButton(QWidget *parent = nullptr);
    TvCustomButton(const QString &pixmapPath, int stateCount, QWidget *parent = nullptr);

    void setPixmap(const QString &path, int stateCount);

    int stateCount() const { return m_strip.stateCount(); }
    bool isHovering() const { return m_hovering; }
    // Follows the left mouse button alone and stays true when the pointer is dragged off the
    // button, unlike isDown().
    bool isPressedDown() const { return m_pressed; }

    // Plain properties that the owner sets after construction.
    void setHoverCursorEnabled(bool on) { m_hoverCursor = on; }
    void setTextColor(const QColor &c) { m_textColor = c; update(); }
    void setNormalColor(const QColor &c) { m_normalColor = c; update(); }
    void setHoverColor(const QColor &c) { m_hoverColor = c; update(); }
    void setPressedColor(const QColor &c) { m_pressedColor = c; update(); }
    void setNoBorder(bool on) { m_noBorder = on; update(); }
    QColor textColor() const { return m_textColor; }

signals:
    void signalEnter();
    void signalLeave();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void initCommon();

    bool m_hovering = false;
    bool m_pressed = false;
    // Whether entering changes the cursor; the cursor shape itself is in m_handCursor.
    bool m_hoverCursor = true;
    TvImageStrip m_strip;
    QCursor m_handCursor{Qt::PointingHandCursor};
    QColor m_textColor{Qt::black};
    // The three background colours start invalid, which paintEvent takes as no fill.
    QColor m_normalColor;
    QColor m_hoverColor;
    QColor m_pressedColor;
    bool m_noBorder = false;
};
