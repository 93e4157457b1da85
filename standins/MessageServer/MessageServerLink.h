#pragma once

#include "MessageServerFrameReader.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

class QTcpSocket;

// One client's connection: the socket, the frame reader, who signed in on
// it and a bounded queue of outgoing frames. The queue writes frames whole,
// in pieces of a few bytes or two at a time, as the fault switches ask; a
// client that does not read until the queue passes its bound is to be
// dropped.
class MessageServerLink : public QObject
{
    Q_OBJECT

public:
    enum class State { Verifying, Verified, SignedIn };
    enum class Split { Off, Bytes, Merge };

    // Bytes waiting for one client (queue, delayed relays and the socket's
    // own buffer) before it counts as not reading.
    static constexpr qint64 MaxQueuedBytes = 8 * 1024 * 1024;

    MessageServerLink(int id, QTcpSocket *socket, const MessageServerCipher &cipher, QObject *parent = nullptr);
    ~MessageServerLink() override;

    int id() const { return m_id; }
    // The client's address as seen from here (IPv4 text where it is one).
    QString observedAddress() const { return m_observedAddress; }
    // Bytes of an incomplete frame from the client.
    int bufferedBytes() const { return m_reader.bufferedBytes(); }

    // Who is signed in here and what the link is waiting for.
    State state = State::Verifying;
    QByteArray challenge;
    QString employeeId;
    QString globalId;
    QString company;
    QList<qint32> clientIps;
    QString internetIpOverride;
    // What look-ups report as the client's addresses instead of its own
    // (a client announcing addresses nobody else can reach); empty: none.
    QList<qint32> clientIpsOverride;
    // The next look-up is answered right after the one that follows it (a
    // busy server answering in the other order); the held request waits
    // here, serialised, and goes with the link.
    bool holdNextLookUp = false;
    bool lookUpHeld = false;
    QByteArray heldLookUp;

    QString internetIp() const { return internetIpOverride.isEmpty() ? m_observedAddress : internetIpOverride; }
    QList<qint32> reportedClientIps() const { return clientIpsOverride.isEmpty() ? clientIps : clientIpsOverride; }
    void touch() { m_lastActivity.restart(); }
    qint64 idleMs() const { return m_lastActivity.elapsed(); }

    void setSplit(Split split, int pieceBytes);
    // Queues bytes to write as they are. False, nothing queued, when that
    // would pass MaxQueuedBytes or the link is ending.
    bool enqueue(const QByteArray &bytes);
    // The same after delayMs, keeping the order of everything delayed.
    bool enqueueDelayed(const QByteArray &bytes, int delayMs);

    // Closes once the queue is written (at most two seconds later).
    void closeGracefully();
    // Closes at once, dropping what is queued.
    void abort();
    bool isEnding() const { return m_ending; }

signals:
    void frameReceived(MessageServerLink *link, const MessageServerFrame::Received &frame);
    void readerFailed(MessageServerLink *link, const QString &reason);
    void gone(MessageServerLink *link);

private:
    struct Delayed
    {
        qint64 dueMs;
        QByteArray bytes;
    };

    void onReadyRead();
    void onDisconnected();
    qint64 pendingBytes() const;
    void schedulePump(int ms);
    void pump();
    void releaseDelayed();
    void writeNow(const QByteArray &bytes);

    int m_id;
    QTcpSocket *m_socket;
    MessageServerFrameReader m_reader;
    QString m_observedAddress;
    QElapsedTimer m_lastActivity;
    QElapsedTimer m_clock;

    Split m_split = Split::Off;
    int m_pieceBytes = 0;
    std::deque<QByteArray> m_queue;
    int m_frontOffset = 0;
    qint64 m_queuedBytes = 0;
    QTimer m_pumpTimer;
    bool m_mergeWaited = false;

    std::deque<Delayed> m_delayed;
    qint64 m_delayedBytes = 0;
    QTimer m_delayTimer;

    bool m_ending = false;
    bool m_closing = false;
    bool m_gone = false;
};
