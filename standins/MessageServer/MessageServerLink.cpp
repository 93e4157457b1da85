/*
 * Carries one client's traffic: received bytes go through the frame reader and leave as signals,
 * outgoing bytes go through m_queue, which pump writes in the way the split mode asks. Delayed
 * frames wait in m_delayed until releaseDelayed moves them to m_queue, and both queues count
 * towards one bound. The end comes in stages: m_ending refuses new traffic, m_closing lets pump
 * disconnect once the queue is written, and m_gone marks the connection as finished, with the gone
 * signal emitted once.
 */
#include "MessageServerLink.h"

#include "Platform/PlatformSocketWrite.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {
// A lone frame waits this long for a partner in merge mode.
constexpr int kMergeWaitMs = 50;
// Pause between pieces in split mode, so that they leave as separate writes.
constexpr int kPiecePauseMs = 1;
// For a client that does not read: after this time a graceful close turns into an abort.
constexpr int kCloseGraceMs = 2000;
} // namespace

MessageServerLink::MessageServerLink(int id, QTcpSocket *socket, const MessageServerCipher &cipher,
                                     QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_socket(socket)
    , m_reader(cipher)
{
    m_socket->setParent(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QHostAddress peer = m_socket->peerAddress();
    bool isV4 = false;
    // The conversion also succeeds for an IPv4-mapped IPv6 peer, as a dual-stack listener reports
    // it, so such a client gets plain IPv4 text too.
    const quint32 v4 = peer.toIPv4Address(&isV4);
    m_observedAddress = isV4 ? QHostAddress(v4).toString() : peer.toString();
    m_lastActivity.start();
    m_clock.start();
    m_pumpTimer.setSingleShot(true);
    m_delayTimer.setSingleShot(true);
    connect(&m_pumpTimer, &QTimer::timeout, this, &MessageServerLink::pump);
    connect(&m_delayTimer, &QTimer::timeout, this, &MessageServerLink::releaseDelayed);
    connect(m_socket, &QTcpSocket::readyRead, this, &MessageServerLink::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &MessageServerLink::onDisconnected);
    // An error that leaves the socket connected does not end the link. For the others the
    // disconnected signal may arrive as well; m_gone makes the second call do nothing.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError || m_socket->state() != QAbstractSocket::ConnectedState)
            onDisconnected();
    });
}

MessageServerLink::~MessageServerLink() = default;

void MessageServerLink::onReadyRead()
{
    if (m_ending)
        return;
    m_reader.append(m_socket->readAll());
    MessageServerFrame::Received frame;
    // A slot may end the link while it handles a frame, so m_ending is checked again before each
    // one and the frames behind it are then not delivered. A reader failure is reported after the
    // good frames that came before it.
    while (!m_ending && m_reader.next(&frame) == MessageServerFrameReader::FrameReady)
        emit frameReceived(this, frame);
    if (!m_ending && m_reader.failed())
        emit readerFailed(this, QString::fromLatin1(m_reader.error()));
}

void MessageServerLink::onDisconnected()
{
    if (m_gone)
        return;
    // Set before the signal, so that a slot calling abort returns early instead of emitting gone a
    // second time.
    m_gone = true;
    m_ending = true;
    m_pumpTimer.stop();
    m_delayTimer.stop();
    emit gone(this);
}

qint64 MessageServerLink::pendingBytes() const
{
    // A frame being written in pieces counts in full until its last piece is out.
    return m_queuedBytes + m_delayedBytes + (m_socket ? m_socket->bytesToWrite() : 0);
}

void MessageServerLink::setSplit(Split split, int pieceBytes)
{
    m_split = split;
    m_pieceBytes = qMax(1, pieceBytes);
    // Frames queued under the former mode need a new start. m_frontOffset is kept, so a
    // half-written frame goes on where it stopped.
    schedulePump(0);
}

bool MessageServerLink::enqueue(const QByteArray &bytes)
{
    if (m_ending || pendingBytes() + bytes.size() > MaxQueuedBytes)
        return false;
    m_queue.push_back(bytes);
    m_queuedBytes += bytes.size();
    // With Bytes a running timer already paces the pieces and is left alone. With Merge it is
    // restarted at 0, so that a second frame ends the wait of the first at once.
    if (m_split == Split::Off)
        pump();
    else if (!m_pumpTimer.isActive() || m_split == Split::Merge)
        schedulePump(0);
    return true;
}

