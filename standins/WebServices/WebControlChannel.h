#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <functional>

// Control lines on standard input: one JSON object per line, one answer
// line on standard output for each. The end of input only ends the
// channel, never the server.
class WebControlChannel : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<QByteArray(const QByteArray &)>;
    explicit WebControlChannel(Handler handler, QObject *parent = nullptr);

private:
    void onReadable();

    Handler m_handler;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};
