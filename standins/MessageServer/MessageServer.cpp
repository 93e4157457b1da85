/*
 * Accepts client connections, has each one answer a challenge and sign in, and then serves
 * look-ups, relayed exchanges and offline reminders between users of the same company. onFrame()
 * parses a frame's header and lets the link's state (Verifying, Verified, SignedIn) decide which
 * handler may see it; replies go back through send(), which frames, traces, encrypts and queues
 * them. m_links holds the connections by id, while m_users maps a user id to the link signed in
 * under it. Reasons for ending a link are put into m_endReasons beforehand, and onGone() takes
 * them out when the link has closed. signOut() is the common way out of a session, whatever ended
 * it.
 */
#include "MessageServer.h"

#include "Compositive.pb.h"
#include "MessageServerTrace.h"
#include "MessageServerVerification.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <string>

using namespace MessageServerFrame;

namespace {

// The explicit length, here and in utf8(), keeps text with embedded zero bytes whole.
QString text(const std::string &s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString typeName(int type)
{
    return Zelk::MSGType_IsValid(type) ? QString::fromStdString(Zelk::MSGType_Name(Zelk::MSGType(type)))
                                       : QStringLiteral("UNKNOWN");
}

Zelk::CP_Message envelope(Zelk::MSGType type)
{
    Zelk::CP_Message m;
    m.set_msgtype(type);
    return m;
}

Zelk::IM_Respose *response(Zelk::CP_Message *m)
{
    return m->mutable_immessage()->mutable_response();
}

} // namespace

MessageServer::MessageServer(const MessageServerOptions &options, const MessageServerCipher &cipher,
                             const MessageServerRoster &roster, MessageServerTrace *trace, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_cipher(cipher)
    , m_roster(roster)
    , m_trace(trace)
{
    connect(&m_server, &QTcpServer::newConnection, this, &MessageServer::onNewConnection);
    // The cap is applied before the cast because a larger double would not fit an int.
    const int idleMs = int(qMin(options.idleTimeoutSeconds * 1000.0, 2.0e9));
    // Idle links are looked for four times per time-out, but no faster than every 20 ms and no
    // slower than every second: 2 s gives 500 ms, 60 s gives 1000 ms instead of 15000.
    m_idleTimer.setInterval(qBound(20, idleMs / 4, 1000));
    connect(&m_idleTimer, &QTimer::timeout, this, &MessageServer::checkIdle);
}

MessageServer::~MessageServer()
{
    shutdown();
}

bool MessageServer::listen(QString *error)
{
    if (!m_server.listen(m_options.address, m_options.port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.address.toString())
                     .arg(m_options.port)
                     .arg(m_server.errorString());
        return false;
    }
    m_idleTimer.start();
    traceEvent(nullptr, "listen", QStringLiteral("%1:%2").arg(m_options.address.toString()).arg(port()));
    return true;
}

void MessageServer::shutdown()
{
    m_server.close();
    m_idleTimer.stop();
    // A copy, because an abort can lead to onGone(), which removes the link from m_links.
    const QList<MessageServerLink *> links = m_links.values();
    for (MessageServerLink *link : links) {
        m_endReasons.insert(link->id(), QStringLiteral("server stopped"));
        link->abort();
    }
}

void MessageServer::onNewConnection()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied each
    // time.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *link = new MessageServerLink(m_nextLinkId++, socket, m_cipher, this);
        m_links.insert(link->id(), link);
        // Links accepted after a setSplit() call take over its setting here; setSplit() itself
        // reaches those already open.
        link->setSplit(m_split, m_pieceBytes);
        connect(link, &MessageServerLink::frameReceived, this, &MessageServer::onFrame);
        connect(link, &MessageServerLink::readerFailed, this, &MessageServer::onReaderFailed);
        connect(link, &MessageServerLink::gone, this, &MessageServer::onGone);
        traceEvent(link, "connect", link->observedAddress());

        // The first frame of a link travels in clear: the challenge.
        link->challenge = MessageServerVerification::challenge();
        Zelk::CP_Message m = envelope(Zelk::TYPE_VERIFYCLIENT_REQUEST);
        auto *req = m.mutable_immessage()->mutable_request()->mutable_verifyrequest();
        req->set_verificationcode(link->challenge.toStdString());
        if (m_options.sendVersion)
            req->set_version(utf8(m_options.version));
        send(link, m, QByteArray(), Send::Clear);
    }
}

