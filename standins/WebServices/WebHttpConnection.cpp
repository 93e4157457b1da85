/*
 * Runs one connection as a state machine: Head, Body, Waiting for the handler, Writing, then back
 * to Head or on to Closed, with Silent for an answer that is withheld. processInput collects a
 * request, dispatch or refuse gets the answer, writeAnswer sends the head, and pump feeds the body
 * whenever the socket drains or the rate timer ticks. m_answerActive is set when an answer starts
 * and cleared before the handler's finished is called, so an exchange is reported once whichever
 * way it ends. m_timer serves as head, body, idle and linger deadline in turn, and the state tells
 * onTimeout which one ran out.
 */
#include "WebHttpConnection.h"

#include "WebFileStore.h"
#include "WebHttpHandler.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>

#include <sys/socket.h>

namespace {

constexpr qint64 ChunkBytes = 256 * 1024;
// pump adds no further chunk once this much is queued in the socket, which bounds the memory a
// slow reader can tie up, whatever the size of the file.
constexpr qint64 HighWaterBytes = 1024 * 1024;
constexpr int RateTickMs = 50;
constexpr int LingerMs = 2000;
// Where an "endless" body ends after all, so a client that never stops
// reading does not keep the stand-in busy for ever.
constexpr qint64 EndlessCapBytes = qint64(1) << 30;

} // namespace

WebHttpConnection::WebHttpConnection(QTcpSocket *socket, WebHttpHandler *handler, const QString &portName,
                                     const WebHttpLimits &limits, QObject *parent)
    : QObject(parent), m_socket(socket), m_handler(handler), m_portName(portName), m_limits(limits)
{
    // The connection owns the socket from here on, and both go together. The handler is only
    // pointed to and must outlive the connection.
    m_socket->setParent(this);
    // Qt stops reading past this, so a peer that floods is held back by TCP.
    m_socket->setReadBufferSize(256 * 1024);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &WebHttpConnection::onTimeout);
    m_rateTimer.setInterval(RateTickMs);
    connect(&m_rateTimer, &QTimer::timeout, this, [this] {
        // At 100000 bytes per second a tick adds 5000 bytes, and unused budget is capped at one
        // second's worth. The minimum of 1 keeps very low rates, where the division gives 0, from
        // stalling for good.
        m_allowance = qMin(m_allowance + qMax<qint64>(1, m_response.rateBytesPerSecond * RateTickMs / 1000),
                           qMax<qint64>(1, m_response.rateBytesPerSecond));
        pump();
    });
    m_delayTimer.setSingleShot(true);
    m_delayTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_delayTimer, &QTimer::timeout, this, &WebHttpConnection::writeAnswer);
    connect(m_socket, &QTcpSocket::readyRead, this, &WebHttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &WebHttpConnection::pump);
    connect(m_socket, &QTcpSocket::disconnected, this, &WebHttpConnection::onDisconnected);
    armTimer();
}

WebHttpConnection::~WebHttpConnection() = default;

QByteArray WebHttpConnection::reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

void WebHttpConnection::armTimer()
{
    // Restarts the one-shot timer. Bytes of a head do not rearm it, so a head sent in drips still
    // has to be complete within the limit; between requests the same deadline closes an idle
    // connection.
    m_timer.start(m_limits.headTimeoutMs);
}

void WebHttpConnection::onReadyRead()
{
    // In Waiting and Writing the input is left in the socket. finishAnswer looks for it once the
    // answer is out.
    if (m_state == State::Head || m_state == State::Body)
        processInput();
    else if (m_state == State::Silent || m_state == State::Closed)
        m_socket->readAll(); // nothing more is read from a peer we no longer answer
}

