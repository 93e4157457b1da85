#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

class MessageServer;
class QSocketNotifier;

// Control lines on standard input: one JSON object per line with "cmd",
// answered by one line on standard output, {"ok":true,...} or
// {"ok":false,"error":"..."}. The end of the input ends nothing.
class MessageServerControl : public QObject
{
    Q_OBJECT

public:
    MessageServerControl(MessageServer *server, int inputFd, QObject *parent = nullptr);

    // Runs one line and returns the answer (without the line end).
    QByteArray execute(const QByteArray &line);

signals:
    void quitRequested();

private:
    void onReadable();
    QJsonObject run(const QJsonObject &command);

    MessageServer *m_server;
    int m_fd;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
    bool m_quit = false;
};
