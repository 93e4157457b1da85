/*
 * Declares a title bar whose size is fixed at construction and which offers signals for clicks,
 * double clicks and closing. Its event handlers are thin, since the shared template
 * ZelkTitleBarBody does the work as a friend.
 */
#pragma once

#include <QFrame>

#include "Base/ZelkCommonFuncGlobal.h"

class QHBoxLayout;
class QLabel;
template <class> class ZelkTitleBarBody;
class ZelkClickTitileLabel;

// Draggable window title bar of a chosen size with an image close control.
class ZELKCOMMONFUNC_EXPORT ZelkCustomTitleWidget : public QFrame
{
    Q_OBJECT
public:
    // The two parameters marked as unused have no effect.
    ZelkCustomTitleWidget(const QString &title, const QString &unused, const QString &closeImage, int unusedStates,
                          int width, int height, QWidget *parent = nullptr);
    ~ZelkCustomTitleWidget() override;

signals:
    void signalClickClose();
    void signalDblClick();
    void sigClick();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // The template is also instantiated for ZelkCustomDlgTitleWidget, which has members of the
    // same names, so renaming one here may break the shared code.
    bool m_dragging = false;
    QString m_skinFile;
    int m_pressX = 0;
    int m_pressY = 0;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_tipLabel = nullptr;
    bool m_drawShadow = false;
    bool m_useDefaultCursor = false;
    ZelkClickTitileLabel *m_closeLabel = nullptr;
    QHBoxLayout *m_layout = nullptr;

private:
    friend class ZelkTitleBarBody<ZelkCustomTitleWidget>;
};
