/*
 * Implements the sign-on component over blocking HTTP and hands out instances through
 * npSignonGetObject(). init() and setProxy() only store values, so they must come before the
 * login() or request() that depends on them. login() posts the credentials and keeps the cookie it
 * gets, which exchange() then adds to later requests. The interface calls that return a value
 * return 0 even when the work failed; outcomes travel through the out parameters, and
 * m_lastFailure holds a reason for reportFailure().
 */
#include "NpSignonStandin.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <cstring>

namespace {

constexpr int WaitMs = 10000;
constexpr int MaxAnswerBytes = 1024 * 1024;

QString text(BSTR b)
{
    return b ? QString::fromUtf16(b, int(sysStringLen(b))) : QString();
}

// Allocates a new string for an out parameter; nothing in this class frees it afterwards.
BSTR bstr(const QString &s)
{
    return sysAllocStringLen(reinterpret_cast<const char16_t *>(s.utf16()), std::uint32_t(s.size()));
}

} // namespace

NpSignonStandin::NpSignonStandin()
{
    m_server = qEnvironmentVariable("ZELK_NPSIGNON_SERVER", QStringLiteral("http://127.0.0.1:18081"));
}

// The log path is looked up on each call and the file is opened and closed each time, so a line is
// written out before the call returns. Without a path nothing is recorded.
void NpSignonStandin::record(const QString &call, const QMap<QString, QVariant> &fields)
{
    const QString path = qEnvironmentVariable("ZELK_NPSIGNON_LOG");
    if (path.isEmpty())
        return;
    QJsonObject o{{QStringLiteral("call"), call}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        o.insert(it.key(), QJsonValue::fromVariant(it.value()));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
}

// Sends one request on its own connection and waits for the answer. When no complete head arrives,
// the reply keeps status 0 and m_lastFailure says why, so callers need only test the status.
NpSignonStandin::Reply NpSignonStandin::exchange(const QString &url, const QByteArray &method, const QByteArray &body)
{
    Reply reply;
    const QUrl u(url);
    if (u.scheme() != QLatin1String("http") || u.host().isEmpty()) {
        m_lastFailure = QStringLiteral("not an http address");
        return reply;
    }
    QTcpSocket socket;
    socket.setProxy(m_proxy);
    socket.connectToHost(u.host(), quint16(u.port(80)));
    if (!socket.waitForConnected(WaitMs)) {
        m_lastFailure = socket.errorString();
        return reply;
    }
    QByteArray request = method + ' ' + u.path(QUrl::FullyEncoded).toUtf8();
    if (u.hasQuery())
        request += '?' + u.query(QUrl::FullyEncoded).toUtf8();
    // Asking the server to close lets an answer without Content-Length end with the connection.
    request += " HTTP/1.1\r\nHost: " + u.host().toUtf8() + ':' + QByteArray::number(u.port(80)) + "\r\nConnection: close\r\n";
    if (!m_cookie.isEmpty())
        request += "Cookie: " + m_cookie + "\r\n";
    if (method == "POST")
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    QByteArray all;
    QDeadlineTimer deadline(WaitMs);
    // Four things end the wait: a closed connection, the deadline, the size limit, or a body as
    // long as its header says.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired() && all.size() < MaxAnswerBytes) {
        // At least 1 ms is passed, because the deadline may run out between the loop test and this
        // call.
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        all += socket.readAll();
        const int end = all.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = all.left(end).toLower();
            const int at = head.indexOf("content-length:");
            if (at >= 0) {
                const int lineEnd = head.indexOf("\r\n", at);
                // 15 is the length of "content-length:". If it is the last header, no line break
                // follows within head, and -1 takes the rest.
                const int length = head.mid(at + 15, lineEnd < 0 ? -1 : lineEnd - at - 15).trimmed().toInt();
                // With the head ending at byte 100 and a length of 20, the answer is complete at
                // 124 bytes, 4 being the blank-line separator.
                if (all.size() >= end + 4 + length)
                    break;
            }
        }
    }
    // Collects what was still buffered when the connection closed, also when the loop never ran.
    all += socket.readAll();
    const int end = all.indexOf("\r\n\r\n");
    if (end < 0) {
        m_lastFailure = QStringLiteral("no answer");
        return reply;
    }
    reply.head = all.left(end);
    reply.body = all.mid(end + 4);
    // "HTTP/1.1 200 OK" splits at the spaces, so the code is the second part.
    const QList<QByteArray> status = reply.head.left(reply.head.indexOf('\r')).split(' ');
    reply.status = status.size() > 1 ? status.at(1).toInt() : 0;
    return reply;
}

