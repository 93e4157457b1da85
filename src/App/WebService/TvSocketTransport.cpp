/*
 * Creates, connects, writes and reads a blocking TCP socket with time-outs, and parses just enough
 * HTTP to know where an answer ends. connectTo goes directly or through the configured proxy, with
 * TvSocketStream as the adapter to the tunnel code. receiveResponse reads the head first, then
 * finds the end of the body by its chunks, its announced length or the closing of the connection.
 * A failure on the way yields an empty array, never a partial answer.
 */
#include "App/WebService/TvSocketTransport.h"

#include "App/WebService/TvSocketStream.h"
#include "Platform/core/PlatformProxyScrambler.h"
#include "Tunnel/ProxyTunnel.h"

#include <QList>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int BlockSize = 10240;

// The time is split because tv_usec must stay below one million: 1500 ms becomes 1 s and 500000
// µs.
bool setWait(int socket, int option, int ms)
{
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// One block from the socket appended to out; false on end, error or the
// receive time-out.
bool receiveBlock(int socket, QByteArray *out)
{
    char block[BlockSize];
    for (;;) {
        const ssize_t n = ::recv(socket, block, sizeof block, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out->append(block, int(n));
        return true;
    }
}

// The head's value of a header (first occurrence), any letter case; null
// when missing. *count tells how many times it appears.
QByteArray headerValue(const QByteArray &head, const QByteArray &name, int *count = nullptr)
{
    QByteArray value;
    int seen = 0;
    const QList<QByteArray> lines = head.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != name)
            continue;
        if (seen++ == 0)
            value = line.mid(colon + 1).trimmed();
    }
    if (count)
        *count = seen;
    return seen ? value : QByteArray();
}

// Gives the three-digit status, or -1 for anything else: "HTTP/1.1 200 OK" gives 200, while
// "HTTP/2 200" and "HTTP/1.1 20" give -1.
int statusOf(const QByteArray &head)
{
    const QByteArray line = head.left(head.indexOf('\r'));
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 2 || !parts.at(0).toUpper().startsWith("HTTP/1."))
        return -1;
    bool ok = false;
    const int status = parts.at(1).toInt(&ok);
    return ok && parts.at(1).size() == 3 ? status : -1;
}

enum class ChunkState { NeedMore, Done, Bad };

// Walks the chunks of body; Done when the last chunk and its trailers are
// all there.
ChunkState chunksComplete(const QByteArray &body)
{
    // Example: in "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, the data starts at 3,
    // its closing line break is at 8 and the next size line at 10. Size 0 there moves at to 13,
    // where the empty line gives Done.
    int at = 0;
    for (;;) {
        const int lineEnd = body.indexOf("\r\n", at);
        // A size line still without its end after 1024 bytes is taken as broken, so a peer cannot
        // keep the reader waiting for one indefinitely.
        if (lineEnd < 0)
            return body.size() - at > 1024 ? ChunkState::Bad : ChunkState::NeedMore;
        QByteArray sizeText = body.mid(at, lineEnd - at);
        const int ext = sizeText.indexOf(';');
        if (ext >= 0)
            sizeText.truncate(ext);
        sizeText = sizeText.trimmed();
        bool ok = false;
        // Sizes are hexadecimal, and an extension after ";" has been cut off: "1A;x=y" means 26
        // bytes.
        const qint64 size = sizeText.toLongLong(&ok, 16);
        if (!ok || size < 0 || sizeText.size() > 8 || size > TvSocketTransport::MaxAnswerBytes)
            return ChunkState::Bad;
        at = lineEnd + 2;
        if (size == 0) {
            // Trailers, then an empty line.
            if (body.mid(at, 2) == "\r\n")
                return ChunkState::Done;
            return body.indexOf("\r\n\r\n", at) >= 0 ? ChunkState::Done : ChunkState::NeedMore;
        }
        // The sum is made in 64 bits. Once this test has passed, the position lies within the
        // body, so the narrowing to int below loses nothing.
        if (body.size() < at + size + 2)
            return ChunkState::NeedMore;
        if (body.mid(int(at + size), 2) != "\r\n")
            return ChunkState::Bad;
        at = int(at + size + 2);
    }
}

} // namespace

bool TvSocketTransport::createSocket(int &socket)
{
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0)
        return false;
    // Fixed buffers: a request and its answer are small; a refused size
    // leaves the kernel's and is no failure.
    const int sendBuffer = SendBufferBytes;
    const int receiveBuffer = ReceiveBufferBytes;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Every wait of this socket is bounded.
    if (!setWait(socket, SO_RCVTIMEO, ReceiveTimeoutMs) || !setWait(socket, SO_SNDTIMEO, ReceiveTimeoutMs)) {
        // Closing also sets the caller's variable back to -1, so a socket without its time-outs is
        // never used.
        closeSocket(socket);
        return false;
    }
    return true;
}

void TvSocketTransport::closeSocket(int &socket)
{
    // The test and the reset make a repeated call harmless, which the CWebService destructor needs
    // after a failed creation.
    if (socket != -1) {
        ::close(socket);
        socket = -1;
    }
}

bool TvSocketTransport::connectTo(int &socket, const std::string &host, quint16 port)
{
    if (socket < 0 || host.empty() || port == 0)
        return false;
    // The settings are read for each connection, so a changed proxy applies from the next request
    // on. The host is resolved here only for a direct connection; the proxy path receives its
    // name.
    TvProxyRecord proxy;
    readProxySettings(&proxy);
    if (proxy.type != TvProxyRecord::None)
        return connectThroughProxy(proxy, socket, host, port);
    TvSocketStream stream(socket);
    return stream.connectDirect(resolveIPv4(host), port);
}

