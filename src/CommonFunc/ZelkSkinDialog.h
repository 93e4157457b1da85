#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QColor>
#include <QDialog>

class PlatformMessageReceiver;
struct PlatformWindowMessage;
class ZelkCustomDlgTitleWidget;

// Frameless dialog base with a dialog title bar and a white content area
// that follows the program's skin: another process of the same user sends
// its message window "SkinChanged:<skin file>" as WM_COPYDATA and the title
// bar takes the new skin; message 3025 calls doOnMsgChangeSkin().
// Subclasses mark messageWindow() with a property so others can find it.
class ZELKCOMMONFUNC_EXPORT ZelkSkinDialog : public QDialog
{
    Q_OBJECT
public:
    ZelkSkinDialog(const QString &title, const QString &unused, const QString &closeImage, int unusedStates,
                   int width, int height, QWidget *parent = nullptr);
    virtual ~ZelkSkinDialog();

    void setTitleIcon(const QPixmap &pixmap);
    void setTitleHeight(int height);
    void setContentBgColor(const QString &color);
    static void setBoderLineColor(const QColor &color);

    // The window other processes send to; lives as long as the dialog.
    PlatformMessageReceiver *messageWindow() const { return m_messageWindow; }

    static QColor s_borderLineColor;
    static const quint32 SkinChangedMessage = 3025;

public slots:
    // Destroys the native window (and its children's); the dialog object
    // stays and can be shown again.
    virtual void slotClose();

protected:
    virtual void doOnMsgChangeSkin();
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
    void paintEvent(QPaintEvent *event) override;

    QWidget *m_pContentWidget = nullptr;
    ZelkCustomDlgTitleWidget *m_pTitleWidget = nullptr;

private:
    Q_DISABLE_COPY(ZelkSkinDialog)
    qint64 handleWindowMessage(const PlatformWindowMessage &message);
    void showTitleSkin();

    PlatformMessageReceiver *m_messageWindow = nullptr;
    QString m_titleStyle;
};