void NpSignonStandin::release()
{
    // Has to come before the deletion. The object must have been created with new, and the caller
    // may not touch it afterwards.
    record(QStringLiteral("release"), {});
    delete this;
}

long NpSignonStandin::login(BSTR account, BSTR signOnText, short *ok)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("account"), text(account));
    form.addQueryItem(QStringLiteral("signOnText"), text(signOnText));
    form.addQueryItem(QStringLiteral("appId"), m_appId);
    form.addQueryItem(QStringLiteral("appKey"), m_appKey);
    const Reply r = exchange(m_server + QStringLiteral("/sso/login"), "POST", form.toString(QUrl::FullyEncoded).toUtf8());
    bool signedOn = false;
    if (r.status == 200) {
        for (const QByteArray &line : r.head.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("set-cookie:")) {
                // 11 is the length of "set-cookie:". "ZelkSso=abc; Path=/" is cut to
                // "ZelkSso=abc", the form a Cookie header needs. With several such headers the
                // last one decides both the cookie and signedOn.
                const QByteArray cookie = l.mid(11).trimmed();
                m_cookie = cookie.left(cookie.indexOf(';') < 0 ? cookie.size() : cookie.indexOf(';'));
                signedOn = m_cookie.startsWith("ZelkSso=");
            }
        }
    }
    if (!signedOn)
        m_lastFailure = QStringLiteral("sign-on refused (%1)").arg(r.status);
    // -1 is the COM value for true in a short.
    if (ok)
        *ok = signedOn ? -1 : 0;
    // The log gets the account, the outcome and the proxy, but not the sign-on text.
    record(QStringLiteral("login"), {{QStringLiteral("account"), text(account)}, {QStringLiteral("ok"), signedOn},
                                      {QStringLiteral("proxy"), m_proxy.type() == QNetworkProxy::NoProxy ? QString()
                                                                : m_proxy.hostName() + ':' + QString::number(m_proxy.port())}});
    return 0;
}

long NpSignonStandin::request(BSTR url, int flags, BSTR *answer)
{
    (void)flags;
    const Reply r = exchange(text(url), "GET", QByteArray());
    // Any status but 200 reaches the caller as the text "Error", since the return value is 0
    // either way.
    const QString body = r.status == 200 ? QString::fromUtf8(r.body) : QStringLiteral("Error");
    if (answer)
        *answer = bstr(body);
    record(QStringLiteral("request"), {{QStringLiteral("url"), text(url)}, {QStringLiteral("status"), r.status}});
    return 0;
}

long NpSignonStandin::reportFailure(BSTR *info)
{
    if (info)
        *info = bstr(m_lastFailure);
    record(QStringLiteral("reportFailure"), {});
    return 0;
}

long NpSignonStandin::setProxy(BSTR host, BSTR port, BSTR user, BSTR password, int kind, int *result)
{
    // Kind 0 selects SOCKS5 and any other value HTTP. The proxy takes effect with the next
    // exchange(), as each one opens a new socket.
    m_proxy = QNetworkProxy(kind == 0 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, text(host),
                            quint16(text(port).toUInt()), text(user), text(password));
    if (result)
        *result = 0;
    record(QStringLiteral("setProxy"),
           {{QStringLiteral("host"), text(host)}, {QStringLiteral("port"), text(port)},
            {QStringLiteral("user"), user ? QVariant(text(user)) : QVariant()},
            {QStringLiteral("password"), password ? QVariant(QStringLiteral("set")) : QVariant()},
            {QStringLiteral("kind"), kind}});
    return 0;
}

long NpSignonStandin::init(BSTR appId, BSTR appKey, int *result)
{
    // Kept for the form that login() sends; no request is made here.
    m_appId = text(appId);
    m_appKey = text(appKey);
    if (result)
        *result = 0;
    record(QStringLiteral("init"), {{QStringLiteral("appId"), appId ? QStringLiteral("set") : QString()},
                                     {QStringLiteral("appKey"), appKey ? QStringLiteral("set") : QString()}});
    return 0;
}

// Both names must match by content, otherwise the caller gets null. Each success creates a
// separate object, with its own cookie and proxy, which the caller ends with release().
extern "C" __attribute__((visibility("default"))) NpSignonIntf *npSignonGetObject(const char *classId,
                                                                                 const char *interfaceId)
{
    if (!classId || !interfaceId || std::strcmp(classId, NpSignonIntf::ClassId) != 0
        || std::strcmp(interfaceId, NpSignonIntf::InterfaceId) != 0)
        return nullptr;
    return new NpSignonStandin;
}
