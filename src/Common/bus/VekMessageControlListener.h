#pragma once

#include <QWidget>

class PlatformMessageReceiver;

// The centre's hidden window: it carries the property
// "VekMessage_Center_Prop" and turns each WM_COPYDATA it gets into
// signalRecieveMsg, whose answer flag becomes the reply (1 or 0).
class VekMessageControlListener : public QWidget
{
    Q_OBJECT

public:
    VekMessageControlListener();
    ~VekMessageControlListener() override;

    quint64 messageWindowHandle() const;

signals:
    void signalRecieveMsg(int nMsg, QString strMsgData, bool &result);

private:
    Q_DISABLE_COPY(VekMessageControlListener)
    PlatformMessageReceiver *m_window = nullptr;
};
