#pragma once

#include "MessageServerCipher.h"
#include "MessageServerFrame.h"
#include "MessageServerLink.h"
#include "MessageServerOptions.h"
#include "MessageServerRoster.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

namespace Zelk {
class CP_Message;
class IP_Request;
}
class MessageServerTrace;

// The message server's side of the client link: verification, sign-in,
// keep-alive, address look-up, status pushes, relay, offline reminders,
// pushed notices and kick-out. Look-ups, relays and status pushes stay
// within one company. The control operations below serve the fault
// switches of the tests and the demo.
class MessageServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxUsers = 4096;
    static constexpr int MaxDestinations = 1024;

    MessageServer(const MessageServerOptions &options, const MessageServerCipher &cipher,
                  const MessageServerRoster &roster, MessageServerTrace *trace, QObject *parent = nullptr);
    ~MessageServer() override;

    bool listen(QString *error);
    quint16 port() const { return m_server.serverPort(); }
    // Closes every link and stops listening.
    void shutdown();

    // Control operations; false with a message when the user is not signed
    // in or an argument is wrong.
    bool kick(const QString &id, QString *error);
    bool push(const QString &id, quint32 appType, const QString &content, const QString *time, QString *error);
    bool sendStatus(const QString &to, const QList<QPair<QString, int>> &rows, QString *error);
    bool setInternetIp(const QString &id, const QString &address, QString *error);
    // Empty: the client's own addresses again.
    bool setClientIps(const QString &id, const QList<qint32> &addresses, QString *error);
    bool drop(const QString &id, QString *error);
    // id's next look-up is answered after the one that follows it.
    bool holdLookUp(const QString &id, QString *error);
    bool sendRaw(const QString &id, const QByteArray &bytes, QString *error);
    void setRelayDelayMs(int ms) { m_options.relayDelayMs = ms; }
    void setVersion(bool send, const QString &version);
    void setVerify(MessageServerOptions::Verify verify) { m_options.verify = verify; }
    void setSplit(MessageServerLink::Split split, int pieceBytes);
    QJsonArray users() const;

private:
    enum class Send { Enciphered, Clear, Relayed };

    void onNewConnection();
    void onFrame(MessageServerLink *link, const MessageServerFrame::Received &frame);
    void onReaderFailed(MessageServerLink *link, const QString &reason);
    void onGone(MessageServerLink *link);
    void checkIdle();

    void handleVerify(MessageServerLink *link, const Zelk::CP_Message &envelope);
    void handleLogin(MessageServerLink *link, const Zelk::CP_Message &envelope);
    void handleSignedIn(MessageServerLink *link, const Zelk::CP_Message &envelope,
                        const MessageServerFrame::Received &frame);
    void handleIpRequest(MessageServerLink *link, const Zelk::CP_Message &envelope);
    void answerIpRequest(MessageServerLink *link, const Zelk::IP_Request &request);
    void handleExchange(MessageServerLink *link, const Zelk::CP_Message &envelope, const QByteArray &inner);
    void handleOfflineReminder(MessageServerLink *link, const Zelk::CP_Message &envelope);

    void forgetReminder(const QString &registrant, const QString &dest);
    void signOut(MessageServerLink *link, const QString &reason);
    void pushStatus(const QString &company, const QString &subject, int status);
    void sendStatusRows(MessageServerLink *to, const QList<QPair<QString, int>> &rows);
    void sendExchangeError(MessageServerLink *to, const QString &destination);
    void sendKickout(MessageServerLink *link);
    void send(MessageServerLink *link, const Zelk::CP_Message &envelope, const QByteArray &payload = QByteArray(),
              Send how = Send::Enciphered);
    void end(MessageServerLink *link, const QString &reason);

    MessageServerLink *user(const QString &id) const;
    // The user's link, or null with "not signed in" in *error.
    MessageServerLink *signedIn(const QString &id, QString *error) const;
    QList<MessageServerLink *> companyUsers(const QString &company, const MessageServerLink *except) const;

    void traceFrame(const MessageServerLink *link, const char *direction, int type, int cipherLength,
                    int plainLength, int headerLength, const QByteArray &payload, bool exchange);
    void traceEvent(const MessageServerLink *link, const char *event, const QString &detail = QString());

    MessageServerOptions m_options;
    MessageServerCipher m_cipher;
    MessageServerRoster m_roster;
    MessageServerTrace *m_trace;
    QTcpServer m_server;
    QTimer m_idleTimer;
    int m_nextLinkId = 1;
    QMap<int, MessageServerLink *> m_links;
    QHash<QString, MessageServerLink *> m_users;
    // destination -> registrants waiting to hear that it signed out, and
    // the reverse, kept in step; at most MaxUsers destinations a registrant
    QHash<QString, QSet<QString>> m_reminders;
    QHash<QString, QSet<QString>> m_registeredBy;
    QHash<int, QString> m_endReasons;
    MessageServerLink::Split m_split = MessageServerLink::Split::Off;
    int m_pieceBytes = 0;
};
