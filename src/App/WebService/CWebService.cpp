/*
 * Writes one HTTP POST by hand and judges the answer by its status line. The calls depend on their
 * order: setUrl stores the target, SendMultipartRequest connects and sends the head, sendBody adds
 * the body piece by piece, and WaitResponse reads the answer. They share one socket, and a step
 * that returns false ends the request, since nothing here reconnects or resends.
 */
#include "App/WebService/CWebService.h"

#include "App/WebService/TvSocketTransport.h"
#include "App/WebService/ZelkFeedbackSettings.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Platform/PlatformCodec.h"
#include "Platform/core/TvTraceLogger.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUrl>

CWebService::CWebService()
{
    // The result needs no check here: a failed creation leaves m_socket at -1, which connectTo
    // refuses, so SendMultipartRequest then reports ConnectFailed.
    TvSocketTransport::createSocket(m_socket);
}

CWebService::~CWebService()
{
    TvSocketTransport::closeSocket(m_socket);
}

bool CWebService::setUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString path = parsed.path(QUrl::FullyEncoded)
        + (parsed.hasQuery() ? QStringLiteral("?") + parsed.query(QUrl::FullyEncoded) : QString());
    if (!parsed.isValid() || parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
        || path.size() == 1 || parsed.port(80) <= 0) {
        m_error = UrlRefused;
        return false;
    }
    m_urlPath = path;
    m_host = parsed.host();
    m_port = quint16(parsed.port(80));
    return !m_urlPath.isEmpty() && !m_host.isEmpty();
}

bool CWebService::countsAsNetwork(QNetworkInterface::InterfaceFlags flags)
{
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
           && !flags.testFlag(QNetworkInterface::IsLoopBack);
}

bool CWebService::networkAlive()
{
    // The system's "is a network alive" question: the loopback is always
    // up and connects to nothing.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        if (countsAsNetwork(i.flags()))
            return true;
    }
    return false;
}

QByteArray CWebService::multipartHeader(const QByteArray &boundary, qint64 contentLength) const
{
    const QString referer = configIniValue(ZelkFeedbackSettings::SuggestPageKey, ZelkFeedbackSettings::SuggestPageDefault);
    QByteArray h;
    h += "POST " + m_urlPath.toUtf8() + " HTTP/1.1\r\n";
    h += "Host:" + m_host.toUtf8() + ":" + QByteArray::number(m_port) + "\r\n";
    h += "Accept: application/x-ms-application, image/jpeg, application/xaml+xml, image/gif, image/pjpeg, "
         "application/x-ms-xbap, */*\r\n";
    h += "Referer: " + referer.toUtf8() + "\r\n";
    h += "User-Agent: Mozilla/5.0 (Windows NT 5.1; rv:17.0) Gecko/20100101 Firefox/17.0\r\n";
    h += "Accept-Language: zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3\r\n";
    h += "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
    h += "Accept-Encoding: gzip, deflate\r\n";
    h += "Connection: keep-alive\r\n";
    // The length goes out before any body byte, so it must equal the sum of all later sendBody
    // calls, boundaries included; with a larger number the server would wait for bytes that never
    // come.
    h += "Content-Length:" + QByteArray::number(contentLength) + "\r\n";
    h += "\r\n";
    return h;
}

bool CWebService::SendMultipartRequest(const QByteArray &boundary, qint64 contentLength)
{
    if (!networkAlive()) {
        m_error = NoNetwork;
        qDebug("No connection!");
        return false;
    }
    // A diagnostic line for the log, never the program's standard output.
    qDebug("Connected to network!");
    // The host travels in the local code page, as the site's other clients
    // send it; a header line must not be ended early by it.
    if (m_host.contains(QRegularExpression(QStringLiteral("[\\x00-\\x20\\x7f]")))
        || !TvSocketTransport::connectTo(m_socket, PlatformCodec::toGbk(m_host).toStdString(), m_port)) {
        m_error = ConnectFailed;
        return false;
    }
    // A failed send returns false without touching m_error; only the network check and the
    // connection set a code in this method.
    m_header = multipartHeader(boundary, contentLength);
    return TvSocketTransport::sendAll(m_socket, m_header.constData(), m_header.size());
}

bool CWebService::sendBody(const QByteArray &bytes)
{
    return TvSocketTransport::sendAll(m_socket, bytes.constData(), bytes.size());
}

bool CWebService::statusAccepted(const QByteArray &answer)
{
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.[01] (200|302|303)( [^\\r\\n]*)?\\r?\\n"));
    // Only the first line, up to and including its line feed, is matched. With no line feed
    // indexOf gives -1, so left(0) yields an empty text and the answer is refused.
    return statusLine.match(QString::fromLatin1(answer.left(answer.indexOf('\n') + 1))).hasMatch();
}

bool CWebService::WaitResponse()
{
    // An incomplete, malformed or oversized answer comes back empty, so it ends below as
    // StatusNotAccepted, just like a status outside the accepted ones.
    m_answer = TvSocketTransport::receiveResponse(m_socket);
    // The answer belongs to the request traces of the workbench's trace
    // level, whose file is in the local code page.
    TvTraceLogger &trace = TvTraceLogger::instance();
    if (trace.isEnabled(AnswerTraceLevel)) {
        // Lower-casing lets "charset=UTF-8" match as well. The searched range can reach past the
        // head into the body, so a charset named early in a page also counts; with neither charset
        // found, text stays null and nothing is traced.
        const QByteArray lower = m_answer.left(TvSocketTransport::MaxHeadBytes).toLower();
        QByteArray text;
        if (lower.contains("charset=utf-8"))
            text = PlatformCodec::toGbk(QString::fromUtf8(m_answer));
        else if (lower.contains("charset=gb2312"))
            text = m_answer;
        if (!text.isNull())
            trace.beginLine(__LINE__, AnswerTraceLevel, "WebService.cpp")
                .printLine("********CWebService::WaitResponse() \r\n %s\r\n", text.constData());
    }
    if (statusAccepted(m_answer))
        return true;
    m_error = StatusNotAccepted;
    return false;
}
