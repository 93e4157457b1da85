/*
 * Runs HTTP requests synchronously: the caller gets the body text back and the reason for a
 * failure in an int. The verb functions lead to request, which checks address and method and then
 * lets a RedirectChain send, wait in a local event loop and follow redirects itself. The chain
 * owns its network manager and cookie jar, so calls share no cookies except those passed in and
 * out through the maps. Requests to the origin first asked are signed with a fresh nonce and carry
 * the current user's token.
 */
#include "Common/http/ZelkHttpUtils.h"

#include "Platform/PlatformCodec.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Cipher/ZelkAesKeySetting.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkSettingsValues.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <string>

namespace {

QByteArray encryptNonce(const QByteArray &nonce)
{
    const QByteArray key = ZelkAesKeySetting::read("ZelkHttpUtils", ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::KeyValue,
                                                   ZelkRequestSignSettings::DefaultKeyHex);
    const QByteArray iv = ZelkAesKeySetting::read("ZelkHttpUtils", ZelkRequestSignSettings::KeyPath, ZelkRequestSignSettings::IvValue,
                                                  ZelkRequestSignSettings::DefaultIvHex);
    return ZelkAesKeySetting::encryptCbc(key, iv, nonce);
}

// A missing port counts as the scheme's default, so under https "host" and "host:443" are one
// origin. The same host under http is another, because the scheme must match too.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
            == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Limits redirect targets to the web; the network manager would also open other schemes, such as
// local files.
bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

ZelkHttpUtils::CookieMap jarCookies(QNetworkCookieJar *jar, const QUrl &url)
{
    ZelkHttpUtils::CookieMap map;
    for (const QNetworkCookie &c : jar->cookiesForUrl(url))
        map.insert(QString::fromUtf8(c.name()), QString::fromUtf8(c.value()));
    return map;
}

// The network layer adds no jar cookies of its own under manual load control, so this list is all
// that is sent. Cookies with an empty name or value are left out.
void setCookieHeader(QNetworkRequest &req, const ZelkHttpUtils::CookieMap &cookies)
{
    QList<QNetworkCookie> list;
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it) {
        if (!it.key().isEmpty() && !it.value().isEmpty())
            list.append(QNetworkCookie(it.key().toUtf8(), it.value().toUtf8()));
    }
    if (!list.isEmpty())
        req.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(list));
}

// Only the text "charset=utf-8", in either letter case, selects UTF-8. Anything else is read as
// GBK, including a missing header or a bare "application/json".
QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    if (contentType.toLower().contains("charset=utf-8"))
        return QString::fromUtf8(body);
    return PlatformCodec::fromGbk(body);
}

// The address without query or user info: those may carry secrets.
void logFailure(const QUrl &url, int error)
{
    qWarning("ZelkHttpUtils: %s failed with code %d",
             qPrintable(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)), error);
}

// The requests of one call: the first one and those its redirects lead to.
class RedirectChain
{
public:
    // The first address counts as visited from the start, so a redirect back to it is recognised
    // as a loop. Its encoded form must be the same one that follow uses for its lookups.
    RedirectChain(const QUrl &first, int method, const QByteArray &body, const QString &contentType,
                  const ZelkHttpUtils::CookieMap &cookies, int timeoutMs)
        : m_first(first)
        , m_url(first)
        , m_method(method)
        , m_body(body)
        , m_contentType(contentType)
        , m_cookies(cookies)
        , m_timeoutMs(timeoutMs)
        , m_visited{first.toString(QUrl::FullyEncoded)}
    {
    }

