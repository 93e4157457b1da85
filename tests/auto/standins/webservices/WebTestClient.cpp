/*
 * A small blocking HTTP client for tests against a server on the local machine. request() builds
 * the raw bytes, exchange() sends them and feeds what arrives to parse() until a whole reply is
 * there, and signedHeaders() makes the nonce, sign and token headers for a call.
 */
#include "WebTestClient.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QUuid>

namespace WebTestClient {

// The name must be given in lower case, as parse() stores names that way. The first match wins,
// and a missing header gives an empty value.
QByteArray Reply::header(const QByteArray &lowerName) const
{
    for (const auto &h : headers) {
        if (h.first == lowerName)
            return h.second;
    }
    return QByteArray();
}

QByteArray request(const QByteArray &method, const QByteArray &target, quint16 port, const Headers &headers,
                   const QByteArray &body)
{
    QByteArray r = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    for (const auto &h : headers)
        r += h.first + ": " + h.second + "\r\n";
    // A POST without a body still states a length of 0.
    if (!body.isEmpty() || method == "POST")
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    r += "\r\n" + body;
    return r;
}

// Returns false while the reply is incomplete and leaves out and consumed untouched, so it can be
// called again with more bytes.
bool parse(const QByteArray &bytes, bool headRequest, Reply *out, int *consumed)
{
    const int end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    Reply r;
    r.head = bytes.left(end);
    const QList<QByteArray> lines = r.head.split('\n');
    r.status = lines.value(0).split(' ').value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        // Splitting at '\n' leaves a '\r' on the line, which trimming removes.
        const QByteArray l = lines[i].trimmed();
        const int colon = l.indexOf(':');
        if (colon > 0)
            r.headers.append({l.left(colon).toLower(), l.mid(colon + 1).trimmed()});
    }
    // A reply to HEAD may state a length but carries no body, so waiting for one would run into
    // the timeout.
    const qint64 length = headRequest ? 0 : r.header("content-length").toLongLong();
    if (bytes.size() - end - 4 < length)
        return false;
    r.body = bytes.mid(end + 4, int(length));
    r.closed = r.header("connection") == "close";
    if (consumed)
        *consumed = end + 4 + int(length);
    *out = r;
    return true;
}

Reply exchange(quint16 port, const QByteArray &raw, bool headRequest, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    Reply r;
    if (!socket.waitForConnected(timeoutMs))
        return r;
    socket.write(raw);
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (parse(got, headRequest, &r))
            return r;
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        // Waits at most 100 ms, so that the deadline and a closed connection are checked often,
        // and at least 1 ms.
        socket.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 100)));
        got += socket.readAll();
    }
    // Bytes read in the last round have not been parsed yet.
    parse(got, headRequest, &r);
    return r;
}

QByteArray newNonce()
{
    return QUuid::createUuid().toString().toUpper().toLatin1();
}

QByteArray opensslSign(const QByteArray &nonce, const QByteArray &keyHex, const QByteArray &ivHex)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("enc"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-K"),
                                        QString::fromLatin1(keyHex), QStringLiteral("-iv"), QString::fromLatin1(ivHex),
                                        QStringLiteral("-base64"), QStringLiteral("-A")});
    if (!p.waitForStarted(ZelkTestHangMs))
        return QByteArray();
    p.write(nonce);
    // openssl reads until its input ends, so without this it would not finish.
    p.closeWriteChannel();
    if (!p.waitForFinished(ZelkTestHangMs) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput().trimmed();
}

Headers signedHeaders(const QByteArray &token, const QByteArray &keyHex, const QByteArray &ivHex, QByteArray *nonceOut)
{
    const QByteArray nonce = newNonce();
    if (nonceOut)
        *nonceOut = nonce;
    // The sign is computed from the same nonce that is sent, so the two must not be generated
    // separately.
    return {{"nonce", nonce}, {"sign", opensslSign(nonce, keyHex, ivHex)}, {"token", token}};
}

} // namespace WebTestClient
