#pragma once

#include <QObject>
#include <QString>

// Writes one frame to a named pipe per call: up to three tries to reach the
// server, each followed by a short pause when it fails.
class VekNamedPipeSender : public QObject
{
    Q_OBJECT

public:
    static const int Tries = 3;
    static const int RetryPauseMs = 50;

    explicit VekNamedPipeSender(QObject *parent = nullptr);

    void setPipeName(const QString &name) { m_pipeName = name; }
    QString pipeName() const { return m_pipeName; }

    // True when the server was reached and both the number and the text
    // were written.
    bool sendMessage(int nMsg, const QString &strMsgData);

private:
    Q_DISABLE_COPY(VekNamedPipeSender)
    QString m_pipeName;
};
