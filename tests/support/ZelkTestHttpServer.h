#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QThread>

class QObject;
class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on a loopback port, running on a thread of its
// own so that blocking clients in the test thread can reach it. It records
// every request (method, target, headers, body) and answers each path with
// a scripted reply: status, headers, body, a delay, or silence. Every answer
// closes its connection.
class ZelkTestHttpServer
{
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Reply
    {
        int status = 200;
        QList<Header> headers;
        QByteArray body;
        int delayMs = 0;     // wait before answering
        bool silent = false; // read the request, never answer

        static Reply text(int status, const QByteArray &body,
                          const QByteArray &contentType = "text/plain; charset=utf-8");
        static Reply redirect(int status, const QByteArray &location);
        static Reply silence();
        Reply &withHeader(const QByteArray &name, const QByteArray &value);
    };

    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<Header> headers;
        QByteArray body;

        QByteArray path() const;
        // First header of that name, letter case ignored; empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    explicit ZelkTestHttpServer(const QHostAddress &address = QHostAddress::LocalHost);
    ~ZelkTestHttpServer();

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString baseUrl() const;
    QString url(const QString &pathAndQuery) const;

    // Reply for a path (query ignored); paths without one get the default
    // reply, a 404 until set otherwise.
    void setReply(const QByteArray &path, const Reply &reply);
    void setDefaultReply(const Reply &reply);

    QList<Request> requests() const;
    QList<Request> requestsFor(const QByteArray &path) const;
    void clearRequests();

    static constexpr int MaxHeaderBytes = 64 * 1024;
    static constexpr int MaxBodyBytes = 16 * 1024 * 1024;

private:
    Q_DISABLE_COPY(ZelkTestHttpServer)

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    Reply replyFor(const Request &request);
    static void answer(QTcpSocket *socket, const Reply &reply);

    QHostAddress m_address;
    quint16 m_port = 0;
    QThread m_thread;
    QObject *m_context = nullptr;     // lives in m_thread
    QTcpServer *m_server = nullptr;   // lives in m_thread
    QHash<QTcpSocket *, QByteArray> m_buffers; // touched in m_thread only
    QSet<QTcpSocket *> m_answered;              // touched in m_thread only

    mutable QMutex m_lock;
    QHash<QByteArray, Reply> m_replies;
    Reply m_defaultReply;
    QList<Request> m_requests;
};