void MessageServer::onFrame(MessageServerLink *link, const Received &frame)
{
    // Comes before parsing and dispatch, so even a frame that is then dropped counts as activity
    // for checkIdle().
    link->touch();
    Zelk::CP_Message m;
    // The body starts with the header's length field, then the header, then the payload. The
    // partial parse accepts a message with required fields unset, so handlers see defaults for
    // those.
    const bool parsed = m.ParsePartialFromArray(frame.body.constData() + HeaderFieldSize, frame.headerLength);
    const int type = parsed ? int(m.msgtype()) : -1;
    traceFrame(link, "in", type, frame.cipherLength, frame.plainLength(), frame.headerLength, frame.payloadView(),
               type == Zelk::TYPE_EXCHANGE_REQUEST);
    if (!parsed) {
        traceEvent(link, "dropped", QStringLiteral("header does not parse"));
        return;
    }
    // A message that comes too early is traced and dropped, and the link stays open. signOut()
    // sets the state back to Verified, so a client can sign in again on the same link without a
    // new challenge.
    switch (link->state) {
    case MessageServerLink::State::Verifying:
        if (type == Zelk::TYPE_VERIFYCLIENT_RESPONSE)
            handleVerify(link, m);
        else
            traceEvent(link, "dropped", QStringLiteral("%1 before verification").arg(typeName(type)));
        break;
    case MessageServerLink::State::Verified:
        if (type == Zelk::TYPE_LOGIN_REQUEST)
            handleLogin(link, m);
        else
            traceEvent(link, "dropped", QStringLiteral("%1 before sign-in").arg(typeName(type)));
        break;
    case MessageServerLink::State::SignedIn:
        handleSignedIn(link, m, frame);
        break;
    }
}

// A framing error ends the link, whereas onFrame() merely drops a header that does not parse.
void MessageServer::onReaderFailed(MessageServerLink *link, const QString &reason)
{
    traceEvent(link, "violation", reason);
    end(link, reason);
}

void MessageServer::end(MessageServerLink *link, const QString &reason)
{
    // A reason already noted is kept: the first cause is the one onGone() reports. It must be
    // stored before the abort, which may bring onGone() at once.
    if (!m_endReasons.contains(link->id()))
        m_endReasons.insert(link->id(), reason);
    link->abort();
}

void MessageServer::onGone(MessageServerLink *link)
{
    // take() also removes the entry, so m_endReasons does not grow with closed links. No entry
    // means that the server did not end the link; bytes left in the buffer then show that the
    // client stopped in the middle of a frame.
    QString reason = m_endReasons.take(link->id());
    if (reason.isEmpty())
        reason = link->bufferedBytes() > 0
                     ? QStringLiteral("closed by the client inside a frame (%1 bytes)").arg(link->bufferedBytes())
                     : QStringLiteral("closed by the client");
    traceEvent(link, "close", reason);
    // Must run while the link still exists: it frees the user id and tells the others. It does
    // nothing if the session was already signed out, as after a kick.
    signOut(link, reason);
    m_links.remove(link->id());
    // Deferred, because this slot runs on a signal from the link itself.
    link->deleteLater();
}

void MessageServer::checkIdle()
{
    const qint64 limitMs = qint64(m_options.idleTimeoutSeconds * 1000.0);
    // A copy for the same reason as in shutdown(): end() can take links out of m_links during the
    // loop.
    const QList<MessageServerLink *> links = m_links.values();
    for (MessageServerLink *link : links) {
        // Links already on their way out are passed over, so that a slow close is not reported as
        // idle on every tick.
        if (!link->isEnding() && link->idleMs() >= limitMs) {
            traceEvent(link, "idle", QStringLiteral("silent for %1 ms").arg(link->idleMs()));
            end(link, QStringLiteral("idle time-out"));
        }
    }
}