    // The body text of the final answer; *error receives NoError or the
    // reason there is none.
    QString run(ZelkHttpUtils::CookieMap *receivedCookies, int *error)
    {
        // Each round sends one request and either returns or lets follow set up the next;
        // redirects counts those already followed.
        for (int redirects = 0;; ++redirects) {
            // Owned by the round, so the reply is deleted before the next request goes out.
            QScopedPointer<QNetworkReply> reply(send());
            *error = reply ? await(reply.data()) : int(ZelkHttpUtils::NoReply);
            const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
            // Kept before the error check, so that status() can still tell a 404 that the network
            // layer reports as an error.
            m_status = status;
            if (*error != ZelkHttpUtils::NoError)
                return QString();
            if (isRedirect(status)) {
                *error = follow(reply.data(), status, redirects);
                if (*error != ZelkHttpUtils::NoError)
                    return QString();
                continue;
            }
            // Qt normally turns answers of 400 and above into reply errors, so a 404 has already
            // returned above with Qt's own code 203. Status 0, meaning no HTTP status was given,
            // passes, and so does a 3xx that is not a redirect here, such as 304.
            if (status != 0 && (status < 200 || status >= 400)) {
                *error = status;
                return QString();
            }
            const QString text = decodeBody(reply->readAll(), reply->rawHeader("Content-Type"));
            // The jar's cookies for the final address are added to what the map holds. The verb
            // functions clear it beforehand, but request does not, so its direct callers keep
            // earlier entries.
            if (receivedCookies) {
                const ZelkHttpUtils::CookieMap received = jarCookies(m_manager.cookieJar(), m_url);
                for (auto it = received.cbegin(); it != received.cend(); ++it)
                    receivedCookies->insert(it.key(), it.value());
            }
            return text;
        }
    }

    // The address asked last.
    QUrl url() const { return m_url; }
    // The HTTP status of the last answer; 0 without one.
    int status() const { return m_status; }

private:
    QNetworkReply *send()
    {
        QNetworkRequest req(m_url);
        // Redirects come back as ordinary answers, because follow has to decide on method, body
        // and cookies before the next request.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Cookies are set here, so that none reaches another site.
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        req.setHeader(QNetworkRequest::UserAgentHeader, ZelkUserAgent);
        // The caller's cookies, the jar's and the signature go only back to
        // the scheme, host and port first asked.
        if (sameOrigin(m_url, m_first)) {
            setCookieHeader(req, m_cookies);
            // Runs for each request to the first origin, so a redirect within it gets a nonce and
            // signature of its own.
            ZelkHttpUtils::requestEncryptor(req);
        }
        switch (m_method) {
        case ZelkHttpUtils::Get:
            return m_manager.get(req);
        case ZelkHttpUtils::Post:
        case ZelkHttpUtils::Put:
            req.setHeader(QNetworkRequest::ContentTypeHeader, m_contentType.isEmpty()
                                                                  ? QStringLiteral("application/x-www-form-urlencoded")
                                                                  : m_contentType);
            return m_method == ZelkHttpUtils::Post ? m_manager.post(req, m_body) : m_manager.put(req, m_body);
        case ZelkHttpUtils::Delete:
            return m_manager.deleteResource(req);
        }
        // request lets no other method through; a null reply would end the call with NoReply.
        return nullptr;
    }

