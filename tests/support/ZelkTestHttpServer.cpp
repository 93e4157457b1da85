/*
 * Serves canned HTTP replies from a thread of its own, so a test may block its own thread while a
 * client waits for an answer. The server, its sockets, m_buffers and m_answered are used on that
 * thread, while the replies and recorded requests are shared with the test under m_lock. Bytes
 * collect per socket in onReadyRead until a request is complete; replyFor then records it and
 * picks the reply, and answer sends it and closes the connection.
 */
#include "ZelkTestHttpServer.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

ZelkTestHttpServer::Reply ZelkTestHttpServer::Reply::text(int status, const QByteArray &body,
                                                          const QByteArray &contentType)
{
    Reply r;
    r.status = status;
    r.body = body;
    // An empty content type leaves the header out altogether.
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", contentType});
    return r;
}

ZelkTestHttpServer::Reply ZelkTestHttpServer::Reply::redirect(int status, const QByteArray &location)
{
    Reply r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

ZelkTestHttpServer::Reply ZelkTestHttpServer::Reply::silence()
{
    Reply r;
    r.silent = true;
    return r;
}

ZelkTestHttpServer::Reply &ZelkTestHttpServer::Reply::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

QByteArray ZelkTestHttpServer::Request::path() const
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// Returns the first match, ignoring case. A missing header and an empty one both give an empty
// value; hasHeader tells them apart.
QByteArray ZelkTestHttpServer::Request::header(const QByteArray &name) const
{
    for (const Header &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool ZelkTestHttpServer::Request::hasHeader(const QByteArray &name) const
{
    for (const Header &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ZelkTestHttpServer::ZelkTestHttpServer(const QHostAddress &address)
    : m_address(address)
{
    m_defaultReply = Reply::text(404, "not found");
    m_thread.setObjectName(QStringLiteral("ZelkTestHttpServer"));
    m_thread.start();
    m_context = new QObject;
    // Work invoked on this object, and slots connected with it as context, run on the server
    // thread from here on.
    m_context->moveToThread(&m_thread);
    // Blocks until the lambda is done, so m_port is settled when the constructor returns. The
    // server is created inside it because a QObject belongs to the thread that makes it.
    QMetaObject::invokeMethod(m_context, [this] {
        m_server = new QTcpServer;
        if (!m_server->listen(m_address, 0)) {
            qWarning("ZelkTestHttpServer: cannot listen: %s", qPrintable(m_server->errorString()));
            return;
        }
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] { onNewConnection(); });
        m_port = m_server->serverPort();
    }, Qt::BlockingQueuedConnection);
}

ZelkTestHttpServer::~ZelkTestHttpServer()
{
    // Sockets and server must be destroyed on the thread they live on, while its event loop still
    // runs; hence this comes before quit().
    QMetaObject::invokeMethod(m_context, [this] {
        // A copy of the keys, because abort() can emit disconnected, whose slot removes the entry
        // from m_buffers during the loop.
        const auto sockets = m_buffers.keys();
        for (QTcpSocket *s : sockets) {
            s->abort();
            delete s;
        }
        m_buffers.clear();
        m_answered.clear();
        delete m_server;
        m_server = nullptr;
        // Delayed replies still waiting use this object as context, so they are dropped with it.
        delete m_context;
        m_context = nullptr;
    }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString ZelkTestHttpServer::baseUrl() const
{
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(m_address.toString())
        : m_address.toString();
    return QStringLiteral("http://%1:%2").arg(host).arg(m_port);
}

QString ZelkTestHttpServer::url(const QString &pathAndQuery) const
{
    return baseUrl() + pathAndQuery;
}

void ZelkTestHttpServer::setReply(const QByteArray &path, const Reply &reply)
{
    QMutexLocker locker(&m_lock);
    m_replies.insert(path, reply);
}

void ZelkTestHttpServer::setDefaultReply(const Reply &reply)
{
    QMutexLocker locker(&m_lock);
    m_defaultReply = reply;
}

QList<ZelkTestHttpServer::Request> ZelkTestHttpServer::requests() const
{
    QMutexLocker locker(&m_lock);
    return m_requests;
}

QList<ZelkTestHttpServer::Request> ZelkTestHttpServer::requestsFor(const QByteArray &path) const
{
    QList<Request> out;
    // requests() returns a copy, so the lock is not held while filtering.
    for (const Request &r : requests()) {
        if (r.path() == path)
            out.append(r);
    }
    return out;
}

void ZelkTestHttpServer::clearRequests()
{
    QMutexLocker locker(&m_lock);
    m_requests.clear();
}

ZelkTestHttpServer::Reply ZelkTestHttpServer::replyFor(const Request &request)
{
    QMutexLocker locker(&m_lock);
    // Recorded before anything is sent, so a client that has its answer can rely on finding the
    // request in requests().
    m_requests.append(request);
    // The query plays no part in the choice: "/a?x=1" gets the reply set for "/a".
    return m_replies.value(request.path(), m_defaultReply);
}

void ZelkTestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // A pending socket is a child of the server; without a parent its lifetime is governed by
        // m_buffers and the disconnected slot.
        socket->setParent(nullptr);
        m_buffers.insert(socket, QByteArray());
        QObject::connect(socket, &QTcpSocket::readyRead, m_context, [this, socket] { onReadyRead(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, m_context, [this, socket] {
            m_answered.remove(socket);
            if (m_buffers.remove(socket))
                socket->deleteLater();
        });
    }
}

void ZelkTestHttpServer::onReadyRead(QTcpSocket *socket)
{
    // Bytes after the answered request are read and dropped, so they cannot start a second one.
    if (!m_buffers.contains(socket) || m_answered.contains(socket)) {
        socket->readAll();
        return;
    }
    // A reference into the hash. answer() may lead to disconnected, which removes the entry, so
    // buffer must not be used after that call.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();

    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Bounds what a client can pile up without ever ending its header; the check below covers
        // an oversized header that arrives with its end.
        if (buffer.size() > MaxHeaderBytes) {
            m_answered.insert(socket);
            answer(socket, Reply::text(400, "header too large"));
        }
        return;
    }
    if (headerEnd > MaxHeaderBytes) {
        m_answered.insert(socket);
        answer(socket, Reply::text(400, "header too large"));
        return;
    }

    Request request;
    // Split at the line feed alone; trimmed() takes off the carriage return left on each line.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        m_answered.insert(socket);
        answer(socket, Reply::text(400, "bad request line"));
        return;
    }
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    qint64 contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        // Skips lines without a colon or with nothing before it.
        if (colon <= 0)
            continue;
        const Header h{line.left(colon).trimmed(), line.mid(colon + 1).trimmed()};
        request.headers.append(h);
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            contentLength = h.second.toLongLong(&ok);
            // Refused before the body is awaited, so a bad or huge length does not keep the
            // connection collecting data.
            if (!ok || contentLength < 0 || contentLength > MaxBodyBytes) {
                m_answered.insert(socket);
                answer(socket, Reply::text(400, "bad length"));
                return;
            }
        }
    }
    // With headerEnd at 40 and 50 bytes buffered, 50 - 44 = 6 body bytes are here. If 10 are
    // announced, the buffer stays and the next readyRead parses it again from the start.
    const qint64 have = buffer.size() - (headerEnd + 4);
    if (have < contentLength)
        return;
    request.body = buffer.mid(headerEnd + 4, int(contentLength));
    buffer.clear();
    // One request per connection: later bytes are ignored.
    m_answered.insert(socket);

    const Reply reply = replyFor(request);
    // The request is recorded, but the connection stays open without an answer until the client
    // leaves or the server is destroyed.
    if (reply.silent)
        return;
    if (reply.delayMs > 0) {
        // The client may disconnect during the delay and the socket be deleted; the guard is null
        // then and nothing is sent.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, m_context, [guard, reply] {
            if (guard)
                answer(guard, reply);
        });
        return;
    }
    answer(socket, reply);
}

void ZelkTestHttpServer::answer(QTcpSocket *socket, const Reply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const Header &h : reply.headers) {
        // A length set by the reply itself is kept, even one that does not match the body.
        hasLength = hasLength || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        out += h.first + ": " + h.second + "\r\n";
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    // Closes only after the bytes still waiting to be written have gone out.
    socket->disconnectFromHost();
}