bool TvSocketTransport::sendAll(int &socket, const char *data, qint64 length)
{
    // An empty piece counts as a failure, so callers must leave it out, as CWebClient does with an
    // empty picture.
    if (socket < 0 || !data || length <= 0)
        return false;
    TvSocketStream stream(socket);
    return stream.sendAll(data, size_t(length));
}

QByteArray TvSocketTransport::receiveResponse(int &socket)
{
    if (socket < 0)
        return QByteArray();
    QByteArray answer;
    int headEnd = -1;
    while (headEnd < 0) {
        // The search backs up three bytes because the blank line may be split between two blocks:
        // when one ends in "\r\n\r", the final "\n" comes with the next.
        const int from = qMax(0, answer.size() - 3);
        if (!receiveBlock(socket, &answer))
            return QByteArray();
        headEnd = answer.indexOf("\r\n\r\n", from);
        if (headEnd < 0 && answer.size() > MaxHeadBytes)
            return QByteArray();
    }
    headEnd += 4;
    // The loop checks the size only while no end is found; this catches a head whose end arrived
    // in the same block that took it over the limit.
    if (headEnd > MaxHeadBytes)
        return QByteArray();
    const QByteArray head = answer.left(headEnd);
    const int status = statusOf(head);
    if (status < 0)
        return QByteArray();
    // No body follows these, whatever the head says.
    if (status == 204 || status == 304 || (status >= 100 && status < 200))
        return answer.left(headEnd);

    int lengths = 0;
    const QByteArray lengthText = headerValue(head, "content-length", &lengths);
    const bool chunked = headerValue(head, "transfer-encoding").toLower().contains("chunked");
    // Chunked coding is tested first, so a Content-Length sent beside it is ignored.
    if (chunked) {
        for (;;) {
            // The walk restarts at the first chunk after each block. The answer is returned with
            // its chunk size lines still in it, so responseBody does not give decoded text for
            // such an answer.
            const ChunkState state = chunksComplete(answer.mid(headEnd));
            if (state == ChunkState::Done)
                return answer;
            if (state == ChunkState::Bad || answer.size() > MaxAnswerBytes || !receiveBlock(socket, &answer))
                return QByteArray();
        }
    }
    if (lengths > 0) {
        bool ok = false;
        const qint64 length = lengthText.toLongLong(&ok);
        const bool digits = !lengthText.isEmpty() && lengthText.count(' ') == 0 && ok && length >= 0;
        // A repeated Content-Length is refused even when the values agree. The limit covers head
        // and body together and is checked before the body is awaited.
        if (!digits || lengths > 1 || headEnd + length > MaxAnswerBytes)
            return QByteArray();
        while (answer.size() < headEnd + length) {
            if (!receiveBlock(socket, &answer))
                return QByteArray();
        }
        // Bytes past the announced length are not this answer's.
        answer.truncate(int(headEnd + length));
        return answer;
    }
    // Neither: the body ends when the peer closes.
    for (;;) {
        // receiveBlock does not fit here, as it returns false for a close and an error alike; in
        // this case the close is the proper end and an error means a cut-off body.
        char block[BlockSize];
        const ssize_t n = ::recv(socket, block, sizeof block, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return answer;
        if (n < 0)
            return QByteArray(); // error or time-out: the end never came
        answer.append(block, int(n));
        if (answer.size() > MaxAnswerBytes)
            return QByteArray();
    }
}

qint64 TvSocketTransport::contentLength(const QByteArray &answer)
{
    const int end = answer.indexOf("\r\n\r\n");
    // The cut at end + 2 keeps the last header's line break and leaves out the body, so body text
    // cannot pass for a header. A missing or unreadable value gives -1.
    const QByteArray text = headerValue(end < 0 ? answer : answer.left(end + 2), "content-length");
    bool ok = false;
    const qint64 length = text.toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

QByteArray TvSocketTransport::responseBody(const QByteArray &answer)
{
    const int end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

quint32 TvSocketTransport::resolveIPv4(const std::string &host)
{
    return tunnel::resolveIpv4(host);
}

bool TvSocketTransport::readProxySettings(TvProxyRecord *record)
{
    *record = tunnel::readWorkbenchProxyOptions();
    return true;
}

TvProxyRecord TvSocketTransport::readSystemProxy()
{
    return tunnel::readIeProxyOptions();
}

bool TvSocketTransport::connectThroughProxy(const TvProxyRecord &proxy, int &socket, const std::string &host, quint16 port)
{
    TvSocketStream stream(socket);
    // Bytes read beyond the proxy's reply would belong to the tunnelled connection and be lost to
    // receiveResponse, so an overread fails the connection even after a successful handshake.
    return tunnel::ConnectProxyServer(proxy, stream, host, port) && !stream.overread();
}

bool TvSocketTransport::httpConnectTunnel(const TvProxyRecord &proxy, int &socket, const std::string &host, quint16 port)
{
    TvSocketStream stream(socket);
    return tunnel::HttpConnectTunnel(proxy, stream, host, port) && !stream.overread();
}

bool TvSocketTransport::socks5Negotiate(const TvProxyRecord &proxy, int &socket)
{
    TvSocketStream stream(socket);
    return tunnel::Socks5Handshake(proxy, stream);
}

bool TvSocketTransport::socks5Connect(int &socket, const std::string &host, quint16 port)
{
    TvSocketStream stream(socket);
    return tunnel::Socks5Connect(stream, host, port);
}

std::string TvSocketTransport::unscramblePassword(const std::string &key, const std::string &stored)
{
    std::string password;
    // The scrambler takes the stored text before the key, the reverse of this method's parameters;
    // both are strings, so the compiler would not notice a swap. A failure gives an empty
    // password.
    return PlatformProxyScrambler::unscramble(stored, key, &password) ? password : std::string();
}