    // Waits for the whole answer within the time-out: NoError, TimedOut
    // (the request is aborted) or the network layer's error.
    int await(QNetworkReply *reply) const
    {
        // A reply already finished will not emit finished again, and waiting for it would last the
        // whole time-out.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QTimer timer;
            timer.setSingleShot(true);
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(m_timeoutMs);
            // A thread asked to stop gives the request up at once.
            QThread *thread = QThread::currentThread();
            QTimer stopCheck;
            // An interruption request emits no signal, so the flag is polled every StopCheckMs; a
            // stop is noticed after about 50 ms.
            QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&loop, thread] {
                if (thread->isInterruptionRequested())
                    loop.quit();
            });
            stopCheck.start(StopCheckMs);
            // Checked once more so that a thread already asked to stop does not wait at all. User
            // input is held back while the loop runs, but timers and queued slots still fire, so
            // the caller's objects must stand being entered again.
            if (!thread->isInterruptionRequested())
                loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        // An interrupted wait ends here as well and is reported as TimedOut, just like an expired
        // timer.
        if (!reply->isFinished()) {
            reply->abort();
            return ZelkHttpUtils::TimedOut;
        }
        return reply->error();
    }

    // Points the chain at the redirect's target, or gives the reason not to
    // follow it.
    int follow(QNetworkReply *reply, int status, int redirects)
    {
        // The count starts at 0, so exactly MaxRedirects are followed: with a limit of 5, the
        // sixth is refused.
        if (redirects >= ZelkHttpUtils::MaxRedirects)
            return ZelkHttpUtils::TooManyRedirects;
        const QByteArray location = reply->rawHeader("Location").trimmed();
        // Resolving allows relative targets: "c" seen from "/a/b" becomes "/a/c". An empty
        // Location would resolve to the current address, which is why it is tested separately
        // below.
        const QUrl target = m_url.resolved(QUrl(QString::fromUtf8(location), QUrl::TolerantMode));
        if (location.isEmpty() || !target.isValid() || !isHttp(target) || target.host().isEmpty())
            return ZelkHttpUtils::BadRedirect;
        const QString key = target.toString(QUrl::FullyEncoded);
        // A repeated address is treated as a loop and shares the error of too many redirects. The
        // method is not part of the key, so a POST sent back to its own address as a GET is
        // refused too.
        if (m_visited.contains(key))
            return ZelkHttpUtils::TooManyRedirects;
        m_visited.insert(key);
        // Must come before m_url moves on, as the jar is asked for the address that has just
        // answered. The result replaces the caller's cookies, which therefore go out with the
        // first request only.
        m_cookies = jarCookies(m_manager.cookieJar(), m_url);
        // 307 and 308 repeat method and body; after 301, 302 or 303 the next request is a GET
        // without a body, even if the first was a PUT or DELETE.
        if (status != 307 && status != 308) {
            m_method = ZelkHttpUtils::Get;
            m_body.clear();
        }
        m_url = target;
        return ZelkHttpUtils::NoError;
    }

    // Made anew for each chain, so its jar starts empty and collects only what this call's answers
    // set.
    QNetworkAccessManager m_manager;
    // The origin test uses this address and not the previous one, so a chain that leaves the first
    // origin and returns is signed again there.
    const QUrl m_first;
    QUrl m_url;
    int m_method;
    QByteArray m_body;
    const QString m_contentType;
    ZelkHttpUtils::CookieMap m_cookies;
    const int m_timeoutMs;
    QSet<QString> m_visited;
    int m_status = 0;

    static constexpr int StopCheckMs = 50;
};

} // namespace

// Gives 38 characters with braces, zero-padded and in upper case, so a first field of 0x1F becomes
// "0000001F". QUuid::toString would write lower-case digits.
QByteArray guidToText(const QUuid &guid)
{
    return QString::asprintf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.data1, guid.data2,
                             guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3],
                             guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7])
        .toLatin1();
}

QString ZelkHttpUtils::get(const QString &url, const CookieMap &cookies, CookieMap *receivedCookies, int *error)
{
    // Emptied before the request, so that a call that fails leaves no cookies of an earlier one in
    // the map.
    if (receivedCookies)
        receivedCookies->clear();
    return request(url, QByteArray(), QString(), Get, cookies, receivedCookies, error);
}

QString ZelkHttpUtils::post(const QString &url, const QByteArray &body, const QString &contentType,
                            const CookieMap &cookies, CookieMap *receivedCookies, int *error)
{
    if (receivedCookies)
        receivedCookies->clear();
    return request(url, body, contentType, Post, cookies, receivedCookies, error);
}

QString ZelkHttpUtils::put(const QString &url, const QByteArray &body, const QString &contentType,
                           const CookieMap &cookies, CookieMap *receivedCookies, int *error)
{
    if (receivedCookies)
        receivedCookies->clear();
    return request(url, body, contentType, Put, cookies, receivedCookies, error);
}

QString ZelkHttpUtils::deleteResource(const QString &url, const CookieMap &cookies, CookieMap *receivedCookies,
                                      int *error)
{
    if (receivedCookies)
        receivedCookies->clear();
    return request(url, QByteArray(), QString(), Delete, cookies, receivedCookies, error);
}

