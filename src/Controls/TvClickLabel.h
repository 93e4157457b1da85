/*
 * A label whose look follows the pointer and whose clicks come out as signals. The setters mostly
 * store values that the next enter or leave event reads; setTextColor and setText take effect at
 * once.
 */
#pragma once

#include <QColor>

#include "Controls/TvElidedLabel.h"

// Link-like label: colours and underlines itself on hover and reports
// clicks.
class TvClickLabel : public TvElidedLabel
{
    Q_OBJECT
public:
    explicit TvClickLabel(QWidget *parent = nullptr);

    void setTextColor(const QColor &color);
    void setHoverColor(const QColor &color);
    void setText(const QString &text);

    void setUnderlineOnHover(bool on) { m_underlineOnHover = on; }
    // When on, enter and leave change no style and no hovering flag, and enterLabel and leaveLabel
    // are not emitted.
    void setHoverEffectsOff(bool off) { m_hoverEffectsOff = off; }
    void setHoverBackground(const QColor &c) { m_hoverBackground = c; }
    void setNormalBackground(const QColor &c) { m_normalBackground = c; }
    bool isHovering() const { return m_hovering; }

signals:
    void clicked();
    void rightclicked();
    void doubleclicked();
    void enterLabel();
    void leaveLabel();
    void sigUserSelToolsMenu();
    void sigFocusOutEvent();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setUnderline(bool on);

    bool m_underlineOnHover = false;
    bool m_hovering = false;
    bool m_hoverEffectsOff = false;
    // Until setTextColor is called this is invalid, and its name() gives #000000, so leaving the
    // label makes the text black.
    QColor m_textColor;
    QColor m_hoverColor;
    QColor m_hoverBackground;
    QColor m_normalBackground;
};