// Unless the options accept any answer, the client must return the challenge unchanged together
// with the value MessageServerVerification::answer() computes from it. Both outcomes are sent to
// the client; a failure then closes the link gracefully, after the reply has been queued.
void MessageServer::handleVerify(MessageServerLink *link, const Zelk::CP_Message &m)
{
    const Zelk::VerifyClient_Response &answer = m.immessage().response().verifyresponse();
    const QByteArray code = QByteArray::fromStdString(answer.verificationcode());
    const QByteArray scrambled = QByteArray::fromStdString(answer.vryptographicode());
    const bool ok = m_options.verify == MessageServerOptions::Verify::Any
                    || (code == link->challenge && scrambled == MessageServerVerification::answer(link->challenge));
    Zelk::CP_Message r = envelope(Zelk::TYPE_VERIFYCLIENT_RESPONSE_2);
    response(&r)->mutable_verifyresponse2()->set_result(ok ? Zelk::VerifyClient_Response2::SUCCESS
                                                           : Zelk::VerifyClient_Response2::FAILED);
    send(link, r);
    if (ok) {
        link->state = MessageServerLink::State::Verified;
        traceEvent(link, "verified");
    } else {
        traceEvent(link, "verification failed");
        m_endReasons.insert(link->id(), QStringLiteral("verification failed"));
        link->closeGracefully();
    }
}

// Checks everything before changing anything, so a refused request leaves an existing session on
// this link as it was. On success it first ends whatever session stands in the way, then records
// the new one, answers, and finally tells the company's other users if status pushes are on.
void MessageServer::handleLogin(MessageServerLink *link, const Zelk::CP_Message &m)
{
    const Zelk::Login_Request &req = m.immessage().request().loginrequest();
    const QString id = text(req.employeeid());
    const QString company = text(req.quorlorgid());
    Zelk::CP_Message r = envelope(Zelk::TYPE_LOGIN_RESPONSE);
    Zelk::Login_Response *resp = response(&r)->mutable_loginresponse();

    QString refusal;
    if (id.isEmpty())
        refusal = QStringLiteral("EmployeeID is empty");
    else if (!m_roster.isEmpty() && !m_roster.knowsCompany(company))
        refusal = QStringLiteral("unknown company %1").arg(company);
    else if (!m_roster.allows(company, id))
        refusal = QStringLiteral("%1 is not an employee of %2").arg(id, company);
    else if (!m_users.contains(id) && m_users.size() >= MaxUsers)
        refusal = QStringLiteral("too many users signed in");
    if (!refusal.isEmpty()) {
        resp->set_result(Zelk::Login_Response::FAILED);
        resp->set_errormsg(utf8(refusal));
        send(link, r);
        traceEvent(link, "sign-in refused", refusal);
        return;
    }

    // Has to come before the search for an older session: otherwise a client repeating its own
    // sign-in would be found in m_users and kicked out by itself.
    if (link->state == MessageServerLink::State::SignedIn)
        signOut(link, QStringLiteral("signed in again"));
    Zelk::Login_Response::Result result = Zelk::Login_Response::SUCCESS;
    // The id is signed in on another link. The kick-out goes first because send() discards frames
    // for a link that is ending, and signOut() frees the id before the new link takes it, so
    // others see OFFLINE and then ONLINE.
    if (MessageServerLink *older = user(id)) {
        sendKickout(older);
        signOut(older, QStringLiteral("signed in elsewhere"));
        m_endReasons.insert(older->id(), QStringLiteral("signed in elsewhere"));
        older->closeGracefully();
        result = Zelk::Login_Response::SUCCESSWITHKIKE;
    }
    link->employeeId = id;
    link->company = company;
    link->globalId = text(req.torvanyunid());
    link->clientIps.clear();
    for (int i = 0; i < req.clientip_size(); ++i)
        link->clientIps.append(req.clientip(i));
    // Overrides set through setInternetIp() and setClientIps() belong to one session and must not
    // carry over into the next.
    link->internetIpOverride.clear();
    link->clientIpsOverride.clear();
    link->state = MessageServerLink::State::SignedIn;
    m_users.insert(id, link);
    resp->set_result(result);
    send(link, r);
    traceEvent(link, "signed in", company);
    if (m_options.statusPush)
        pushStatus(company, id, Zelk::ONLINE);
}

