/*
 * Declares a push button that does its own painting. The setters store colours, sizes or an image,
 * the event handlers store the mouse state, and paintEvent reads both.
 */
#pragma once

#include <QColor>
#include <QCursor>
#include <QPixmap>
#include <QPushButton>

#include "Base/ZelkCommonFuncGlobal.h"

// Painted push button: an image strip with one frame per state (normal,
// hover, pressed, disabled) or three background colours.
class ZELKCOMMONFUNC_EXPORT ZelkCustomButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZelkCustomButton(QWidget *parent = nullptr);
    // An empty image leaves the button without a strip; otherwise a stateCount of zero or less is
    // read as four.
    ZelkCustomButton(const QString &image, int stateCount, QWidget *parent = nullptr);
    ~ZelkCustomButton() override;

    void setBtnImage(const QString &path, int stateCount);
    void setBgColor(const QColor &normal, const QColor &hover, const QColor &pressed);
    void setSize(int w, int h);
    void setFontFamily(const QString &family);
    void setHoverCursor(const QCursor &cursor);
    void setTextColor(const QColor &color);
    void setChangeCursorShapeFlag(bool change);
    void setPressed();
    // Repaints only; it does not emit clicked().
    void click();

    int stateCount() const { return m_stateCount; }
    QColor textColor() const { return m_textColor; }

signals:
    void signalEnter();
    void signalLeave();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

    bool m_hover = false;
    bool m_pressed = false;
    bool m_changeCursor = true;
    // Size of one frame, set by setBtnImage or setSize, which also fix the widget to it.
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    // 0 means that no strip is used.
    int m_stateCount = 0;
    QPixmap m_strip;
    QCursor m_hoverCursor{Qt::PointingHandCursor};
    // A colour that no constructor or setter fills stays invalid, and paintEvent tests for that:
    // invalid text is drawn gray, an invalid background as a bevel.
    QColor m_textColor;
    QColor m_hoverColor;
    QColor m_normalColor;
    QColor m_pressedColor;
};
