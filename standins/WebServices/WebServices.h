#pragma once

#include "WebAccounts.h"
#include "WebFaultTable.h"
#include "WebFileStore.h"
#include "WebHttpHandler.h"
#include "WebRequestLog.h"
#include "WebServicesSettings.h"
#include "WebSignatureVerifier.h"
#include "WebWorld.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QTcpServer>

#include <memory>

// The stand-in web services: the main site (update information, usage
// log, account tokens, progress control, message-server address,
// organisation tree, channels, skins, files, pages) and the online-service
// site (suggestion form, single sign-on), on two listening ports of one
// event loop. Faults switched on by path prefix make it misbehave.
class WebServices : public QObject, public WebHttpHandler
{
    Q_OBJECT
public:
    explicit WebServices(QObject *parent = nullptr);
    ~WebServices() override;

    // Reads the signing key, the accounts and the world, opens the log
    // and listens. False with a reason; *configError tells a bad setting or
    // file (exit code 2) from a port that cannot be had.
    bool start(const WebServicesSettings &settings, QString *error, bool *configError);
    quint16 mainPort() const;
    quint16 onlinePort() const;

    // One control line (a JSON object) and its one-line answer.
    QByteArray control(const QByteArray &line);

    WebResponse handle(WebRequest &request) override;
    WebResponse refuse(const QString &portName, quint16 localPort, int status, const QString &message,
                       const QByteArray &requestLine) override;
    void finished(const WebResponse &response, qint64 bodyBytesSent, const QString &outcome) override;

    // Version texts compared by their numeric parts, missing parts 0.
    static int compareVersions(const QString &a, const QString &b);

private:
    struct Issued
    {
        QString account;
        qint64 expiresMs = 0;
    };

    void acceptOn(QTcpServer *server, const QString &portName);
    QJsonObject baseLog(const WebRequest &request) const;
    void logBody(const WebRequest &request, QJsonObject *log) const;
    void applyFault(const WebFault &fault, WebResponse *response) const;
    WebResponse route(WebRequest &request, const WebFault &fault);
    WebResponse routeMain(WebRequest &request, const WebFault &fault);
    WebResponse routeOnline(WebRequest &request);

    // Signature and token checks; false when *response holds the refusal.
    bool checkSigned(const WebRequest &request, WebResponse *response, bool tokenMayBeEmpty, bool optional,
                     const VekLoginStandinAccount **account);

    WebResponse clientLog(const WebRequest &request);
    WebResponse loginToken(const WebRequest &request);
    WebResponse initJdkStatus(const WebRequest &request);
    WebResponse imServerInfo(const WebRequest &request, const QString &employeeId);
    WebResponse orgTree(const WebRequest &request);
    WebResponse updateInfo(const WebRequest &request, int which);
    WebResponse headImage(const QString &employeeId);
    WebResponse channelInfo(const WebRequest &request);
    WebResponse channelUpgrade(const WebRequest &request);
    WebResponse channelReport(const WebRequest &request);
    WebResponse skinPage(const WebRequest &request);
    WebResponse file(const WebRequest &request, const QString &relative, const WebFault &fault);
    WebResponse vipHome(const WebRequest &request);
    WebResponse tokenLogin(const WebRequest &request);
    WebResponse page(const QString &title, const QString &html);
    WebResponse suggestPage();
    WebResponse applySuggestion(const WebRequest &request);
    WebResponse ssoLogin(const WebRequest &request);
    WebResponse ssoUserInfo(const WebRequest &request);

    static WebResponse failure(int status, const QString &message);
    QString siteBase(const WebRequest &request) const;
    QString fileUrl(const WebRequest &request, const QString &relative) const;

    WebServicesSettings m_settings;
    WebAccounts m_accounts;
    WebWorld m_world;
    WebFileStore m_files;
    WebFaultTable m_faults;
    WebRequestLog m_log;
    std::unique_ptr<WebSignatureVerifier> m_verifier;
    QTcpServer m_mainServer;
    QTcpServer m_onlineServer;
    QMap<QString, int> m_counts;
    QHash<QString, Issued> m_loginTokens;  // issued by /account/login_token
    QHash<QString, QString> m_sessions;    // single-sign-on session id -> account
};