void MessageServer::handleSignedIn(MessageServerLink *link, const Zelk::CP_Message &m, const Received &frame)
{
    const Zelk::IM_Request &req = m.immessage().request();
    switch (int(m.msgtype())) {
    case Zelk::TYPE_LOGIN_REQUEST:
        handleLogin(link, m);
        break;
    case Zelk::TYPE_LOGOUT_REQUEST: {
        // Ends the session but not the connection, so the response can still be sent and the
        // client may sign in again.
        signOut(link, QStringLiteral("signed out"));
        Zelk::CP_Message r = envelope(Zelk::TYPE_LOGOUT_RESPONSE);
        response(&r)->mutable_logoutresponse()->set_result(Zelk::Logout_Response::SUCCESS);
        send(link, r);
        break;
    }
    // Needs no work here: onFrame() has already reset the idle time.
    case Zelk::TYPE_KEEPALIVE_REQUEST:
        break;
    case Zelk::TYPE_IP_REQUEST:
        handleIpRequest(link, m);
        break;
    case Zelk::TYPE_EXCHANGE_REQUEST:
        handleExchange(link, m, frame.payloadView());
        break;
    case Zelk::TYPE_OFFLINEREMINDER_REQUEST:
        handleOfflineReminder(link, m);
        break;
    case Zelk::TYPE_MSGPUSH_REQUEST:
    case Zelk::TYPE_STATUS_REQUEST:
        // Traced with the frame; nothing in this system acts on them.
        Q_UNUSED(req);
        break;
    default:
        traceEvent(link, "dropped", QStringLiteral("%1 is not a request to the server").arg(typeName(m.msgtype())));
        break;
    }
}

// Answers a look-up, or swaps the order of two answers once holdLookUp() has armed the link. With
// requests A and then B, A is stored, B is answered, and A follows directly after it. A request
// with too many destinations gets no answer and does not release a held one.
void MessageServer::handleIpRequest(MessageServerLink *link, const Zelk::CP_Message &m)
{
    const Zelk::IP_Request &req = m.immessage().request().iprequest();
    if (req.destuserid_size() > MaxDestinations) {
        traceEvent(link, "dropped", QStringLiteral("%1 destinations").arg(req.destuserid_size()));
        return;
    }
    // At most one look-up is held at a time; if the flag is set again meanwhile, it waits until
    // the held one has been answered.
    if (link->holdNextLookUp && !link->lookUpHeld) {
        link->holdNextLookUp = false;
        link->lookUpHeld = true;
        // Stored as bytes because the request is part of a message that lives only as long as
        // onFrame() runs.
        link->heldLookUp = QByteArray::fromStdString(req.SerializePartialAsString());
        traceEvent(link, "held", QStringLiteral("look-up answered after the next one"));
        return;
    }
    answerIpRequest(link, req);
    if (link->lookUpHeld) {
        Zelk::IP_Request held;
        held.ParsePartialFromArray(link->heldLookUp.constData(), link->heldLookUp.size());
        // Cleared before the answer, so the link is ready to hold another look-up.
        link->lookUpHeld = false;
        link->heldLookUp.clear();
        answerIpRequest(link, held);
    }
}

// Adds one row for each requested destination, in the order asked and with repeats kept. The
// requester's ids are echoed from the request, while the last field tells it its own internet
// address.
void MessageServer::answerIpRequest(MessageServerLink *link, const Zelk::IP_Request &req)
{
    Zelk::CP_Message r = envelope(Zelk::TYPE_IP_RESPONSE);
    Zelk::IP_Response *resp = response(&r)->mutable_ipresponse();
    resp->set_userid(req.userid());
    resp->set_globalid(req.globalid());
    resp->set_quorlorgid(req.quorlorgid());
    for (const std::string &dest : req.destuserid()) {
        Zelk::IP_Info *info = resp->add_ipinfo();
        info->mutable_personstatus()->set_userid(dest);
        const MessageServerLink *target = user(text(dest));
        // A user of another company is reported as OFFLINE, exactly like an unknown one, and
        // without addresses.
        if (target && target->company == link->company) {
            info->mutable_personstatus()->set_userstatus(Zelk::ONLINE);
            for (qint32 ip : target->reportedClientIps())
                info->add_ipaddr(quint32(ip));
            info->set_internetip(utf8(target->internetIp()));
        } else {
            info->mutable_personstatus()->set_userstatus(Zelk::OFFLINE);
        }
    }
    resp->set_myinternetip(utf8(link->internetIp()));
    send(link, r);
}