void WebHttpConnection::processInput()
{
    for (;;) {
        if (m_state == State::Head) {
            const qint64 room = qint64(m_limits.maxHeadBytes) + 4 - m_buffer.size();
            if (room > 0)
                m_buffer += m_socket->read(room);
            // Empty lines before a request line are ignored.
            while (m_buffer.startsWith("\r\n"))
                m_buffer.remove(0, 2);
            const int end = m_buffer.indexOf("\r\n\r\n");
            // No end yet and still below the limit means waiting for more input. A head whose end
            // lies beyond the limit is refused as well, since the buffer is then larger than the
            // limit.
            if (end < 0 || end + 4 > m_limits.maxHeadBytes) {
                if (m_buffer.size() >= m_limits.maxHeadBytes) {
                    const int eol = m_buffer.indexOf("\r\n");
                    m_requestLine = m_buffer.left(eol < 0 ? 256 : qMin(eol, 256));
                    refuse(431, QStringLiteral("request head larger than %1 bytes").arg(m_limits.maxHeadBytes));
                }
                return;
            }
            const QByteArray head = m_buffer.left(end);
            // What stays in the buffer is the start of the body or, without one, of the next
            // request.
            m_buffer.remove(0, end + 4);
            if (!parseHead(head))
                return;
            m_state = State::Body;
            armTimer();
        }
        if (m_state == State::Body) {
            // The buffer is used up before the socket is read, which keeps the bytes in order.
            // Both steps take no more than the body lacks, so a pipelined request behind it is
            // left untouched.
            const qint64 need = m_contentLength - m_request.body.size();
            if (need > 0 && !m_buffer.isEmpty()) {
                const int take = int(qMin<qint64>(need, m_buffer.size()));
                m_request.body += m_buffer.left(take);
                m_buffer.remove(0, take);
            }
            const qint64 still = m_contentLength - m_request.body.size();
            if (still > 0) {
                const QByteArray more = m_socket->read(still);
                if (!more.isEmpty()) {
                    m_request.body += more;
                    armTimer(); // a body that moves is not stalled
                }
            }
            if (m_request.body.size() < m_contentLength)
                return;
            dispatch();
            // Goes on only if the answer is already finished and the connection is ready for
            // another request. Otherwise finishAnswer resumes the reading later.
            if (m_state != State::Head)
                return;
        } else {
            return;
        }
    }
}

bool WebHttpConnection::parseHead(const QByteArray &head)
{
    m_request = WebRequest();
    m_request.portName = m_portName;
    m_request.localPort = m_socket->localPort();
    m_contentLength = 0;
    int status = 0;
    QString reason;
    if (!WebRequest::parseHead(head, m_limits.maxBodyBytes, &m_request, &m_contentLength, &m_requestLine, &status,
                               &reason)) {
        refuse(status, reason);
        return false;
    }
    const QByteArray connection = m_request.header("connection").toLower();
    // HTTP/1.1 stays open unless the peer says close; older versions close unless it asks for
    // keep-alive.
    m_keepAlive = m_request.http11 ? !connection.contains("close") : connection.contains("keep-alive");
    if (m_contentLength > 0 && m_request.header("expect").toLower() == "100-continue" && m_request.http11)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_request.body.reserve(int(m_contentLength));
    return true;
}

void WebHttpConnection::dispatch()
{
    // Without this the body deadline could run out while the answer is being written.
    m_timer.stop();
    m_state = State::Waiting;
    startAnswer(m_handler->handle(m_request));
}

void WebHttpConnection::refuse(int status, const QString &message)
{
    m_timer.stop();
    // After refused input it is unknown where a next request would start, so the buffer is dropped
    // and the connection closes after the answer.
    m_keepAlive = false;
    m_state = State::Waiting;
    m_buffer.clear();
    WebResponse response = m_handler->refuse(m_portName, m_socket->localPort(), status, message, m_requestLine);
    response.close = true;
    startAnswer(response);
}

