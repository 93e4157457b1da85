// The stand-in message server as a process on loopback, driven by clients
// built on the client side's own frame, reader and cipher.
#include "ZelkTestMessageServer.h"
#include "MessageServerTestClient.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "Cipher/ZelkEncryptUtils.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

#include <csignal>

using Client = MessageServerTestClient;

namespace {

const QList<quint32> kIpsA{0x0A000001u, 0xC0A80102u}; // 10.0.0.1, 192.168.1.2 (a negative int32)
const QList<quint32> kIpsB{0x0A000002u};

// Takes the identity from the client's last login(), so it must be called after one; before that
// the ids are empty. The order of dest matters, since the tests read the answer's entries by
// index.
Zelk::IP_Request ipRequest(const Client &from, const QStringList &dest)
{
    Zelk::IP_Request r;
    r.set_userid(from.employeeId().toStdString());
    r.set_globalid(("cloud-" + from.employeeId()).toStdString());
    r.set_quorlorgid(from.company().toStdString());
    for (const QString &d : dest)
        r.add_destuserid(d.toStdString());
    return r;
}

// The sender and company are free parameters rather than taken from a client, so a test can claim
// to be someone else.
Zelk::DataExchange_Request exchange(const QString &claimedSender, const QString &company, const QStringList &dest)
{
    Zelk::DataExchange_Request r;
    r.set_userid(claimedSender.toStdString());
    r.set_globalid(("cloud-" + claimedSender).toStdString());
    r.set_quorlorgid(company.toStdString());
    for (const QString &d : dest)
        r.add_destuserid(d.toStdString());
    return r;
}

// A relayed break-off request with a few payload bytes: [h][header][payload].
QByteArray innerFrame(const QByteArray &payload = QByteArray("filebytes"))
{
    auto broken = QSharedPointer<Zelk::p2p_TransferFileBroken_Request>::create();
    broken->set_fileflag(1);
    // The result is 2 bytes of h, the header and the payload. With the default payload the last
    // part is 9 bytes, the number the trace test expects.
    const ZelkByteArrayPtr inner = ZelkFrame::buildInner(broken, Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST,
                                                         payload.constData(), payload.size());
    return QByteArray(inner->data(), inner->length());
}

Zelk::OfflineReminder_Request reminder(const QString &from, const QStringList &dest, bool unregister = false)
{
    Zelk::OfflineReminder_Request r;
    r.set_userid(from.toStdString());
    r.set_globalid(("code-" + from).toStdString());
    r.set_quorlorgid("C1");
    // Without UNREGISTER the type stays unset, and the tests rely on the server taking that as a
    // registration.
    if (unregister)
        r.set_rtype(Zelk::OfflineReminder_Request::UNREGISTER);
    for (const QString &d : dest)
        r.add_destuserid(d.toStdString());
    return r;
}

Zelk::Keepalive_Request keepalive(const Client &c)
{
    Zelk::Keepalive_Request k;
    k.set_userid(c.employeeId().toStdString());
    k.set_globalid(("cloud-" + c.employeeId()).toStdString());
    k.set_quorlorgid(c.company().toStdString());
    k.set_curclientstatuschgid(0); // UserStatus left unset, as the client does
    return k;
}

// One look-up answered: everything the server sent before it has arrived.
bool roundTrip(Client &c)
{
    // The client asks for itself, so this works with no other user online, but only on a signed-in
    // link: a signed-out one gets no answer. It leaves one more TYPE_IP_RESPONSE in the client's
    // list, which later counts must include.
    if (!c.send(ipRequest(c, {c.employeeId()}), Zelk::TYPE_IP_REQUEST))
        return false;
    return c.waitFor(Zelk::TYPE_IP_RESPONSE) != nullptr;
}

QJsonObject cmd(const QString &name, QJsonObject fields = QJsonObject())
{
    // fields is a copy, so the caller's object stays as it was; a "cmd" already in it would be
    // replaced.
    fields.insert("cmd", name);
    return fields;
}

QString str(const std::string &s)
{
    return QString::fromStdString(s);
}

// Encipher [u32 L][body] with the client's cipher into [C][cipher].
QByteArray encipheredBody(const QByteArray &body)
{
    ZelkByteArray frame;
    frame.setByteOrder(ZelkByteArray::BigEndian, ZelkByteArray::BigEndian);
    // L is the true length of body, so whatever is wrong with a row's frame lies inside the body
    // and not in this field.
    frame.appendUInt32(quint32(body.size()));
    frame.append(body.constData(), body.size());
    if (!ZelkFrame::encipher(frame))
        return QByteArray();
    return QByteArray(frame.data(), frame.length());
}

QByteArray u16(int v)
{
    // High byte first: 500 becomes 01 F4. The first operand is a QByteArray so that + appends; two
    // chars would be added as numbers.
    return QByteArray(1, char(v >> 8)) + char(v);
}

QByteArray u32(quint32 v)
{
    // High byte first, as the length field C needs: 20 becomes 00 00 00 14.
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

QByteArray messageFrame(const google::protobuf::Message &m, Zelk::MSGType type, const QByteArray &payload = QByteArray())
{
    // Takes the same steps as the client's send() but returns the bytes, because the data rows are
    // built before there is a server or a link to write to.
    ZelkMessagePtr p(m.New());
    p->CopyFrom(m);
    const ZelkByteArrayPtr f = ZelkFrame::build(p, type, payload.constData(), payload.size());
    ZelkFrame::encipher(*f);
    return QByteArray(f->data(), f->length());
}

} // namespace

// Each test starts a server process of its own, so no users, registrations or switches carry over
// between tests. Clients act over TCP, control() changes or queries the server from outside, and
// trace() tells what it recorded. To show that something was not sent, a test makes a round trip
// on the link in question first and counts afterwards; without it a late message would go
// unnoticed.
class TestMessageServer : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before every test and every data row; a failure here skips the body and names the
        // cause, where a failed start would leave it open.
        QVERIFY2(QFileInfo(ZelkTestMessageServer::program()).isExecutable(), "the message server is not built");
    }

    void lookUpAndRelayStayWithinTheCompany()
    {
        ZelkTestMessageServer server;
        QVERIFY(server.start());
        // a and b come from different loopback addresses so that the address reported for each can
        // be told apart.
        Client a("127.0.0.2"), b("127.0.0.3"), x;
        QCOMPARE(a.signIn(server.port(), "E1", "C1", kIpsA), int(Zelk::Login_Response::SUCCESS));
        QCOMPARE(b.signIn(server.port(), "E2", "C1", kIpsB), int(Zelk::Login_Response::SUCCESS));
        QCOMPARE(x.signIn(server.port(), "E9", "C2"), int(Zelk::Login_Response::SUCCESS));

        // One id of each kind: a colleague, a user online in another company, an unknown id and
        // the asker. The answer must hold one entry for each, in this order, which is what the
        // indexes 0 to 3 below stand for.
        QVERIFY(a.send(ipRequest(a, {"E2", "E9", "ghost", "E1"}), Zelk::TYPE_IP_REQUEST));
        const Client::Received *r = a.waitFor(Zelk::TYPE_IP_RESPONSE);
        QVERIFY(r);
        const Zelk::IP_Response &ip = r->message.immessage().response().ipresponse();
        QCOMPARE(str(ip.userid()), QString("E1"));
        QCOMPARE(str(ip.quorlorgid()), QString("C1"));
        // The address the server saw on a's own link, not one of those a listed at sign-in.
        QCOMPARE(str(ip.myinternetip()), QString("127.0.0.2"));
        QCOMPARE(ip.ipinfo_size(), 4);
        QCOMPARE(str(ip.ipinfo(0).personstatus().userid()), QString("E2"));
        QCOMPARE(ip.ipinfo(0).personstatus().userstatus(), Zelk::ONLINE);
        QCOMPARE(ip.ipinfo(0).ipaddr_size(), 1);
        QCOMPARE(ip.ipinfo(0).ipaddr(0), kIpsB[0]);
        QCOMPARE(str(ip.ipinfo(0).internetip()), QString("127.0.0.3"));
        for (int i : {1, 2}) { // another company's user, an unknown id
            QCOMPARE(ip.ipinfo(i).personstatus().userstatus(), Zelk::OFFLINE);
            // An unset field would read as the enum's default, so the value alone does not prove
            // that the server filled it in.
            QVERIFY(ip.ipinfo(i).personstatus().has_userstatus());
            QCOMPARE(ip.ipinfo(i).ipaddr_size(), 0);
            QVERIFY(!ip.ipinfo(i).has_internetip());
        }
        QCOMPARE(str(ip.ipinfo(1).personstatus().userid()), QString("E9"));
        QCOMPARE(ip.ipinfo(3).ipaddr_size(), 2);
        QCOMPARE(ip.ipinfo(3).ipaddr(1), kIpsA[1]);

        QCOMPARE(server.control(cmd("internet-ip", {{"id", "E2"}, {"address", "203.0.113.7"}})).value("ok"), QJsonValue(true));
        QVERIFY(a.send(ipRequest(a, {"E2"}), Zelk::TYPE_IP_REQUEST));
        r = a.waitFor(Zelk::TYPE_IP_RESPONSE);
        QVERIFY(r);
        QCOMPARE(str(r->message.immessage().response().ipresponse().ipinfo(0).internetip()), QString("203.0.113.7"));

        // Relay: delivered to the colleague, errors for the others, in order.
        const QByteArray inner = innerFrame();
        // One request with three destinations: a single delivery to b, and one error back to a for
        // each of the two others.
        QVERIFY(a.send(exchange("E1", "C1", {"E2", "E9", "ghost"}), Zelk::TYPE_EXCHANGE_REQUEST, inner));
        r = b.waitFor(Zelk::TYPE_EXCHANGE_RESPONSE);
        QVERIFY(r);
        const Zelk::DataExchange_Response &dx = r->message.immessage().response().datachangeresponse();
        QCOMPARE(str(dx.userid()), QString("E1"));
        QCOMPARE(str(dx.globalid()), QString("cloud-E1"));
        QCOMPARE(str(dx.quorlorgid()), QString("C1"));
        QCOMPARE(str(dx.destuserid()), QString("E2"));
        QCOMPARE(r->payload, inner);
        // waitFor hands out the oldest message not yet taken, so this loop checks the order of the
        // errors as well as their ids.
        for (const char *dest : {"E9", "ghost"}) {
            r = a.waitFor(Zelk::TYPE_EXCHANGEERROR_RESPONSE);
            QVERIFY(r);
            QCOMPARE(str(r->message.immessage().response().exchangeerrorresponse().userid()), QString(dest));
        }
        // a has its errors by now, so the server has dealt with the request; anything it sent to x
        // would come ahead of this answer.
        QVERIFY(roundTrip(x));
        QCOMPARE(x.count(Zelk::TYPE_EXCHANGE_RESPONSE), 0);

        // The sender is who signed in on the link, whatever the request claims.
        QVERIFY(a.send(exchange("E2", "C2", {"E2"}), Zelk::TYPE_EXCHANGE_REQUEST, inner));
        r = b.waitFor(Zelk::TYPE_EXCHANGE_RESPONSE);
        QVERIFY(r);
        QCOMPARE(str(r->message.immessage().response().datachangeresponse().userid()), QString("E1"));
        QCOMPARE(str(r->message.immessage().response().datachangeresponse().quorlorgid()), QString("C1"));

        // The largest inner frame a client sends passes whole.
        const QByteArray big = innerFrame(QByteArray(200000 - 2 - 14, 'd'));
        QCOMPARE(big.size(), 200000 - 2);
        QVERIFY(a.send(exchange("E1", "C1", {"E2"}), Zelk::TYPE_EXCHANGE_REQUEST, big));
        r = b.waitFor(Zelk::TYPE_EXCHANGE_RESPONSE);
        QVERIFY(r);
        QCOMPARE(r->payload, big);
    }

    void relayKeepsOrderAcrossDelayChanges()
    {
        ZelkTestMessageServer server;
        // Frames 0 to 4 are sent under a delay of 40 ms and 5 to 9 after it was set to 0. If each
        // frame just waited out its own delay, the later ones could overtake the earlier.
        QVERIFY(server.start({"--relay-delay-ms", "40"}));
        Client a, b;
        QCOMPARE(a.signIn(server.port(), "E1", "C1"), 0);
        QCOMPARE(b.signIn(server.port(), "E2", "C1"), 0);
        for (int i = 0; i < 10; ++i) {
            if (i == 5)
                QCOMPARE(server.control(cmd("relay-delay-ms", {{"ms", 0}})).value("ok"), QJsonValue(true));
            // The payload is the frame's number, so the receiver can check the order.
            QVERIFY(a.send(exchange("E1", "C1", {"E2"}), Zelk::TYPE_EXCHANGE_REQUEST, innerFrame(QByteArray::number(i))));
        }
        for (int i = 0; i < 10; ++i) {
            const Client::Received *r = b.waitFor(Zelk::TYPE_EXCHANGE_RESPONSE);
            QVERIFY(r);
            QCOMPARE(r->payload, innerFrame(QByteArray::number(i)));
        }
    }

    void statusPushes_data()
    {
        QTest::addColumn<bool>("push");
        QTest::newRow("pushed") << true;
        QTest::newRow("--no-status-push") << false;
    }
    void statusPushes()
    {
        QFETCH(bool, push);
        ZelkTestMessageServer server;
        // Both rows run the same sign-ins and the same sign-out; only the switch differs, so a
        // missing push comes from the switch and not from a missing event.
        QVERIFY(server.start(push ? QStringList() : QStringList{"--no-status-push"}));
        Client a, b, x;
        QCOMPARE(a.signIn(server.port(), "E1", "C1"), 0);
        QCOMPARE(x.signIn(server.port(), "E9", "C2"), 0);
        // b signs in last, so a and x are both there to be told, and b has no later sign-in to
        // hear about.
        QCOMPARE(b.signIn(server.port(), "E2", "C1"), 0);
        Zelk::Logout_Request out;
        out.set_userid("E2");
        out.set_globalid("cloud-E2");
        out.set_quorlorgid("C1");
        QVERIFY(b.send(out, Zelk::TYPE_LOGOUT_REQUEST));
        const Client::Received *r = b.waitFor(Zelk::TYPE_LOGOUT_RESPONSE);
        QVERIFY(r);
        QCOMPARE(r->message.immessage().response().logoutresponse().result(), Zelk::Logout_Response::SUCCESS);
        // Brings in any push still on its way, so that the counts below are final.
        QVERIFY(roundTrip(a));
        QVERIFY(roundTrip(x));
        // x belongs to another company, and b is the one who changed: neither may be told.
        QCOMPARE(x.count(Zelk::TYPE_STATUS_RESPONSE), 0);
        QCOMPARE(b.count(Zelk::TYPE_STATUS_RESPONSE), 0);
        if (!push) {
            QCOMPARE(a.count(Zelk::TYPE_STATUS_RESPONSE), 0);
            return;
        }
        // Exactly one push for the sign-in and one for the sign-out. This check also makes sure
        // that waitFor finds a message in both rounds of the loop below, which uses the pointer
        // without testing it.
        QCOMPARE(a.count(Zelk::TYPE_STATUS_RESPONSE), 2);
        for (Zelk::Status expected : {Zelk::ONLINE, Zelk::OFFLINE}) {
            r = a.waitFor(Zelk::TYPE_STATUS_RESPONSE);
            const Zelk::Status_Response &s = r->message.immessage().response().statusresponse();
            // The outer user id is the receiver of the push; the user whose status changed is in
            // the list.
            QCOMPARE(str(s.userid()), QString("E1"));
            QCOMPARE(s.status_size(), 1);
            QCOMPARE(str(s.status(0).userid()), QString("E2"));
            QCOMPARE(s.status(0).userstatus(), expected);
        }
        // Signed out, the link takes nothing but a new sign-in.
        QVERIFY(b.send(ipRequest(b, {"E1"}), Zelk::TYPE_IP_REQUEST));
        QCOMPARE(b.login("E2", "C1"), 0);
        QVERIFY(roundTrip(b));
        // Only the round trip's own answer: the look-up sent while signed out was dropped, not
        // kept until the new sign-in.
        QCOMPARE(b.count(Zelk::TYPE_IP_RESPONSE), 1);
    }

    void secondSignInKicksTheFirst()
    {
        ZelkTestMessageServer server;
        QVERIFY(server.start());
        Client first("127.0.0.2"), second("127.0.0.3"), other;
        QCOMPARE(first.signIn(server.port(), "E1", "C1"), int(Zelk::Login_Response::SUCCESS));
        QCOMPARE(other.signIn(server.port(), "E2", "C1"), 0);
        // The newcomer wins and learns from the result that it pushed someone out; the older link
        // is told and then closed.
        QCOMPARE(second.signIn(server.port(), "E1", "C1"), int(Zelk::Login_Response::SUCCESSWITHKIKE));
        const Client::Received *k = first.waitFor(Zelk::TYPE_KICKOUT);
        QVERIFY(k);
        QCOMPARE(str(k->message.immessage().response().kickout().userid()), QString("E1"));
        QCOMPARE(str(k->message.immessage().response().kickout().quorlorgid()), QString("C1"));
        QVERIFY(first.waitForClosed());
        // Asked only after the first link has closed: its end must not sign out the user, who is
        // now held by the second link at 127.0.0.3.
        QVERIFY(other.send(ipRequest(other, {"E1"}), Zelk::TYPE_IP_REQUEST));
        const Client::Received *r = other.waitFor(Zelk::TYPE_IP_RESPONSE);
        QVERIFY(r);
        QCOMPARE(str(r->message.immessage().response().ipresponse().ipinfo(0).internetip()), QString("127.0.0.3"));
        QCOMPARE(r->message.immessage().response().ipresponse().ipinfo(0).personstatus().userstatus(), Zelk::ONLINE);
    }

    void verification_data()
    {
        // rightAnswer is what the client does and accepted what the server makes of it; they
        // differ only in the row with "--verify any".
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("rightAnswer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("version"); // "-" for none
        QTest::newRow("strict, right answer") << QStringList() << true << true << "1";
        QTest::newRow("strict, wrong answer") << QStringList() << false << false << "1";
        QTest::newRow("any, wrong answer") << QStringList{"--verify", "any"} << false << true << "1";
        QTest::newRow("version 2") << QStringList{"--version", "2"} << true << true << "2";
        QTest::newRow("no version") << QStringList{"--no-version"} << true << true << "-";
    }
    void verification()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, rightAnswer);
        QFETCH(bool, accepted);
        QFETCH(QString, version);
        ZelkTestMessageServer server;
        QVERIFY(server.start(args));
        Client c;
        QVERIFY(c.connectTo(server.port()));
        // Anything but the answer is dropped before verification.
        QVERIFY(c.send(Zelk::Login_Request(), Zelk::TYPE_LOGIN_REQUEST));
        QCOMPARE(c.verify(rightAnswer), accepted);
        // The scramble covers just the first 8 of these 16 bytes.
        QCOMPARE(c.challenge().size(), 16);
        QCOMPARE(c.hasVersion(), version != "-");
        if (c.hasVersion())
            QCOMPARE(c.version(), version);
        QCOMPARE(c.count(Zelk::TYPE_LOGIN_RESPONSE), 0);
        if (!accepted) {
            // A refused client gets no second try on the same link.
            QVERIFY(c.waitForClosed());
            return;
        }
        QCOMPARE(c.login("E1", "C1"), 0);
    }

    void controlSwitchesVersionAndVerifyForNewLinks()
    {
        ZelkTestMessageServer server;
        QVERIFY(server.start());
        // The switches are set while the server runs and before the client connects. A JSON null
        // takes the version out of the challenge altogether, as --no-version does at the start.
        QCOMPARE(server.control(cmd("version", {{"version", QJsonValue::Null}})).value("ok"), QJsonValue(true));
        QCOMPARE(server.control(cmd("verify", {{"mode", "any"}})).value("ok"), QJsonValue(true));
        Client c;
        QVERIFY(c.connectTo(server.port()));
        // A wrong answer passing shows that the mode changed; under the mode the server starts
        // with it would be refused.
        QVERIFY(c.verify(false));
        QVERIFY(!c.hasVersion());
    }

    void rosterRefusesStrangers()
    {
        QTemporaryDir dir;
        QFile org(dir.filePath("org.json"));
        QVERIFY(org.open(QIODevice::WriteOnly));
        org.write(R"({"success":true,"rightBackJson":{"employeeList":[{"employeeId":"E1","realName":"甲"},)"
                  R"({"employeeId":"E2","organization":{"organizationId":"O1"}}],"orgTree":[]}})");
        // Closing writes out what QFile still buffers; the server is another process and must find
        // the whole file when it starts.
        org.close();
        ZelkTestMessageServer server;
        QVERIFY(server.start({"--roster", "C1=" + org.fileName()}));
        Client c;
        QVERIFY(c.connectTo(server.port()));
        QVERIFY(c.verify());
        // E3 is missing from the list of C1; E1 is on it but claims C2, for which no roster was
        // given. Both must be refused, so the id and the company are checked together.
        for (const auto &who : {qMakePair(QString("E3"), QString("C1")), qMakePair(QString("E1"), QString("C2"))}) {
            // Built by hand because login() returns only the result, and the error text matters
            // here too.
            Zelk::Login_Request req;
            req.set_employeeid(who.first.toStdString());
            req.set_quorlorgid(who.second.toStdString());
            QVERIFY(c.send(req, Zelk::TYPE_LOGIN_REQUEST));
            const Client::Received *r = c.waitFor(Zelk::TYPE_LOGIN_RESPONSE);
            QVERIFY(r);
            QCOMPARE(r->message.immessage().response().loginresponse().result(), Zelk::Login_Response::FAILED);
            QVERIFY(!r->message.immessage().response().loginresponse().errormsg().empty());
        }
        // On the same link as the two refusals, so a refused sign-in does not close it. Only E2 is
        // then listed as a user.
        QCOMPARE(c.login("E2", "C1"), int(Zelk::Login_Response::SUCCESS));
        QCOMPARE(server.control(cmd("users")).value("users").toArray().size(), 1);

        ZelkTestMessageServer bad;
        // An unreadable roster must stop the server at once with exit code 2, the code it also
        // uses for a malformed key, rather than let it run without the check.
        QVERIFY(!bad.start({"--roster", "C1=" + dir.filePath("missing.json")}));
        QVERIFY(bad.waitForExit());
        QCOMPARE(bad.process().exitCode(), 2);
    }

    void idleUserIsSignedOut()
    {
        ZelkTestMessageServer server;
        // Long enough that the busy client's keep-alives, 50 ms apart, never
        // leave it silent even on a loaded machine.
        QVERIFY(server.start({"--idle-timeout", "1"}));
        Client silent, busy;
        QCOMPARE(silent.signIn(server.port(), "E1", "C1"), 0);
        QCOMPARE(busy.signIn(server.port(), "E2", "C1"), 0);
        QDeadlineTimer deadline(ZelkTestHangMs);
        // Each round waits up to 50 ms on either client. The wait on silent is needed although it
        // sends nothing: its socket notices the close only while it is being waited on.
        while (silent.isOpen() && !deadline.hasExpired()) {
            QVERIFY(busy.send(keepalive(busy), Zelk::TYPE_KEEPALIVE_REQUEST));
            busy.pump(50);
            silent.waitForClosed(50);
        }
        QVERIFY(!silent.isOpen());
        // The keep-alives alone kept this user in; it sent no other request during the loop.
        QVERIFY(busy.isOpen());
        QVERIFY(roundTrip(busy));
        bool offline = false;
        for (const Client::Received &r : busy.received()) {
            // Every match overwrites the flag, so the last status pushed about E1 decides.
            if (r.type == Zelk::TYPE_STATUS_RESPONSE
                && r.message.immessage().response().statusresponse().status(0).userid() == "E1")
                offline = r.message.immessage().response().statusresponse().status(0).userstatus() == Zelk::OFFLINE;
        }
        QVERIFY(offline);
    }

    void offlineReminder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("unregister");
        QTest::addColumn<bool>("reminded");
        // "drop" and "kick" are also the names of the control commands and are sent as such; for
        // "logout" and "close" the client itself ends the session.
        QTest::newRow("drop") << "drop" << false << true;
        QTest::newRow("kick") << "kick" << false << true;
        QTest::newRow("sign-out") << "logout" << false << true;
        QTest::newRow("link closed") << "close" << false << true;
        QTest::newRow("unregistered") << "drop" << true << false;
    }
    void offlineReminder()
    {
        QFETCH(QString, how);
        QFETCH(bool, unregister);
        QFETCH(bool, reminded);
        ZelkTestMessageServer server;
        QVERIFY(server.start());
        Client dest, waiting;
        QCOMPARE(dest.signIn(server.port(), "E1", "C1"), 0);
        QCOMPARE(waiting.signIn(server.port(), "E2", "C1"), 0);
        // E7 never signs in. Registering for it is accepted without an error, as the final count
        // of at most one shows.
        QVERIFY(waiting.send(reminder("E2", {"E1", "E7"}), Zelk::TYPE_OFFLINEREMINDER_REQUEST));
        if (unregister)
            QVERIFY(waiting.send(reminder("E2", {"E1"}, true), Zelk::TYPE_OFFLINEREMINDER_REQUEST));
        // The two clients use separate links, so nothing orders their requests; without this, E1
        // could leave before the registration had been handled.
        QVERIFY(roundTrip(waiting));
        if (how == "logout") {
            QVERIFY(dest.send(Zelk::Logout_Request(), Zelk::TYPE_LOGOUT_REQUEST));
            QVERIFY(dest.waitFor(Zelk::TYPE_LOGOUT_RESPONSE));
        } else if (how == "close") {
            dest.socket().disconnectFromHost();
        } else {
            QCOMPARE(server.control(cmd(how, {{"id", "E1"}})).value("ok"), QJsonValue(true));
            QVERIFY(dest.waitForClosed());
            // Both commands close the link, but only a kick is announced to the user first.
            QCOMPARE(dest.count(Zelk::TYPE_KICKOUT), how == "kick" ? 1 : 0);
        }
        if (reminded) {
            const Client::Received *r = waiting.waitFor(Zelk::TYPE_EXCHANGEERROR_RESPONSE);
            QVERIFY(r);
            QCOMPARE(str(r->message.immessage().response().exchangeerrorresponse().userid()), QString("E1"));
        }
        // Registrations end with the reminder: a second sign-out says nothing.
        Client again;
        // A result of 0 and not the one for a kick shows that the first session of E1 had really
        // ended on the server.
        QCOMPARE(again.signIn(server.port(), "E1", "C1"), 0);
        QCOMPARE(server.control(cmd("drop", {{"id", "E1"}})).value("ok"), QJsonValue(true));
        QVERIFY(again.waitForClosed());
        QVERIFY(roundTrip(waiting));
        // Counts the whole test, so the one reminder taken above is included and a second would
        // make it 2.
        QCOMPARE(waiting.count(Zelk::TYPE_EXCHANGEERROR_RESPONSE), reminded ? 1 : 0);
    }

    void remindersEndWithTheRegistrantsSession()
    {
        ZelkTestMessageServer server;
        QVERIFY(server.start());
        Client dest, waiting;
        QCOMPARE(dest.signIn(server.port(), "E1", "C1"), 0);
        QCOMPARE(waiting.signIn(server.port(), "E2", "C1"), 0);
        QVERIFY(waiting.send(reminder("E2", {"E1"}), Zelk::TYPE_OFFLINEREMINDER_REQUEST));
        // Signing out and in again on the same link gives E2 a new session; the registration
        // belonged to the old one and must not pass over to it.
        QVERIFY(waiting.send(Zelk::Logout_Request(), Zelk::TYPE_LOGOUT_REQUEST));
        QVERIFY(waiting.waitFor(Zelk::TYPE_LOGOUT_RESPONSE));
        QCOMPARE(waiting.login("E2", "C1"), 0);
        QCOMPARE(server.control(cmd("drop", {{"id", "E1"}})).value("ok"), QJsonValue(true));
        QVERIFY(dest.waitForClosed());
        // Without this a reminder still on its way would be missed and the count of 0 would prove
        // nothing.
        QVERIFY(roundTrip(waiting));
        QCOMPARE(waiting.count(Zelk::TYPE_EXCHANGEERROR_RESPONSE), 0);
    }

    void controlLines()
    {
        ZelkTestMessageServer server;
        // With pushes on, b's sign-in would send a a status message, and the wait for the
        // commanded one below would take that instead.
        QVERIFY(server.start({"--no-status-push"}));
        Client a("127.0.0.2"), b;
        QCOMPARE(a.signIn(server.port(), "E1", "C1", kIpsA), 0);
        QCOMPARE(b.signIn(server.port(), "E2", "C1"), 0);

        QJsonObject ok = server.control(cmd("push", {{"id", "E1"}, {"appType", 3}, {"content", "你好"}}));
        QCOMPARE(ok.value("ok"), QJsonValue(true));
        const Client::Received *r = a.waitFor(Zelk::TYPE_MSGPUSH_RESPONSE);
        QVERIFY(r);
        const Zelk::MsgPush_Response &p = r->message.immessage().response().msgpushresponse();
        QCOMPARE(str(p.userid()), QString("E1"));
        QCOMPARE(str(p.quorlorgid()), QString("C1"));
        QCOMPARE(QString::fromUtf8(p.contentmsg().data(), int(p.contentmsg().size())), QString("你好"));
        QCOMPARE(p.apptype(), 3u);
        // No time was given in the command, so the field must be missing altogether, not empty;
        // the next push gives one and gets it back as text.
        QVERIFY(!p.has_pushtime());
        QCOMPARE(server.control(cmd("push", {{"id", "E1"}, {"appType", 4}, {"content", "x"}, {"time", "2026-12-14 10:00"}}))
                     .value("ok"), QJsonValue(true));
        r = a.waitFor(Zelk::TYPE_MSGPUSH_RESPONSE);
        QVERIFY(r);
        QCOMPARE(str(r->message.immessage().response().msgpushresponse().pushtime()), QString("2026-12-14 10:00"));

        // A status can be given by name or by number: "AWAY" arrives as AWAY and 1 as OFFLINE. The
        // ids need not be online, as E7 shows.
        QCOMPARE(server.control(cmd("status", {{"to", "E1"}, {"ids", QJsonArray{QJsonObject{{"id", "E2"}, {"status", "AWAY"}},
                                                                           QJsonObject{{"id", "E7"}, {"status", 1}}}}}))
                     .value("ok"), QJsonValue(true));
        r = a.waitFor(Zelk::TYPE_STATUS_RESPONSE);
        QVERIFY(r);
        const Zelk::Status_Response &s = r->message.immessage().response().statusresponse();
        QCOMPARE(s.status_size(), 2);
        QCOMPARE(s.status(0).userstatus(), Zelk::AWAY);
        QCOMPARE(str(s.status(1).userid()), QString("E7"));
        QCOMPARE(s.status(1).userstatus(), Zelk::OFFLINE);

        const QJsonArray users = server.control(cmd("users")).value("users").toArray();
        QCOMPARE(users.size(), 2);
        QJsonObject e1;
        // The entry is looked up by id, so the test does not depend on the order in which the
        // server lists its users.
        for (const QJsonValue &u : users)
            if (u.toObject().value("id") == "E1")
                e1 = u.toObject();
        QCOMPARE(e1.value("company").toString(), QString("C1"));
        QCOMPARE(e1.value("address").toString(), QString("127.0.0.2"));
        // The numbers sent at sign-in come back as dotted text: 0xC0A80102 is 192.168.1.2.
        QCOMPARE(e1.value("clientIp").toArray(), (QJsonArray{"10.0.0.1", "192.168.1.2"}));

        // Bad lines are answered, and nothing else changes.
        const QList<QByteArray> bad{"not json", "[1,2]", R"({"cmd":"fly"})", R"({"cmd":"kick","id":"nobody"})",
                                    R"({"cmd":"push","id":"E1","appType":-1,"content":"x"})",
                                    R"({"cmd":"push","id":"E1","appType":1})", R"({"cmd":"split","mode":"bytes:0"})",
                                    R"({"cmd":"raw","id":"E1","hex":"abc"})", R"({"cmd":"verify","mode":"lax"})",
                                    R"({"cmd":"status","to":"E1","ids":[{"id":"E2","status":"GONE"}]})",
                                    R"({"cmd":"relay-delay-ms","ms":-5})"};
        // Covers text that is no JSON object, an unknown command or user, a missing field and
        // values out of range; each must be answered with a reason, and the server must go on.
        for (const QByteArray &line : bad) {
            const QJsonObject answer = server.control(line);
            QCOMPARE(answer.value("ok"), QJsonValue(false));
            QVERIFY2(!answer.value("error").toString().isEmpty(), line.constData());
        }
        QVERIFY(roundTrip(a));

        // A corrupt cipher text written as given: the client's reader refuses it.
        QCOMPARE(server.control(cmd("raw", {{"id", "E2"}, {"hex", "00000010 000102030405060708090a0b0c0d0e0f"}})).value("ok"),
                 QJsonValue(true));
        // The length 00000010 announces 16 bytes and 16 follow, so the frame is complete and only
        // its content is wrong. The client reads only inside pump, hence the comma expression,
        // which pumps before each check.
        QTRY_VERIFY_WITH_TIMEOUT((b.pump(10), b.readerFailed()), ZelkTestHangMs);

        QCOMPARE(server.control(cmd("kick", {{"id", "E1"}})).value("ok"), QJsonValue(true));
        QVERIFY(a.waitFor(Zelk::TYPE_KICKOUT));
        QVERIFY(a.waitForClosed());

        // The answer must arrive before the process ends; it then has to leave by itself with code
        // 0.
        QCOMPARE(server.control(cmd("quit")).value("ok"), QJsonValue(true));
        QVERIFY(server.waitForExit());
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
    }

    void splitAndMergeDeliverEveryFrameOnce_data()
    {
        QTest::addColumn<QString>("mode");
        // One byte at a time cuts inside the length field as well, and 7 never lines up with the
        // 16-byte blocks; merge is the opposite case, several frames in one write.
        QTest::newRow("bytes:1") << "bytes:1";
        QTest::newRow("bytes:7") << "bytes:7";
        QTest::newRow("merge") << "merge";
    }
    void splitAndMergeDeliverEveryFrameOnce()
    {
        QFETCH(QString, mode);
        ZelkTestMessageServer server;
        QVERIFY(server.start());
        Client a, b;
        QCOMPARE(a.signIn(server.port(), "E1", "C1"), 0);
        QCOMPARE(b.signIn(server.port(), "E2", "C1"), 0);
        // Switched on after both sign-ins, so the handshake runs in the usual way and only the
        // traffic below is cut or joined.
        QCOMPARE(server.control(cmd("split", {{"mode", mode}})).value("ok"), QJsonValue(true));
        const int n = 7;
        for (int i = 0; i < n; ++i) {
            // Look-ups and relays alternate, so both clients have several frames on their way
            // while the mode is on.
            QVERIFY(a.send(ipRequest(a, {"E2"}), Zelk::TYPE_IP_REQUEST));
            QVERIFY(a.send(exchange("E1", "C1", {"E2"}), Zelk::TYPE_EXCHANGE_REQUEST, innerFrame(QByteArray::number(i))));
        }
        for (int i = 0; i < n; ++i) {
            QVERIFY(a.waitFor(Zelk::TYPE_IP_RESPONSE));
            const Client::Received *r = b.waitFor(Zelk::TYPE_EXCHANGE_RESPONSE);
            QVERIFY(r);
            QCOMPARE(r->payload, innerFrame(QByteArray::number(i)));
        }
        QCOMPARE(server.control(cmd("split", {{"mode", "off"}})).value("ok"), QJsonValue(true));
        QVERIFY(roundTrip(a));
        QVERIFY(roundTrip(b));
        // Eight for a: seven look-ups and its round trip. The counts include messages already
        // taken, so a frame delivered twice would show here even though every wait above
        // succeeded.
        QCOMPARE(a.count(Zelk::TYPE_IP_RESPONSE), n + 1);
        QCOMPARE(b.count(Zelk::TYPE_EXCHANGE_RESPONSE), n);
        QVERIFY(!a.readerFailed() && !b.readerFailed());
    }

    void hostileInput_data()
    {
        // bytes is written as it stands once the victim is verified and, if signedIn, logged in.
        // closes means that the server must end the link, clientCloses that the test does; with
        // neither, the input must be dropped and the link stay usable.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("clientCloses");

        // The explicit size is needed, since a literal that starts with a zero byte would
        // otherwise give an empty array. These are 2 of the 4 bytes of the length field.
        QTest::newRow("short length field, then close") << QByteArray("\x00\x00", 2) << true << false << true;
        // All 20 announced bytes are there, so the length itself is at fault: 20 is one block of
        // 16 and 4 over.
        QTest::newRow("C not a multiple of 16") << u32(20) + QByteArray(20, 'x') << true << true << false;
        // 0x00100010 is 1048592, a multiple of 16, so only the bound can refuse it. No cipher text
        // follows: the server must decide on the length and not wait for the rest.
        QTest::newRow("C over the bound") << u32(0x00100010) << true << true << false;
        QByteArray twoBlocks(32, '\0');
        // 16 bytes of plain text encipher to 32, the second block holding nothing but padding. The
        // row below sends just the first block, which deciphers to zero bytes where the padding
        // should be.
        ZelkEncryptUtils::Encrypt(reinterpret_cast<const unsigned char *>(QByteArray(16, '\0').constData()), 16,
                                  reinterpret_cast<unsigned char *>(twoBlocks.data()), 32);
        QTest::newRow("bad padding") << u32(16) + twoBlocks.left(16) << true << true << false;
        // L is 5 and H claims 100, though 2 + 100 bytes would be needed.
        QTest::newRow("L < 2 + H") << encipheredBody(u16(100) + "abc") << true << true << false;
        // L is 1, too short even for the two bytes of H.
        QTest::newRow("L < 2") << encipheredBody("\x01") << true << true << false;
        // The outer frame is well formed; inside the relayed payload, h claims 500 bytes and only
        // 10 follow.
        QTest::newRow("relay h beyond the payload")
            << messageFrame(exchange("E5", "C1", {"E1"}), Zelk::TYPE_EXCHANGE_REQUEST, u16(500) + QByteArray(10, 'x'))
            << true << true << false;
        // 2 + 200000 bytes, just over the limit, while h = 3 fits: the size alone must be the
        // reason.
        QTest::newRow("relay inner frame over 200000 bytes")
            << messageFrame(exchange("E5", "C1", {"E1"}), Zelk::TYPE_EXCHANGE_REQUEST, u16(3) + QByteArray(200000, 'x'))
            << true << true << false;
        QTest::newRow("request before sign-in")
            << messageFrame(Zelk::IP_Request(), Zelk::TYPE_IP_REQUEST) << false << false << false;
        // 0x08 starts a varint field and 0xFF says that another byte follows, but the header ends
        // there. The framing is right, so only this message is lost and not the link.
        QTest::newRow("header that does not parse") << encipheredBody(u16(2) + "\x08\xff") << true << false << false;
    }
    void hostileInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, signedIn);
        QFETCH(bool, closes);
        QFETCH(bool, clientCloses);
        ZelkTestMessageServer server;
        QVERIFY(server.start());
        Client bystander, victim;
        // An uninvolved user in the same company, there to show that bad input on one link leaves
        // the others alone.
        QCOMPARE(bystander.signIn(server.port(), "E1", "C1"), 0);
        QVERIFY(victim.connectTo(server.port()));
        QVERIFY(victim.verify());
        if (signedIn)
            QCOMPARE(victim.login("E5", "C1"), 0);
        QVERIFY(victim.sendRaw(bytes));
        if (clientCloses)
            victim.socket().disconnectFromHost();
        if (closes) {
            QVERIFY(victim.waitForClosed());
        } else if (!clientCloses) {
            // Dropped: the link still works afterwards.
            if (!signedIn)
                QCOMPARE(victim.login("E5", "C1"), 0);
            QVERIFY(roundTrip(victim));
            // One answer, the round trip's own: in the row that asks before signing in, the early
            // request must stay unanswered.
            QCOMPARE(victim.count(Zelk::TYPE_IP_RESPONSE), 1);
        }
        QVERIFY(roundTrip(bystander));
        QVERIFY(bystander.isOpen());
        if (closes || clientCloses) {
            // Polled, because the server may take a moment to notice a closed link. The one user
            // left is the bystander.
            QTRY_VERIFY_WITH_TIMEOUT(server.control(cmd("users")).value("users").toArray().size() == 1, ZelkTestHangMs);
        }
        bool traced = false;
        for (const QJsonObject &t : server.trace())
            traced |= t.value("event") == (closes ? "violation" : clientCloses ? "close" : "dropped");
        QVERIFY(traced);
    }

    void peerThatDoesNotReadIsDropped()
    {
        ZelkTestMessageServer server;
        QVERIFY(server.start());
        Client sleeper, sender;
        QCOMPARE(sleeper.signIn(server.port(), "E1", "C1"), 0);
        QCOMPARE(sender.signIn(server.port(), "E2", "C1"), 0);
        // Once 4096 bytes are buffered, Qt stops reading from the system. As the test does not
        // pump this client either, the TCP window fills up and the data gathers in the server.
        sleeper.socket().setReadBufferSize(4096);
        // Below the relay's limit of 200000 bytes, so the frames themselves are valid. At most 200
        // are sent, about 38 MB.
        const QByteArray chunk = innerFrame(QByteArray(190000, 'd'));
        bool dropped = false;
        for (int i = 0; i < 200 && !dropped; ++i) {
            QVERIFY(sender.send(exchange("E2", "C1", {"E1"}), Zelk::TYPE_EXCHANGE_REQUEST, chunk));
            sender.pump(0);
            // Once E1 has been dropped, the relay answers the sender with an error, which ends the
            // loop early.
            dropped = sender.count(Zelk::TYPE_EXCHANGEERROR_RESPONSE) > 0;
        }
        // The loop may run out before the server has dropped the peer; either an error to the
        // sender or a single user left counts as the drop.
        QTRY_VERIFY_WITH_TIMEOUT((sender.pump(10), sender.count(Zelk::TYPE_EXCHANGEERROR_RESPONSE) > 0)
                                     || server.control(cmd("users")).value("users").toArray().size() == 1,
                                 ZelkTestHangMs);
        bool traced = false;
        for (const QJsonObject &t : server.trace())
            traced |= t.value("detail") == "send queue full";
        QVERIFY(traced);
        QVERIFY(roundTrip(sender));
    }

    void differentKeyInTheServerStoreClosesTheLink()
    {
        ZelkTestEnvironment serverWorld;
        PlatformRegistry::setString(ZelkFrameCipherSettings::KeyPath, ZelkFrameCipherSettings::KeyValue,
                                    "00112233445566778899aabbccddeeff");
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        ZelkTestMessageServer server;
        // The server must be up before the value is removed below, so that it starts with this
        // key; from then on the two sides differ.
        QVERIFY(server.start({}, env));
        PlatformRegistry::removeValue(ZelkFrameCipherSettings::KeyPath, ZelkFrameCipherSettings::KeyValue);
        // Makes this process take up the store again, now without the value set above.
        QVERIFY(ZelkEncryptUtils::reloadKey());
        Client c;
        QVERIFY(c.connectTo(server.port()));
        // The challenge comes in clear and can still be read. The answer is the first enciphered
        // frame, and the server cannot make sense of it.
        QVERIFY(!c.verify());
        QVERIFY(c.waitForClosed());
        bool violation = false;
        for (const QJsonObject &t : server.trace())
            violation |= t.value("event") == "violation";
        QVERIFY(violation);
    }

    void malformedKeyStopsTheServer_data()
    {
        QTest::addColumn<QString>("name");
        // The value's name is both the input and what the error output must mention.
        QTest::newRow("key") << ZelkFrameCipherSettings::KeyValue;
        QTest::newRow("vector") << ZelkFrameCipherSettings::IvValue;
    }
    void malformedKeyStopsTheServer()
    {
        QFETCH(QString, name);
        ZelkTestEnvironment serverWorld;
        PlatformRegistry::setString(ZelkFrameCipherSettings::KeyPath, name, "SeyqliTizMvbZhv5418");
        ZelkTestMessageServer server;
        // The server must refuse to start rather than fall back to some other key without a word.
        QVERIFY(!server.start({}, QProcessEnvironment::systemEnvironment()));
        QVERIFY(server.waitForExit());
        QCOMPARE(server.process().exitCode(), 2);
        const QByteArray err = server.standardError();
        QVERIFY2(err.contains(name.toLatin1()), err.constData());
        // The message may name the value at fault but must not repeat its contents.
        QVERIFY(!err.contains("SeyqliTizMvbZhv5418"));
    }

    void traceRecordsFramesWithoutContentsOrKey()
    {
        const QString key = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
        const QString iv = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
        PlatformRegistry::setString(ZelkFrameCipherSettings::KeyPath, ZelkFrameCipherSettings::KeyValue, key);
        PlatformRegistry::setString(ZelkFrameCipherSettings::KeyPath, ZelkFrameCipherSettings::IvValue, iv);
        QVERIFY(ZelkEncryptUtils::reloadKey());
        ZelkTestMessageServer server;
        // Results are kept in variables and checked only after the key has been removed: QVERIFY
        // and QCOMPARE return from the function on failure, and the test key would then stay in
        // force for the tests that follow.
        const bool started = server.start();
        Client a, b;
        const int resultA = started ? a.signIn(server.port(), "E1", "C1") : -1;
        const int resultB = started ? b.signIn(server.port(), "E2", "C1") : -1;
        if (resultA == 0 && resultB == 0) {
            a.send(exchange("E1", "C1", {"E2"}), Zelk::TYPE_EXCHANGE_REQUEST, innerFrame());
            b.waitFor(Zelk::TYPE_EXCHANGE_RESPONSE);
        }
        PlatformRegistry::removeValue(ZelkFrameCipherSettings::KeyPath, ZelkFrameCipherSettings::KeyValue);
        PlatformRegistry::removeValue(ZelkFrameCipherSettings::KeyPath, ZelkFrameCipherSettings::IvValue);
        // Puts this process back on the settings without the test key before any check can leave
        // the function.
        ZelkEncryptUtils::reloadKey();
        QVERIFY(started);
        QCOMPARE(resultA, 0);
        QCOMPARE(resultB, 0);
        QCOMPARE(b.count(Zelk::TYPE_EXCHANGE_RESPONSE), 1);

        const QList<QJsonObject> trace = server.trace();
        QJsonObject login, relayIn, relayOut, challenge;
        for (const QJsonObject &t : trace) {
            // The id is empty because the user is not signed in yet when the request arrives. Each
            // match overwrites the last, so the second client's sign-in is the one checked.
            if (t.value("name") == "TYPE_LOGIN_REQUEST" && t.value("id") == "" && t.value("dir") == "in")
                login = t;
            if (t.value("name") == "TYPE_EXCHANGE_REQUEST")
                relayIn = t;
            if (t.value("name") == "TYPE_EXCHANGE_RESPONSE")
                relayOut = t;
            if (t.value("name") == "TYPE_VERIFYCLIENT_REQUEST")
                challenge = t;
            QVERIFY(t.contains("ms"));
        }
        QCOMPARE(login.value("type").toInt(), 10001);
        QVERIFY(login.value("conn").toInt() > 0);
        const int l = login.value("L").toInt();
        // Padding always adds at least one byte, so a full block gets another: L = 31 gives 32,
        // but L = 32 gives 48.
        QCOMPARE(login.value("C").toInt(), 16 * (l / 16 + 1));
        // L covers the two bytes of H, the header and the payload, but not its own four bytes.
        QCOMPARE(login.value("L").toInt(), 2 + login.value("H").toInt() + login.value("payload").toInt());
        QCOMPARE(challenge.value("clear"), QJsonValue(true));
        // C is the length of the cipher text, so a frame sent in clear has none.
        QVERIFY(!challenge.contains("C"));
        // On the way in the id is the sender, on the way out the receiver.
        QCOMPARE(relayIn.value("id").toString(), QString("E1"));
        QCOMPARE(relayIn.value("innerType").toInt(), int(Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST));
        QCOMPARE(relayIn.value("innerName").toString(), QString("TYPE_TRANSFERFILEBROKEN_REQUEST"));
        // The 9 bytes of "filebytes"; the trace gives sizes and types in place of contents.
        QCOMPARE(relayIn.value("innerPayload").toInt(), 9);
        QCOMPARE(relayOut.value("id").toString(), QString("E2"));
        QCOMPARE(relayOut.value("dir").toString(), QString("out"));
        QCOMPARE(relayOut.value("payload").toInt(), innerFrame().size());

        QFile f(server.tracePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Everything the server can have written: its trace, its error output and its standard
        // output.
        const QByteArray all = f.readAll() + server.standardError() + server.process().readAllStandardOutput();
        for (const QString &secret : {key, iv}) {
            // Looked for as hex text in either case, and below as raw bytes, since a dump could
            // hold either form.
            QVERIFY(!all.toLower().contains(secret.toLatin1()));
            QVERIFY(!all.contains(QByteArray::fromHex(secret.toLatin1())));
        }
        QVERIFY(!all.contains("filebytes"));
        QVERIFY(!all.contains(b.challenge()));
    }

    void terminateEndsCleanlyEndOfInputDoesNot()
    {
        ZelkTestMessageServer server;
        QVERIFY(server.start());
        // Control lines come in over this channel. Its end must not be taken for a quit, so the
        // sign-in and the round trip below have to work without it.
        server.process().closeWriteChannel();
        Client c;
        QCOMPARE(c.signIn(server.port(), "E1", "C1"), 0);
        QVERIFY(roundTrip(c));
        QCOMPARE(server.process().state(), QProcess::Running);
        ::kill(pid_t(server.process().processId()), SIGTERM);
        QVERIFY(server.waitForExit());
        // A process killed by the signal would not report NormalExit, so the server must handle
        // SIGTERM and leave by itself.
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
        QVERIFY(c.waitForClosed());
    }
};

ZELK_TEST_MAIN(TestMessageServer)
#include "tst_messageserver.moc"
