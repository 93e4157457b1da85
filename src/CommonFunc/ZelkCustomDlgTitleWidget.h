/*
 * Declares a title bar that holds its child widgets, layout and press state, and offers signals
 * for what the user does with it. The friend template ZelkTitleBarBody gets the widget itself with
 * each mouse event and can reach these protected members, so a change to them has to be checked
 * against the template.
 */
#pragma once

#include <QFrame>

#include "Base/ZelkCommonFuncGlobal.h"

class QHBoxLayout;
class QLabel;
template <class> class ZelkTitleBarBody;
class ZelkCustomButton;

// Draggable 30-pixel title bar of the library's dialogs: icon, title, an
// optional tip and a close button.
class ZELKCOMMONFUNC_EXPORT ZelkCustomDlgTitleWidget : public QFrame
{
    Q_OBJECT
public:
    explicit ZelkCustomDlgTitleWidget(QWidget *parent = nullptr);
    ZelkCustomDlgTitleWidget(const QString &title, const QString &unused, const QString &closeImage, int closeStates,
                             QWidget *parent = nullptr);
    ~ZelkCustomDlgTitleWidget() override;

    void setTitleText(const QString &text);
    void setTitleFont(const QFont &font);
    void setTitleIcon(const QPixmap &pixmap);
    void setTitlePos(int spacing);
    void setSpace(int spacing);
    void setCloseBtnSize(int w, int h);
    void setDrawShadowFlag(bool draw);
    void setUseDefalutCursorShapeFlag(bool useDefault);
    void insertWidget(QWidget *widget, int index, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    void setTipText(const QString &text);
    void setTitleImage(const QString &, const QString &, int);

    QString skinFile() const { return m_skinFile; }

signals:
    void signalClickClose();
    void signalDblClick();
    void sigClick();

public slots:
    void slotChangeSkin(const QString &strSkinFileName);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    bool m_dragging = false;
    // The last path passed to slotChangeSkin that named an existing file; empty before that.
    QString m_skinFile;
    int m_pressX = 0;
    int m_pressY = 0;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    // Null until the first setTipText call, unlike the icon, title and close button, which both
    // constructors create.
    QLabel *m_tipLabel = nullptr;
    // On from the start, so the bottom line is drawn until setDrawShadowFlag(false).
    bool m_drawShadow = true;
    bool m_useDefaultCursor = false;
    ZelkCustomButton *m_closeButton = nullptr;
    QHBoxLayout *m_layout = nullptr;

private:
    friend class ZelkTitleBarBody<ZelkCustomDlgTitleWidget>;
    // Call it once the child widgets exist; it hands the close button and its alignment to the
    // shared layout code.
    void finishLayout(Qt::Alignment closeAlignment);
};