// Relays the payload unchanged to each destination inside a newly made envelope. Destinations are
// handled one by one, so a single request can reach some users and bring back an error for others.
void MessageServer::handleExchange(MessageServerLink *link, const Zelk::CP_Message &m, const QByteArray &inner)
{
    const Zelk::DataExchange_Request &req = m.immessage().request().datachangerequest();
    int innerHeader = 0;
    const char *why = nullptr;
    // The payload must be a well-formed frame body in its own right, since the receiver will take
    // it apart. A bad one ends the link; too many destinations only drop the request.
    if (!checkInner(inner, &innerHeader, &why)) {
        traceEvent(link, "violation", QString::fromLatin1(why));
        end(link, QString::fromLatin1(why));
        return;
    }
    if (req.destuserid_size() > MaxDestinations) {
        traceEvent(link, "dropped", QStringLiteral("%1 destinations").arg(req.destuserid_size()));
        return;
    }
    for (const std::string &dest : req.destuserid()) {
        MessageServerLink *target = user(text(dest));
        // Someone absent, in another company or about to be disconnected looks the same to the
        // sender: an exchange error naming that destination.
        if (!target || target->company != link->company || target->isEnding()) {
            sendExchangeError(link, text(dest));
            continue;
        }
        // The sender is who signed in on this link, whatever the request says.
        Zelk::CP_Message r = envelope(Zelk::TYPE_EXCHANGE_RESPONSE);
        Zelk::DataExchange_Response *resp = response(&r)->mutable_datachangeresponse();
        resp->set_userid(utf8(link->employeeId));
        resp->set_globalid(utf8(link->globalId));
        resp->set_quorlorgid(utf8(link->company));
        resp->set_destuserid(dest);
        send(target, r, inner, Send::Relayed);
    }
}

// Notes who wants to hear when a user goes offline. Each pair is stored twice, by destination in
// m_reminders and by registrant in m_registeredBy, and both must change together. The destination
// need not be signed in: the reminder then waits for the end of that user's next session.
void MessageServer::handleOfflineReminder(MessageServerLink *link, const Zelk::CP_Message &m)
{
    const Zelk::OfflineReminder_Request &req = m.immessage().request().offlinereminderrequest();
    if (req.destuserid_size() > MaxDestinations) {
        traceEvent(link, "dropped", QStringLiteral("%1 destinations").arg(req.destuserid_size()));
        return;
    }
    const QString &registrant = link->employeeId;
    for (const std::string &d : req.destuserid()) {
        const QString dest = text(d);
        if (req.rtype() == Zelk::OfflineReminder_Request::UNREGISTER) {
            // The limit counts destinations per registrant, and repeating a known one is free.
            // Reaching it abandons the rest of the list, but the entries before that point stay
            // registered.
            forgetReminder(registrant, dest);
        } else if (m_registeredBy.value(registrant).size() >= MaxUsers && !m_registeredBy[registrant].contains(dest)) {
            traceEvent(link, "dropped", QStringLiteral("more than %1 reminders").arg(MaxUsers));
            return;
        } else {
            m_reminders[dest].insert(registrant);
            m_registeredBy[registrant].insert(dest);
        }
    }
}

// Removes the pair from both maps and erases sets that become empty, so neither map collects
// leftovers. A pair that was not registered changes nothing.
void MessageServer::forgetReminder(const QString &registrant, const QString &dest)
{
    auto waiting = m_reminders.find(dest);
    if (waiting != m_reminders.end()) {
        waiting->remove(registrant);
        if (waiting->isEmpty())
            m_reminders.erase(waiting);
    }
    auto own = m_registeredBy.find(registrant);
    if (own != m_registeredBy.end()) {
        own->remove(dest);
        if (own->isEmpty())
            m_registeredBy.erase(own);
    }
}

// Ends a session without closing the link. It returns at once unless the link is signed in, so
// onGone() can call it after a kick or sign-out without a second round of notices. employeeId is
// left filled, which lets later trace lines still name the user.
void MessageServer::signOut(MessageServerLink *link, const QString &reason)
{
    if (link->state != MessageServerLink::State::SignedIn)
        return;
    const QString id = link->employeeId;
    const QString company = link->company;
    // State and m_users change before anyone is told, so the notices below already find this user
    // gone.
    link->state = MessageServerLink::State::Verified;
    // The entry is removed only if it still points to this link; a newer session under the same id
    // must keep its place.
    if (m_users.value(id) == link)
        m_users.remove(id);
    traceEvent(link, "signed out", reason);
    if (m_options.statusPush)
        pushStatus(company, id, Zelk::OFFLINE);

    // Copied, because forgetReminder() alters the stored set inside the loop. A reminder fires
    // once: it is forgotten even if the registrant has left or belongs to another company, and
    // must be registered again for the next session.
    const QSet<QString> registrants = m_reminders.value(id);
    for (const QString &r : registrants) {
        forgetReminder(r, id);
        MessageServerLink *waiting = user(r);
        if (waiting && waiting->company == company)
            sendExchangeError(waiting, id);
    }
    // What this user registered ends with the session.
    const QSet<QString> own = m_registeredBy.value(id);
    for (const QString &dest : own)
        forgetReminder(id, dest);
}

