#pragma once

#include <QByteArray>
#include <QVector>

#include <atomic>
#include <mutex>
#include <thread>

// A raw TCP peer on 127.0.0.1 that plays a script against the connections
// it accepts (one after another) and records every byte it read. For
// byte-exact request texts and proxy handshakes.
class ScriptedPeer
{
public:
    ScriptedPeer();
    ~ScriptedPeer();

    // Script steps, played in order on each accepted connection.
    ScriptedPeer &readUntil(const QByteArray &marker);
    ScriptedPeer &readBytes(int count);
    ScriptedPeer &send(const QByteArray &bytes);
    ScriptedPeer &sleepMs(int ms);
    // Waits until the client closes (reads and records what comes).
    ScriptedPeer &readToEnd();
    // How many connections to accept (default 1).
    ScriptedPeer &connections(int count);

    bool start();
    quint16 port() const { return m_port; }
    // Waits for the script to finish, then returns all bytes read.
    QByteArray received();
    // Bytes read per connection.
    QVector<QByteArray> receivedPerConnection();
    void stop();

private:
    struct Step
    {
        enum Kind { ReadUntil, ReadBytes, Send, Sleep, ReadToEnd } kind;
        QByteArray data;
        int count = 0;
    };
    void run();

    QVector<Step> m_steps;
    int m_connections = 1;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    QVector<QByteArray> m_received;
};
