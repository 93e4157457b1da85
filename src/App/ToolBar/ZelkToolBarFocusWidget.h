#pragma once

#include <QWidget>

class QHBoxLayout;
class QTimer;
class ZelkMainTopToolBar;
class ZelkSendFileButton;
class ZelkTopToolBarItemFrame;

// The top toolbar's handle: a small window centred above the bar with the
// "desktop" and Zelk items and the send-file button. It starts the
// file-transfer service once the message server's address is known and
// unlocks the button when the organisation has loaded.
class ZelkToolBarFocusWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ZelkToolBarFocusWidget(ZelkMainTopToolBar *parent);

    // byClick: the Zelk item is clicked (shows the main window); else it
    // only becomes the selected one and the bar stays shown.
    void selectZelkItem(bool byClick);

    ZelkTopToolBarItemFrame *desktopItem() const { return m_desktopItem; }
    ZelkTopToolBarItemFrame *zelkItem() const { return m_zelkItem; }
    ZelkSendFileButton *sendFileButton() const { return m_sendFileButton; }
    // Null while no poll runs.
    QTimer *pollTimer() const { return m_pollTimer; }

signals:
    void sigShowMainToolBar();
    void sigHideMainToolBar();
    void sigChangeChannl(int nIndex);
    void sigSetIsToolBarStay(bool bIsStay);

public slots:
    void slotActiveTCPListen();
    void slotWaitFinshed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkToolBarFocusWidget)

    QHBoxLayout *m_layout = nullptr;
    ZelkTopToolBarItemFrame *m_desktopItem = nullptr;
    ZelkTopToolBarItemFrame *m_zelkItem = nullptr;
    ZelkSendFileButton *m_sendFileButton = nullptr;
    QTimer *m_pollTimer = nullptr;
};