void MessageServer::pushStatus(const QString &company, const QString &subject, int status)
{
    const QList<QPair<QString, int>> rows{qMakePair(subject, status)};
    // Works on a list made by companyUsers(), not on m_users itself. The subject is skipped by id,
    // so nobody is told about their own change.
    for (MessageServerLink *other : companyUsers(company, nullptr)) {
        if (other->employeeId != subject)
            sendStatusRows(other, rows);
    }
}

// The ids in the message head are those of the receiver; the users whose status is reported stand
// in the rows.
void MessageServer::sendStatusRows(MessageServerLink *to, const QList<QPair<QString, int>> &rows)
{
    Zelk::CP_Message r = envelope(Zelk::TYPE_STATUS_RESPONSE);
    Zelk::Status_Response *resp = response(&r)->mutable_statusresponse();
    resp->set_userid(utf8(to->employeeId));
    resp->set_globalid(utf8(to->globalId));
    resp->set_quorlorgid(utf8(to->company));
    for (const auto &row : rows) {
        Zelk::Person_status *s = resp->add_status();
        s->set_userid(utf8(row.first));
        s->set_userstatus(Zelk::Status(row.second));
    }
    send(to, r);
}

void MessageServer::sendExchangeError(MessageServerLink *to, const QString &destination)
{
    Zelk::CP_Message r = envelope(Zelk::TYPE_EXCHANGEERROR_RESPONSE);
    Zelk::ExchangeError_Response *resp = response(&r)->mutable_exchangeerrorresponse();
    // Names the user who cannot be reached, not the receiver. signOut() uses the same message as
    // the offline reminder.
    resp->set_userid(utf8(destination));
    resp->set_globalid(std::string());
    resp->set_quorlorgid(utf8(to->company));
    send(to, r);
}

void MessageServer::sendKickout(MessageServerLink *link)
{
    Zelk::CP_Message r = envelope(Zelk::TYPE_KICKOUT);
    Zelk::Kickout_Response *resp = response(&r)->mutable_kickout();
    resp->set_userid(utf8(link->employeeId));
    resp->set_quorlorgid(utf8(link->company));
    send(link, r);
}

// Builds the wire form: length field, header, payload. Nothing is returned to the caller, so
// frames for an ending link vanish silently, while one too large for a frame leaves a "not sent"
// trace and the link open.
void MessageServer::send(MessageServerLink *link, const Zelk::CP_Message &m, const QByteArray &payload, Send how)
{
    if (link->isEnding())
        return;
    std::string header;
    m.SerializePartialToString(&header);
    QByteArray wire = build(QByteArray::fromStdString(header), payload);
    if (wire.isEmpty()) {
        traceEvent(link, "not sent", QStringLiteral("%1 does not fit a frame").arg(typeName(m.msgtype())));
        return;
    }
    const int plainLength = wire.size() - LengthFieldSize;
    // Traced before encryption, so the cipher length is computed instead of measured. Padding adds
    // at least one byte: with blocks of 16, both 32 and 33 plain bytes give 48. A length of 0
    // marks a clear frame.
    traceFrame(link, "out", m.msgtype(), how == Send::Clear ? 0 : (plainLength / CipherBlock + 1) * CipherBlock,
               plainLength, int(header.size()), payload, m.msgtype() == Zelk::TYPE_EXCHANGE_RESPONSE);
    if (how != Send::Clear) {
        // In place: build() left room for the padding.
        m_cipher.encryptInPlace(&wire, LengthFieldSize);
        const quint32 c = quint32(wire.size() - LengthFieldSize);
        // The length field still holds the plain length and must now state the encrypted one, most
        // significant byte first: 48 becomes 00 00 00 30. It does not count itself.
        const char be[4] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
        wire.replace(0, 4, be, 4);
    }
    // Only relayed exchanges wait for relayDelayMs; the server's own answers are queued directly
    // and can therefore overtake them.
    const bool queued = how == Send::Relayed ? link->enqueueDelayed(wire, m_options.relayDelayMs) : link->enqueue(wire);
    if (!queued && !link->isEnding()) {
        // A client that does not read: drop it once the current work is done.
        traceEvent(link, "violation", QStringLiteral("send queue full"));
        const int id = link->id();
        m_endReasons.insert(id, QStringLiteral("send queue full"));
        // Callers go on using the link after send() returns, so it must not be aborted here. The
        // id is captured instead of the pointer because the link may be gone when the call runs;
        // the look-up then finds nothing.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (MessageServerLink *l = m_links.value(id))
                    l->abort();
            },
            Qt::QueuedConnection);
    }
}

