#pragma once

#include <QObject>
#include <QString>

class QThread;
class VekPipeListener;

// Listens on a named pipe in a worker thread of its own and re-emits each
// frame in the thread of this object. Destruction stops the loop and waits
// for the thread.
class VekNamedPipeListener : public QObject
{
    Q_OBJECT

public:
    // How long startListen waits for the pipe to exist.
    static const int StartWaitMs = 2000;

    explicit VekNamedPipeListener(QObject *parent = nullptr);
    ~VekNamedPipeListener() override;

    // True when the pipe is up; a running listener is stopped first.
    bool startListen(const QString &pipeName);
    bool isListening() const { return m_executor != nullptr; }

signals:
    void signalRecieveMsg(int nMsg, QString strMsgData);

private:
    Q_DISABLE_COPY(VekNamedPipeListener)
    void stopListen();

    QThread *m_thread = nullptr;
    VekPipeListener *m_executor = nullptr;
};
