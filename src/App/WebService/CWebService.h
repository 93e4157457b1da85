#pragma once

#include <QNetworkInterface>

#include <QByteArray>
#include <QString>

// One hand-written HTTP request over the socket transport: the request
// object of a suggestion upload. One per request, on the caller's stack; the
// socket is made by the constructor and closed by the destructor.
class CWebService
{
public:
    enum Error { NoError = 0, NoNetwork = 1, ConnectFailed = 2, UrlRefused = 3, StatusNotAccepted = 4 };

    CWebService();
    ~CWebService();

    // http only; keeps path (with its query), host and port (80 when none).
    bool setUrl(const QString &url);
    // Network check, connection and the multipart request head.
    bool SendMultipartRequest(const QByteArray &boundary, qint64 contentLength);
    // Bytes of the body, sent whole.
    bool sendBody(const QByteArray &bytes);
    // Reads the whole answer and judges its status line. The answer goes to
    // the trace log when its level is at least AnswerTraceLevel.
    bool WaitResponse();
    static constexpr int AnswerTraceLevel = 3;

    // The status line accepts the request: HTTP/1.0 or 1.1 with 200, 302 or
    // 303, whatever the reason phrase.
    static bool statusAccepted(const QByteArray &answer);
    // The request head for the current URL (lines of the site's form).
    QByteArray multipartHeader(const QByteArray &boundary, qint64 contentLength) const;

    int error() const { return m_error; }
    const QByteArray &answer() const { return m_answer; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    QString urlPath() const { return m_urlPath; }

    // Whether an interface with these flags connects this machine to a
    // network: up, running and not the loopback.
    static bool countsAsNetwork(QNetworkInterface::InterfaceFlags flags);
    static bool networkAlive();

private:
    Q_DISABLE_COPY(CWebService)

    int m_socket = -1;
    QString m_urlPath;
    QString m_host;
    quint16 m_port = 80;
    QByteArray m_header;
    QByteArray m_answer;
    int m_error = NoError;
};