QString ZelkHttpUtils::send(const QString &url, const CookieMap &cookies, CookieMap *receivedCookies, int method,
                            const QByteArray &body, const QString &contentType, int *error)
{
    switch (method) {
    case Get: return get(url, cookies, receivedCookies, error);
    case Post: return post(url, body, contentType, cookies, receivedCookies, error);
    case Put: return put(url, body, contentType, cookies, receivedCookies, error);
    case Delete: return deleteResource(url, cookies, receivedCookies, error);
    default:
        // No verb function has run on this path, so the caller's cookie map is left as it was.
        if (error)
            *error = InvalidMethod;
        return QString();
    }
}

QString ZelkHttpUtils::getOrPost(const QString &url, const CookieMap &cookies, CookieMap *receivedCookies, bool post,
                                 const QByteArray &body, const QString &contentType, int *error)
{
    return send(url, cookies, receivedCookies, post ? Post : Get, body, contentType, error);
}

QString ZelkHttpUtils::request(const QString &urlText, const QByteArray &body, const QString &contentType,
                               int method, const CookieMap &cookies, CookieMap *receivedCookies, int *errorOut)
{
    return request(urlText, body, contentType, method, cookies, receivedCookies, errorOut, nullptr);
}

QString ZelkHttpUtils::request(const QString &urlText, const QByteArray &body, const QString &contentType,
                               int method, const CookieMap &cookies, CookieMap *receivedCookies, int *errorOut,
                               int *httpStatus)
{
    // Set first, so that the early returns below do not leave an older status in place.
    if (httpStatus)
        *httpStatus = 0;
    int ignored = 0;
    // Binds to the caller's int or to a local, so the code below can set it without testing for
    // null.
    int &error = errorOut ? *errorOut : ignored;
    const QUrl url(urlText, QUrl::TolerantMode);
    if (urlText.trimmed().isEmpty() || !url.isValid()) {
        error = InvalidUrl;
        return QString();
    }
    // Relies on Get being the lowest and Delete the highest method value; a new method has to lie
    // between them or change this test.
    if (method < Get || method > Delete) {
        error = InvalidMethod;
        return QString();
    }
    // The time-out covers each request, not the chain: at 10 seconds, a call with two redirects
    // may take up to 30.
    RedirectChain chain(url, method, body, contentType, cookies, serverTimeoutSeconds() * 1000);
    const QString text = chain.run(receivedCookies, &error);
    if (httpStatus)
        *httpStatus = chain.status();
    if (error != NoError)
        logFailure(chain.url(), error);
    return text;
}

bool ZelkHttpUtils::requestEncryptor(QNetworkRequest &request)
{
    // Both headers must come from this one value, as sign is the Base64 of the encrypted nonce
    // sent beside it.
    const QByteArray nonce = guidToText(QUuid::createUuid());
    const QByteArray sign = encryptNonce(nonce).toBase64();
    VekLoginRecord record;
    VekLoginLibrary::copyCurrentUser(&record);
    // Never logged: the services accept these as proof of the signed-in user.
    request.setRawHeader("nonce", nonce);
    request.setRawHeader("sign", sign);
    // Sent even when empty (signed out, or no login library); a null value
    // would drop the header.
    QByteArray token = record.token.toUtf8();
    if (token.isNull())
        token = QByteArray("");
    request.setRawHeader("token", token);
    return true;
}

int ZelkHttpUtils::timeoutSeconds(const QString &setting)
{
    bool ok = false;
    const int seconds = setting.trimmed().toInt(&ok);
    // A number below the minimum gives the default and is not raised to the minimum; text that is
    // no number does the same.
    return ok && seconds >= MinTimeoutSeconds ? seconds : DefaultTimeoutSeconds;
}

int ZelkHttpUtils::serverTimeoutSeconds()
{
    return timeoutSeconds(configIniValue(QStringLiteral("Network/ServerTimeout"), DefaultTimeoutSeconds));
}
