#pragma once

#include "Interfaces/NpSignonIntf.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkProxy>
#include <QString>

// The stand-in component. Its sign-on service is the web-services
// stand-in's online-service port ($ZELK_NPSIGNON_SERVER, default
// http://127.0.0.1:18081): POST /sso/login, then requests with the cookie
// it set. $ZELK_NPSIGNON_LOG names a file where each call is recorded as
// a JSON line (credentials and passwords only as "set" or null).
class NpSignonStandin : public NpSignonIntf
{
public:
    NpSignonStandin();

    void release() override;
    long login(BSTR account, BSTR signOnText, short *ok) override;
    long request(BSTR url, int flags, BSTR *answer) override;
    long reportFailure(BSTR *info) override;
    long setProxy(BSTR host, BSTR port, BSTR user, BSTR password, int kind, int *result) override;
    long init(BSTR appId, BSTR appKey, int *result) override;

private:
    struct Reply
    {
        int status = 0;
        QByteArray head;
        QByteArray body;
    };
    Reply exchange(const QString &url, const QByteArray &method, const QByteArray &body);
    void record(const QString &call, const QMap<QString, QVariant> &fields);

    QString m_server;
    QString m_appId;
    QString m_appKey;
    QNetworkProxy m_proxy{QNetworkProxy::NoProxy};
    QByteArray m_cookie;
    QString m_lastFailure;
};