// Gives null for an id that is not signed in.
MessageServerLink *MessageServer::user(const QString &id) const
{
    return m_users.value(id);
}

// Common entry check of the control methods below; error is written only when the result is null.
MessageServerLink *MessageServer::signedIn(const QString &id, QString *error) const
{
    MessageServerLink *link = user(id);
    if (!link)
        *error = QStringLiteral("not signed in: %1").arg(id);
    return link;
}

QList<MessageServerLink *> MessageServer::companyUsers(const QString &company, const MessageServerLink *except) const
{
    QList<MessageServerLink *> out;
    for (MessageServerLink *l : m_users) {
        if (l != except && l->company == company)
            out.append(l);
    }
    return out;
}

// Follows the same order as a sign-in elsewhere: notice, sign-out, reason, graceful close. The
// notice has to be queued before the link starts to end.
bool MessageServer::kick(const QString &id, QString *error)
{
    MessageServerLink *link = signedIn(id, error);
    if (!link)
        return false;
    sendKickout(link);
    signOut(link, QStringLiteral("kicked"));
    m_endReasons.insert(link->id(), QStringLiteral("kicked"));
    link->closeGracefully();
    return true;
}

bool MessageServer::push(const QString &id, quint32 appType, const QString &content, const QString *time, QString *error)
{
    MessageServerLink *link = signedIn(id, error);
    if (!link)
        return false;
    Zelk::CP_Message r = envelope(Zelk::TYPE_MSGPUSH_RESPONSE);
    Zelk::MsgPush_Response *resp = response(&r)->mutable_msgpushresponse();
    resp->set_userid(utf8(id));
    resp->set_quorlorgid(utf8(link->company));
    resp->set_contentmsg(utf8(content));
    resp->set_apptype(appType);
    // A null time leaves the field unset, which differs from sending an empty time.
    if (time)
        resp->set_pushtime(utf8(*time));
    send(link, r);
    return true;
}

// Sends the rows as given, without comparing them with who is really signed in.
bool MessageServer::sendStatus(const QString &to, const QList<QPair<QString, int>> &rows, QString *error)
{
    MessageServerLink *link = signedIn(to, error);
    if (!link)
        return false;
    sendStatusRows(link, rows);
    return true;
}

bool MessageServer::setInternetIp(const QString &id, const QString &address, QString *error)
{
    MessageServerLink *link = signedIn(id, error);
    if (!link)
        return false;
    // Lasts until the next successful sign-in on this link, which clears it.
    link->internetIpOverride = address;
    return true;
}

bool MessageServer::setClientIps(const QString &id, const QList<qint32> &addresses, QString *error)
{
    MessageServerLink *link = signedIn(id, error);
    if (!link)
        return false;
    link->clientIpsOverride = addresses;
    return true;
}

bool MessageServer::holdLookUp(const QString &id, QString *error)
{
    MessageServerLink *link = signedIn(id, error);
    if (!link)
        return false;
    // Merely arms the link; handleIpRequest() does the holding when the next look-up arrives.
    link->holdNextLookUp = true;
    return true;
}

bool MessageServer::drop(const QString &id, QString *error)
{
    MessageServerLink *link = signedIn(id, error);
    if (!link)
        return false;
    // Unlike kick(), this sends no notice and aborts the connection; signing out is left to
    // onGone().
    end(link, QStringLiteral("dropped"));
    return true;
}

// Queues the bytes exactly as given, without build() or encryption, so the caller must supply
// length field and cipher text where a valid frame is wanted. A full queue is reported to the
// caller and, other than in send(), does not end the link.
bool MessageServer::sendRaw(const QString &id, const QByteArray &bytes, QString *error)
{
    MessageServerLink *link = signedIn(id, error);
    if (!link)
        return false;
    QJsonObject t{{QStringLiteral("conn"), link->id()}, {QStringLiteral("id"), link->employeeId},
                  {QStringLiteral("dir"), QStringLiteral("out")}, {QStringLiteral("raw"), bytes.size()}};
    if (m_trace)
        m_trace->write(t);
    if (!link->enqueue(bytes)) {
        *error = QStringLiteral("the send queue of %1 is full").arg(id);
        return false;
    }
    return true;
}

