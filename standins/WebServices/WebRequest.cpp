/*
 * Turns the head of an HTTP/1.x request into a WebRequest and picks single values out of query
 * strings and url-encoded forms. parseHead checks the request line first, then each header, then
 * the rules that need all headers together; the first failed check ends the parse with a status
 * and a reason, and what was filled in until then stays in *out. queryItem and formItem share one
 * decoder, which runs on the raw text at each call.
 */
#include "WebRequest.h"

#include <QUrl>

namespace {

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || QByteArray("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

} // namespace

bool WebRequest::parseHead(const QByteArray &head, qint64 maxBodyBytes, WebRequest *out, qint64 *contentLength,
                           QByteArray *requestLine, int *status, QString *reason)
{
    auto refuse = [status, reason](int code, const QString &why) {
        *status = code;
        *reason = why;
        return false;
    };
    *contentLength = 0;
    const QList<QByteArray> lines = head.split('\n');
    QByteArray line = lines.value(0);
    // The head is split at LF, so a CR left at the end is cut off; bare LF line ends pass too.
    if (line.endsWith('\r'))
        line.chop(1);
    *requestLine = line.left(2048);
    // Two spaces in a row give four parts and so a refusal, as does a target that does not start
    // with a slash.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() || parts[1].at(0) != '/'
        || (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
        return refuse(400, QStringLiteral("malformed request line"));
    for (char c : parts[1]) {
        if (quint8(c) <= 0x20 || quint8(c) >= 0x7f)
            return refuse(400, QStringLiteral("malformed request target"));
    }
    out->method = parts[0];
    out->target = parts[1];
    out->http11 = parts[2] == "HTTP/1.1";
    const int q = parts[1].indexOf('?');
    const QByteArray rawPath = q < 0 ? parts[1] : parts[1].left(q);
    out->query = q < 0 ? QByteArray() : parts[1].mid(q + 1);
    out->path = QUrl::fromPercentEncoding(rawPath);
    int hosts = 0;
    bool haveLength = false;
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray l = lines[i];
        if (l.endsWith('\r'))
            l.chop(1);
        const int colon = l.indexOf(':');
        // A space before the colon or a folded continuation line fails the token check.
        if (colon <= 0 || !isToken(l.left(colon)))
            return refuse(400, QStringLiteral("malformed header line"));
        const QByteArray name = l.left(colon).toLower();
        const QByteArray value = l.mid(colon + 1).trimmed();
        if (name == "host")
            ++hosts;
        if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            // At most 18 digits always fit a qint64, and the digit test keeps out the signs
            // toLongLong would take. A repeated header passes only with an equal number.
            bool digits = !value.isEmpty() && value.size() <= 18;
            for (char c : value)
                digits = digits && c >= '0' && c <= '9';
            if (!ok || !digits || (haveLength && n != *contentLength))
                return refuse(400, QStringLiteral("malformed Content-Length"));
            haveLength = true;
            *contentLength = n;
        }
        out->headers.append({name, value});
    }
    if (out->http11 && hosts != 1)
        return refuse(400, hosts == 0 ? QStringLiteral("no Host header") : QStringLiteral("more than one Host header"));
    if (out->hasHeader("transfer-encoding"))
        return refuse(501, QStringLiteral("request bodies must come with Content-Length"));
    if (*contentLength > maxBodyBytes)
        return refuse(413, QStringLiteral("request body larger than %1 bytes").arg(maxBodyBytes));
    return true;
}

QString WebRequest::formItem(const QByteArray &form, const QString &name)
{
    for (const QByteArray &piece : form.split('&')) {
        if (piece.isEmpty())
            continue;
        const int eq = piece.indexOf('=');
        QByteArray key = eq < 0 ? piece : piece.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1);
        // Plus signs turn into spaces before percent-decoding, so "a+b%2Bc" becomes "a b+c".
        key.replace('+', ' ');
        value.replace('+', ' ');
        if (QUrl::fromPercentEncoding(key) == name)
            return QUrl::fromPercentEncoding(value);
    }
    return QString();
}

QString WebRequest::queryItem(const QString &name) const
{
    return formItem(query, name);
}
