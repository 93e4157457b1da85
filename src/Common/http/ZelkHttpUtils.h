#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUuid>

class QNetworkRequest;

// Synchronous, signed requests to the web services. Each call blocks its
// thread inside a local event loop for at most the configured time-out per
// request, and returns the body text; *error receives a code (Error, a Qt
// network error code, or an HTTP status) and the text is empty whenever
// the code is not 0. A request on a thread that is asked to stop
// (QThread::requestInterruption) is abandoned as timed out, so a worker
// stops within its bound. Calls share no state.
class ZelkHttpUtils
{
public:
    using CookieMap = QMap<QString, QString>;

    enum Method { Get = 0, Post = 1, Put = 2, Delete = 3 };

    enum Error {
        NoError = 0,
        InvalidUrl = -1,       // nothing was sent
        InvalidMethod = -2,    // nothing was sent
        NoReply = -3,          // the network layer gave no reply object
        TimedOut = -4,         // no complete answer within the time-out
        TooManyRedirects = -5, // more than MaxRedirects, or a redirect loop
        BadRedirect = -6,      // a redirect without a usable http(s) Location
    };

    static constexpr int MaxRedirects = 5;
    static constexpr int DefaultTimeoutSeconds = 30;
    static constexpr int MinTimeoutSeconds = 3;

    static QString get(const QString &url, const CookieMap &cookies, CookieMap *receivedCookies, int *error);
    static QString post(const QString &url, const QByteArray &body, const QString &contentType,
                        const CookieMap &cookies, CookieMap *receivedCookies, int *error);
    static QString put(const QString &url, const QByteArray &body, const QString &contentType,
                       const CookieMap &cookies, CookieMap *receivedCookies, int *error);
    static QString deleteResource(const QString &url, const CookieMap &cookies, CookieMap *receivedCookies,
                                  int *error);
    static QString send(const QString &url, const CookieMap &cookies, CookieMap *receivedCookies, int method,
                        const QByteArray &body, const QString &contentType, int *error);
    static QString getOrPost(const QString &url, const CookieMap &cookies, CookieMap *receivedCookies, bool post,
                             const QByteArray &body, const QString &contentType, int *error);
    static QString request(const QString &url, const QByteArray &body, const QString &contentType, int method,
                           const CookieMap &cookies, CookieMap *receivedCookies, int *error);
    // The same; *httpStatus receives the status of the last answer (0 when
    // none came), so that a caller can tell a refusal from a passing fault.
    static QString request(const QString &url, const QByteArray &body, const QString &contentType, int method,
                           const CookieMap &cookies, CookieMap *receivedCookies, int *error, int *httpStatus);

    // Adds the "nonce", "sign" and "token" headers; always true.
    static bool requestEncryptor(QNetworkRequest &request);

    // Seconds to wait for an answer, from the text of "Network/ServerTimeout":
    // a number below MinTimeoutSeconds, or no number, means the default.
    static int timeoutSeconds(const QString &setting);
    static int serverTimeoutSeconds();
};

// "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}": 38 characters.
QByteArray guidToText(const QUuid &guid);