void WebHttpConnection::startAnswer(const WebResponse &response)
{
    m_response = response;
    m_answerActive = true;
    if (!m_keepAlive)
        m_response.close = true;
    // Comes before delay and all other effects. No deadline is running by now, so the connection
    // stays open until the peer leaves, and onDisconnected then reports "silent".
    if (m_response.silent) {
        m_state = State::Silent;
        return; // finished() comes when the peer gives up
    }
    m_state = State::Writing;
    if (m_response.delayMs > 0)
        m_delayTimer.start(m_response.delayMs);
    else
        writeAnswer();
}

void WebHttpConnection::writeAnswer()
{
    if (m_state != State::Writing)
        return;
    const qint64 length = m_response.bodyLength();
    // A reset after 0 bytes happens before even the head is written.
    if (m_response.resetAfter == 0) {
        resetConnection();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_response.status) + " " + reasonPhrase(m_response.status) + "\r\n";
    head += "Date: " + WebFileStore::httpDate(QDateTime::currentDateTimeUtc()) + "\r\nServer: ZelkWebServices\r\n";
    for (const auto &h : m_response.headers)
        head += h.first + ": " + h.second + "\r\n";
    const bool endless = m_response.endless && !m_response.headOnly;
    // Gives the full length even if truncate or reset will cut the body, so the client can notice
    // the shortfall. A head-only answer states the length it would have had.
    if (m_response.status >= 200 && m_response.status != 204 && m_response.status != 304 && !endless)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += m_response.close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    m_socket->write(head);

    m_toSend = m_response.headOnly ? 0 : length;
    m_endOutcome = QStringLiteral("complete");
    // Truncation is applied first and a reset counts only if it comes earlier still. For 1000
    // bytes truncate leaves 500; a reset at 300 then wins, while one at 700 has no effect.
    if (m_response.truncate && m_toSend > 0) {
        m_toSend /= 2;
        m_endOutcome = QStringLiteral("truncated");
    }
    if (m_response.resetAfter > 0 && m_response.resetAfter < m_toSend) {
        m_toSend = m_response.resetAfter;
        m_endOutcome = QStringLiteral("reset");
    }
    if (endless)
        m_toSend = EndlessCapBytes;
    m_sentBody = 0;
    m_bodyOffset = 0;
    if (m_response.fileLength >= 0 && m_toSend > 0) {
        m_file.setFileName(m_response.filePath);
        if (!m_file.open(QIODevice::ReadOnly) || !m_file.seek(m_response.fileOffset)) {
            // The head is out already: all that is left is to cut the answer.
            m_file.close();
            m_endOutcome = QStringLiteral("truncated");
            m_toSend = 0;
        }
    }
    if (m_response.rateBytesPerSecond > 0) {
        m_allowance = qMax<qint64>(1, m_response.rateBytesPerSecond * RateTickMs / 1000);
        m_rateTimer.start();
    }
    // Also needed without a body, as pump is what leads to finishAnswer.
    pump();
}

void WebHttpConnection::pump()
{
    // bytesWritten also fires for an interim 100 Continue and while an answer is still delayed,
    // when there is nothing to pump yet.
    if (m_state != State::Writing || !m_answerActive)
        return;
    while (m_toSend > 0 && m_socket->bytesToWrite() < HighWaterBytes) {
        qint64 n = qMin(m_toSend, ChunkBytes);
        if (m_response.rateBytesPerSecond > 0) {
            n = qMin(n, m_allowance);
            // The budget is spent; the next tick of the rate timer refills it and calls again.
            if (n <= 0)
                return;
        }
        const qint64 length = m_response.bodyLength();
        // Ends the chunk exactly where the real body ends, so that the filler starts with a chunk
        // of its own.
        if (m_response.endless && m_bodyOffset < length)
            n = qMin(n, length - m_bodyOffset);
        QByteArray chunk;
        if (m_response.endless && m_bodyOffset >= length) {
            // Past the real body: filler until the client stops reading.
            chunk = QByteArray(int(n), 'z');
        } else if (m_response.fileLength >= 0) {
            chunk = m_file.read(n);
            if (chunk.isEmpty()) {
                // The file shrank under us: the answer cannot be completed.
                m_toSend = 0;
                m_endOutcome = QStringLiteral("truncated");
                break;
            }
            // The position in the whole file counts, not the one in the answer, so a range carries
            // the same inverted bytes as a full download.
            if (m_response.mutateBytes)
                WebFileStore::mutate(chunk, m_response.fileOffset + m_bodyOffset);
        } else {
            chunk = m_response.body.mid(int(m_bodyOffset), int(n));
        }
        m_socket->write(chunk);
        m_bodyOffset += chunk.size();
        m_sentBody += chunk.size();
        m_toSend -= chunk.size();
        if (m_response.rateBytesPerSecond > 0)
            m_allowance -= chunk.size();
    }
    // The end must wait until the socket has handed everything on, because a reset would throw
    // away what is still queued. The last bytesWritten brings control back here.
    if (m_toSend > 0 || m_socket->bytesToWrite() > 0)
        return;
    finishAnswer(m_endOutcome);
}