// Affects only links accepted from now on, because the version travels with the challenge.
void MessageServer::setVersion(bool sendVersion, const QString &version)
{
    m_options.sendVersion = sendVersion;
    m_options.version = version;
}

void MessageServer::setSplit(MessageServerLink::Split split, int pieceBytes)
{
    m_split = split;
    m_pieceBytes = pieceBytes;
    for (MessageServerLink *link : qAsConst(m_links))
        link->setSplit(split, pieceBytes);
}

// Lists the sessions that are signed in. The clientIp column shows what the client gave at
// sign-in, not the addresses set by setClientIps().
QJsonArray MessageServer::users() const
{
    QJsonArray out;
    for (const MessageServerLink *l : m_links) {
        if (l->state != MessageServerLink::State::SignedIn)
            continue;
        QJsonArray ips;
        // Addresses are kept as signed 32-bit values; the cast restores the bits, so -1062731775
        // prints as 192.168.0.1.
        for (qint32 ip : l->clientIps)
            ips.append(QHostAddress(quint32(ip)).toString());
        out.append(QJsonObject{{QStringLiteral("id"), l->employeeId},
                               {QStringLiteral("company"), l->company},
                               {QStringLiteral("globalId"), l->globalId},
                               {QStringLiteral("conn"), l->id()},
                               {QStringLiteral("address"), l->observedAddress()},
                               {QStringLiteral("internetIp"), l->internetIp()},
                               {QStringLiteral("clientIp"), ips},
                               {QStringLiteral("idleMs"), double(l->idleMs())}});
    }
    return out;
}

// Writes one line of ids, types and sizes; payload contents are not recorded. A type of -1 stands
// for a header that did not parse, and a cipher length of 0 turns into the "clear" mark.
void MessageServer::traceFrame(const MessageServerLink *link, const char *direction, int type, int cipherLength,
                               int plainLength, int headerLength, const QByteArray &payload, bool exchange)
{
    if (!m_trace || !m_trace->isOpen())
        return;
    QJsonObject t{{QStringLiteral("conn"), link->id()},
                  {QStringLiteral("id"), link->employeeId},
                  {QStringLiteral("dir"), QString::fromLatin1(direction)},
                  {QStringLiteral("type"), type},
                  {QStringLiteral("name"), type < 0 ? QStringLiteral("UNPARSED") : typeName(type)},
                  {QStringLiteral("L"), plainLength},
                  {QStringLiteral("H"), headerLength},
                  {QStringLiteral("payload"), payload.size()}};
    if (cipherLength > 0)
        t.insert(QStringLiteral("C"), cipherLength);
    else
        t.insert(QStringLiteral("clear"), true);
    int innerHeader = 0;
    const char *why = nullptr;
    // For exchanges the payload holds a message of its own. Its header is read only after
    // checkInner() has accepted the lengths, since innerHeader bounds the parse.
    if (exchange && checkInner(payload, &innerHeader, &why)) {
        Zelk::CP_Message inner;
        if (inner.ParsePartialFromArray(payload.constData() + HeaderFieldSize, innerHeader)) {
            t.insert(QStringLiteral("innerType"), int(inner.msgtype()));
            t.insert(QStringLiteral("innerName"), typeName(inner.msgtype()));
        }
        // What remains after the inner length field and header: with a 4-byte field, 100 bytes and
        // a 30-byte header leave 66.
        t.insert(QStringLiteral("innerPayload"), payload.size() - HeaderFieldSize - innerHeader);
    }
    m_trace->write(t);
}

// A null link marks an event of the server as a whole, such as "listen"; conn and id are then left
// out.
void MessageServer::traceEvent(const MessageServerLink *link, const char *event, const QString &detail)
{
    if (!m_trace || !m_trace->isOpen())
        return;
    QJsonObject t{{QStringLiteral("event"), QString::fromLatin1(event)}};
    if (link) {
        t.insert(QStringLiteral("conn"), link->id());
        t.insert(QStringLiteral("id"), link->employeeId);
    }
    if (!detail.isEmpty())
        t.insert(QStringLiteral("detail"), detail);
    m_trace->write(t);
}
