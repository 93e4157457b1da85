#pragma once

#include "Common/pipe/VekThreadExecutor.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>

// The server loop of a named pipe, run in a thread of its owner (see
// VekNamedPipeListener): every frame read is emitted. The loop checks its
// stop flag between short waits, so stop() ends it promptly, and sets its
// pipe up again when the runtime folder was made again.
class VekPipeListener : public VekThreadExecutor
{
    Q_OBJECT

public:
    explicit VekPipeListener(const QString &pipeName, QObject *parent = nullptr);

    void stop() { m_stop = true; }
    // Blocks until the server pipe exists (true) or could not be created or
    // the time ran out (false).
    bool waitUntilListening(int timeoutMs);

signals:
    void signalRecieveMsg(int nMsg, QString strMsgData);

protected:
    void execute() override;

private:
    enum class State { Starting, Listening, Ended };
    void setState(State state);

    QString m_pipeName;
    std::atomic<bool> m_stop{false};
    QMutex m_stateLock;
    QWaitCondition m_stateChanged;
    State m_state = State::Starting;
};