void WebHttpConnection::finishAnswer(const QString &outcome)
{
    if (!m_answerActive)
        return;
    m_answerActive = false;
    m_rateTimer.stop();
    m_file.close();
    // Has to come before m_response is replaced below, as the handler gets the answer it belongs
    // to.
    m_handler->finished(m_response, m_sentBody, outcome);
    if (outcome == QLatin1String("reset")) {
        resetConnection();
        return;
    }
    if (outcome != QLatin1String("complete") || m_response.close) {
        closeLingering();
        return;
    }
    m_response = WebResponse();
    m_state = State::Head;
    armTimer();
    // A pipelined request may already wait in the buffers.
    QTimer::singleShot(0, this, [this] {
        if (m_state == State::Head && (!m_buffer.isEmpty() || m_socket->bytesAvailable() > 0))
            processInput();
    });
}

void WebHttpConnection::closeLingering()
{
    // Closing with unread input would send RST, and the peer could lose the
    // answer: send FIN, then drain what still comes for a short while.
    m_state = State::Closed;
    m_socket->readAll();
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0)
        ::shutdown(int(fd), SHUT_WR);
    // The peer closing first ends in onDisconnected; otherwise onTimeout aborts the socket in
    // state Closed.
    m_timer.start(LingerMs);
}

void WebHttpConnection::resetConnection()
{
    if (m_answerActive) {
        m_answerActive = false;
        m_rateTimer.stop();
        m_file.close();
        m_handler->finished(m_response, m_sentBody, QStringLiteral("reset"));
    }
    m_state = State::Closed;
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0) {
        // Linger 0: closing sends RST instead of FIN.
        struct linger l = {1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    // The linger option has to be set before this closes the descriptor. onDisconnected may run
    // from here, but finds m_answerActive cleared and does not report again.
    m_socket->abort();
    // Deferred, because callers further up, such as processInput after dispatch, still read
    // members of this object.
    deleteLater();
}

void WebHttpConnection::onTimeout()
{
    // The peer is still connected here, so it gets an answer before the close.
    if (m_state == State::Body) {
        refuse(400, QStringLiteral("request body shorter than its Content-Length"));
        return;
    }
    if (m_state == State::Head || m_state == State::Closed) {
        // An idle keep-alive connection goes quietly; a half-sent head too.
        m_state = State::Closed;
        m_socket->abort();
        deleteLater();
    }
}

void WebHttpConnection::onDisconnected()
{
    if (m_answerActive) {
        m_answerActive = false;
        m_rateTimer.stop();
        m_file.close();
        // m_sentBody counts the bytes handed to the socket, so some of them may not have reached
        // the peer.
        m_handler->finished(m_response, m_sentBody,
                            m_state == State::Silent ? QStringLiteral("silent") : QStringLiteral("aborted"));
    }
    m_state = State::Closed;
    m_timer.stop();
    m_delayTimer.stop();
    deleteLater();
}
