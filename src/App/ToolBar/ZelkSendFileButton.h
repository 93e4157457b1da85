#pragma once

#include <QWidget>

class ZelkClickLabel;

// The desktop's entrance to file transfer, at the right end of the top
// toolbar's handle: a click opens the send-file window, files dragged over
// it bring the organisation window up under it, files dropped on it open the
// send-file window with them. Until the owner reports the organisation
// loaded it looks disabled and a drag or drop only brings up a notice.
class ZelkSendFileButton : public QWidget
{
    Q_OBJECT

public:
    static const QString Caption;
    static const QString ReadyTip;
    static const QString NotReadyTip;
    static const QString NoticeTitle;

    explicit ZelkSendFileButton(QWidget *parent = nullptr);

    // Switches between the ready and the not-ready look and remembers it.
    void setButtonEnabled(bool enabled);
    bool isReady() const { return m_ready; }
    ZelkClickLabel *captionLabel() const { return m_captionLabel; }
    ZelkClickLabel *arrowLabel() const { return m_arrowLabel; }

    // The button's style sheet with the given hover background alpha.
    static QString styleSheetFor(int hoverAlpha);

public slots:
    void slotFileTransfer();

protected:
    void enterEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkSendFileButton)
    // Not ready: a notice at the cursor (never a modal box inside a drag).
    void showNotReadyNotice();

    ZelkClickLabel *m_captionLabel = nullptr;
    ZelkClickLabel *m_arrowLabel = nullptr;
    bool m_ready = false;
};
