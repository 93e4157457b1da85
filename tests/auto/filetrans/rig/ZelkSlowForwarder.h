#pragma once

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A TCP forwarder that lets the sender's bytes through at a fixed rate, so
// a transfer lasts long enough to be cut in the middle. The outgoing link
// binds a given address (the sender's, which the receiver expects); the
// answers go back at once. Closing either end closes the other.
class ZelkSlowForwarder : public QObject
{
public:
    ZelkSlowForwarder(const QHostAddress &listen, quint16 port, const QHostAddress &bindAs,
                      const QHostAddress &target, qint64 bytesPerSecond)
        : m_bindAs(bindAs)
        , m_target(target)
        , m_port(port)
        , m_perTick(bytesPerSecond * TickMs / 1000)
    {
        m_server.listen(listen, port);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *in = m_server.nextPendingConnection())
                pair(in);
        });
        m_tick.setInterval(TickMs);
        connect(&m_tick, &QTimer::timeout, this, &ZelkSlowForwarder::pump);
        m_tick.start();
    }

    // The sockets outlive this object's members (those the server accepted
    // are its children): each says it disconnected as it is destroyed, and
    // the pair's handler would then touch a socket half gone. Silenced first.
    ~ZelkSlowForwarder() override
    {
        m_tick.stop();
        m_server.close();
        for (const Pair &p : qAsConst(m_pairs)) {
            for (QTcpSocket *s : {p.in.data(), p.out.data()}) {
                if (s)
                    s->disconnect();
            }
        }
    }

    bool isListening() const { return m_server.isListening(); }

private:
    static constexpr int TickMs = 20;
    struct Pair
    {
        QPointer<QTcpSocket> in;
        QPointer<QTcpSocket> out;
    };

    void pair(QTcpSocket *in)
    {
        in->setReadBufferSize(m_perTick * 2);
        auto *out = new QTcpSocket(this);
        out->bind(m_bindAs, 0);
        out->connectToHost(m_target, m_port);
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        // What one end said before it closed still reaches the other.
        QPointer<QTcpSocket> pin(in), pout(out);
        auto closeBoth = [pin, pout] {
            if (pin && pout && pout->bytesAvailable())
                pin->write(pout->readAll());
            for (QTcpSocket *s : {pin.data(), pout.data()}) {
                if (!s)
                    continue;
                s->disconnect();
                // Out before the socket goes: deleting it drops what is
                // still buffered.
                s->flush();
                s->disconnectFromHost();
                s->deleteLater();
            }
        };
        connect(in, &QTcpSocket::disconnected, this, closeBoth);
        connect(out, &QTcpSocket::disconnected, this, closeBoth);
        connect(out, &QAbstractSocket::errorOccurred, this, closeBoth);
        m_pairs.append(Pair{in, out});
    }

    void pump()
    {
        for (int i = m_pairs.size() - 1; i >= 0; --i) {
            Pair &p = m_pairs[i];
            if (!p.in || !p.out) {
                m_pairs.removeAt(i);
                continue;
            }
            if (p.out->state() != QAbstractSocket::ConnectedState)
                continue;
            const QByteArray bytes = p.in->read(m_perTick);
            if (!bytes.isEmpty())
                p.out->write(bytes);
        }
    }

    QTcpServer m_server;
    QHostAddress m_bindAs;
    QHostAddress m_target;
    quint16 m_port;
    qint64 m_perTick;
    QTimer m_tick;
    QList<Pair> m_pairs;
};