bool MessageServerLink::enqueueDelayed(const QByteArray &bytes, int delayMs)
{
    if (m_ending || pendingBytes() + bytes.size() > MaxQueuedBytes)
        return false;
    // The short cut is taken only while nothing is delayed; otherwise this frame would overtake
    // the waiting ones.
    if (delayMs <= 0 && m_delayed.empty())
        return enqueue(bytes);
    qint64 due = m_clock.elapsed() + qMax(0, delayMs);
    // Due times never decrease along the queue, which lets the timer watch the front alone. A
    // frame queued at 0 ms with a delay of 500 is due at 500; one queued at 200 ms with a delay of
    // 100 would be due at 300 and is moved to 500.
    if (!m_delayed.empty())
        due = qMax(due, m_delayed.back().dueMs);
    m_delayed.push_back({due, bytes});
    m_delayedBytes += bytes.size();
    if (!m_delayTimer.isActive())
        m_delayTimer.start(int(qMax<qint64>(0, m_delayed.front().dueMs - m_clock.elapsed())));
    return true;
}

void MessageServerLink::releaseDelayed()
{
    const qint64 now = m_clock.elapsed();
    while (!m_delayed.empty() && m_delayed.front().dueMs <= now) {
        QByteArray bytes = std::move(m_delayed.front().bytes);
        m_delayed.pop_front();
        m_delayedBytes -= bytes.size();
        // Not through enqueue: the bytes were checked against the bound when they were accepted,
        // and here they only move from one count to the other.
        m_queue.push_back(bytes);
        m_queuedBytes += bytes.size();
    }
    if (!m_delayed.empty())
        m_delayTimer.start(int(qMax<qint64>(0, m_delayed.front().dueMs - now)));
    pump();
}

void MessageServerLink::schedulePump(int ms)
{
    if (!m_gone)
        m_pumpTimer.start(ms);
}

void MessageServerLink::writeNow(const QByteArray &bytes)
{
    // Straight to the client while nothing is queued: a relay that waits
    // for its event loop before each frame adds a pass to every exchange.
    PlatformSocketWrite::writeNow(m_socket, bytes.constData(), bytes.size());
}

void MessageServerLink::pump()
{
    if (m_gone)
        return;
    switch (m_split) {
    case Split::Off:
        while (!m_queue.empty()) {
            QByteArray bytes = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= bytes.size();
            // The offset is non-zero only when the mode changed from Bytes in the middle of a
            // frame; the client must get just the rest of it.
            writeNow(m_frontOffset ? bytes.mid(m_frontOffset) : bytes);
            m_frontOffset = 0;
        }
        break;
    case Split::Bytes:
        if (!m_queue.empty()) {
            const QByteArray &front = m_queue.front();
            // The last piece may be shorter: 10 bytes in pieces of 4 leave as 4, 4 and 2.
            const int n = qMin(m_pieceBytes, front.size() - m_frontOffset);
            writeNow(front.mid(m_frontOffset, n));
            m_frontOffset += n;
            if (m_frontOffset >= front.size()) {
                // front refers into the queue, so its size is taken off before pop_front destroys
                // it.
                m_queuedBytes -= front.size();
                m_queue.pop_front();
                m_frontOffset = 0;
            }
            if (!m_queue.empty()) {
                schedulePump(kPiecePauseMs);
                return;
            }
        }
        break;
    case Split::Merge:
        while (!m_queue.empty()) {
            // m_mergeWaited tells the first look at a lone frame from the one after the wait, when
            // it is written without a partner. It is cleared after each write, so the odd one of
            // three frames gets a wait of its own. A closing link does not wait.
            if (m_queue.size() == 1 && !m_mergeWaited && !m_closing) {
                m_mergeWaited = true;
                schedulePump(kMergeWaitMs);
                return;
            }
            QByteArray bytes = m_frontOffset ? m_queue.front().mid(m_frontOffset) : m_queue.front();
            m_queuedBytes -= m_queue.front().size();
            m_queue.pop_front();
            m_frontOffset = 0;
            if (!m_queue.empty()) {
                bytes += m_queue.front();
                m_queuedBytes -= m_queue.front().size();
                m_queue.pop_front();
            }
            m_mergeWaited = false;
            writeNow(bytes);
        }
        break;
    }
    // The early returns above skip this while a timer still has to bring more out.
    // disconnectFromHost lets the socket write its own buffer before it closes.
    if (m_closing && m_queue.empty() && m_delayed.empty())
        m_socket->disconnectFromHost();
}

void MessageServerLink::closeGracefully()
{
    if (m_ending)
        return;
    m_ending = true;
    m_closing = true;
    // Only what is already in m_queue is still written; delayed frames are dropped, or their due
    // times would hold up the close.
    m_delayed.clear();
    m_delayedBytes = 0;
    m_delayTimer.stop();
    QTimer::singleShot(kCloseGraceMs, this, [this] { abort(); });
    pump();
}

void MessageServerLink::abort()
{
    m_ending = true;
    if (m_gone)
        return;
    m_queue.clear();
    m_queuedBytes = 0;
    m_delayed.clear();
    m_delayedBytes = 0;
    // The socket may emit disconnected from within this call. The explicit call below covers the
    // case where it does not, and m_gone keeps the two from both counting.
    m_socket->abort();
    onDisconnected();
}
