/*
 * Checks how proxy settings are read and how connections are opened through HTTP and SOCKS5
 * proxies. Settings are written to the registry store and come back as a ProxyData, either from
 * readWorkbenchProxyOptions() directly or through a complete CHttp request in fetch(). The
 * handshake tests skip the settings: they build a ProxyData by hand and talk to a scripted peer
 * whose received bytes are compared exactly. The interop tests repeat the main cases with real
 * tinyproxy and microsocks servers in front of a scripted origin. Since the settings are shared
 * state, init() clears them before each test.
 */
#include "Download/CHttp.h"
#include "Download/CTcpSocket.h"
#include "Platform/core/PlatformProxyScrambler.h"
#include "Tunnel/ProxyTunnel.h"
#include "Platform/core/PlatformRegistryStore.h"
#include "ScriptedPeer.h"
#include "TvdTestServers.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

using namespace tvd;
using namespace tunnel;

namespace {

// The application's own options. UseProxy decides between no proxy, the system's proxy under the
// key below, and the manual values stored here.
const char *const Options = "HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Vek\\Options";
const char *const Internet = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Uses the default key, so the result is readable as long as no other key is configured.
// passwordKeyIsASetting() covers the other case.
std::string scrambled(const std::string &password)
{
    std::string stored;
    PlatformProxyScrambler::scramble(password, PlatformProxyScrambler::DefaultKey, &stored);
    return stored;
}

// The type is the stored value, 0 for HTTP and 1 for SOCKS, and not the one in ProxyData, where
// the same proxies are 1 and 2. Without a user the two credential values are not touched, so an
// earlier user stays in force. Tests that need both kinds therefore set the open proxy first.
void setManualProxy(int type, quint16 port, const QString &user = QString(), const QString &password = QString())
{
    PlatformRegistryStore::writeDWord(Options, "UseProxy", 2);
    PlatformRegistryStore::writeDWord(Options, "ProxyType", uint32_t(type));
    PlatformRegistryStore::writeString(Options, "ProxyServer", "127.0.0.1");
    PlatformRegistryStore::writeString(Options, "ProxyPort", std::to_string(port));
    if (!user.isEmpty()) {
        PlatformRegistryStore::writeString(Options, "ProxyUser", user.toStdString());
        PlatformRegistryStore::writeString(Options, "ProxyPass", scrambled(password.toStdString()));
    }
}

// Takes the type as ProxyData counts it and the password in plain form, so a handshake can be
// tested without the registry or the scrambler.
ProxyData proxyTo(quint16 port, int type, const QString &user = QString(), const QString &password = QString())
{
    ProxyData p;
    p.type = type;
    p.ip = L"127.0.0.1";
    p.port = std::to_wstring(port);
    p.username = user.toStdWString();
    p.password = password.toStdWString();
    return p;
}

// The first bytes through an opened tunnel (fewer when it ends first).
QByteArray readTunnel(CTcpSocket &socket, int count)
{
    QByteArray tunnel;
    // One Receive() may bring less than asked for, so pieces are collected. A piece is appended
    // whole, which means the result can be longer than count, and surplus bytes make the caller's
    // comparison fail.
    while (tunnel.size() < count) {
        const CTcpSocket::Piece piece = socket.Receive();
        if (!piece.data || !piece.size)
            break;
        tunnel.append(piece.data, int(piece.size));
    }
    return tunnel;
}

// A socket that keeps the tunnel's trace lines.
class TracingSocket : public CTcpSocket
{
public:
    void trace(int level, const char *file, int line, const std::string &text) override
    {
        (void)level;
        (void)file;
        (void)line;
        // Only the text is kept. socks5PasswordStatus() searches it to tell a refused password
        // from other failures.
        lines << QString::fromStdString(text);
    }
    QStringList lines;
};

// Built from numbers because the messages contain zero bytes, at which a plain string literal
// would end. Values up to 0xFF keep their bit pattern in the conversion to char.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// GET through CHttp with the proxy settings in force; the body, or an
// error marker.
QByteArray fetch(const QString &url, int *status = nullptr)
{
    CHttp http;
    if (!http.setUrl(url.toStdWString()))
        return "<bad url>";
    // A SOCKS5 handshake takes place here, so a refused password shows up as "<no connect>". An
    // HTTP proxy refuses a plain request later, with a status in the reply.
    if (!http.connect())
        return "<no connect>";
    if (!http.Get(0, 0))
        return "<not sent>";
    // The status is handed out only once a reply has been read. After an earlier error the
    // caller's variable keeps its value, which is why callers start it at 0.
    const int code = http.readResponseHeader();
    if (status)
        *status = code;
    QByteArray body;
    http.readBody([&](const char *d, size_t n) {
        body.append(d, int(n));
        return true;
    });
    return body;
}

} // namespace

class TestTvdProxyTunnel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void configuration_data();
    void configuration();
    void connectRequestTexts_data();
    void connectRequestTexts();
    void connectReplies_data();
    void connectReplies();
    void socks5Handshakes_data();
    void socks5Handshakes();
    void socks5Failures_data();
    void socks5Failures();
    void socks5PasswordStatus_data();
    void socks5PasswordStatus();
    void plainHttpThroughHttpProxyUsesAbsoluteForm();
    void unreadablePasswordIsSentEmpty_data();
    void unreadablePasswordIsSentEmpty();
    void passwordKeyIsASetting();
    void tinyproxyInterop();
    void microsocksInterop();
};

void TestTvdProxyTunnel::initTestCase()
{
    TvdTest::useShortTimeouts();
}

void TestTvdProxyTunnel::init()
{
    // Runs before each data row as well, so a row's settings cannot leak into the next one.
    // Deleting both keys also gives the "nothing" row its empty start.
    PlatformRegistryStore::deleteKey(Options);
    PlatformRegistryStore::deleteKey(Internet);
}

void TestTvdProxyTunnel::configuration_data()
{
    QTest::addColumn<QVariantMap>("options");  // name -> int (DWORD) or string
    QTest::addColumn<QVariantMap>("internet");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("unreadable");

    const QVariantMap manual = {{"ProxyServer", "proxy.lan"}, {"ProxyPort", "3128"}};
    // The map is taken by value, so adding a row's settings leaves the shared manual base
    // unchanged for the rows after it.
    auto with = [](QVariantMap m, const QVariantMap &more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            m.insert(it.key(), it.value());
        return m;
    };
    QTest::newRow("nothing") << QVariantMap() << QVariantMap() << 0 << "" << "" << "" << "" << false;
    QTest::newRow("off") << with(manual, {{"UseProxy", 0}, {"ProxyType", 0}}) << QVariantMap() << 0 << "" << "" << "" << "" << false;
    // A missing type means no proxy, even though server and port are set. The stored 0 for HTTP is
    // thus different from no value at all.
    QTest::newRow("manual without type") << with(manual, {{"UseProxy", 2}}) << QVariantMap() << 0 << "" << "" << "" << "" << false;
    QTest::newRow("manual http") << with(manual, {{"UseProxy", 2}, {"ProxyType", 0}}) << QVariantMap() << 1 << "proxy.lan" << "3128" << "" << "" << false;
    // UseProxy is 7 here and 2 in the row before, and both select the manual settings. The type
    // column shows the shift by one, from a stored 1 to 2.
    QTest::newRow("manual socks") << with(manual, {{"UseProxy", 7}, {"ProxyType", 1}}) << QVariantMap() << 2 << "proxy.lan" << "3128" << "" << "" << false;
    QTest::newRow("manual other type is socks") << with(manual, {{"UseProxy", 2}, {"ProxyType", 9}}) << QVariantMap() << 2 << "proxy.lan" << "3128" << "" << "" << false;
    // Stored as a DWORD, -1 becomes 0xFFFFFFFF. It must be recognised as none and not fall under
    // the rule of the row before, where another type means SOCKS.
    QTest::newRow("type -1 is none") << with(manual, {{"UseProxy", 2}, {"ProxyType", -1}}) << QVariantMap() << 0 << "" << "" << "" << "" << false;
    QTest::newRow("password") << with(manual, {{"UseProxy", 2}, {"ProxyType", 1}, {"ProxyUser", "alice"}, {"ProxyPass", QString::fromStdString(scrambled("s3cret"))}})
                              << QVariantMap() << 2 << "proxy.lan" << "3128" << "alice" << "s3cret" << false;
    // The stored text is cut to 99 characters, so it can no longer be read. The user name
    // survives, the password comes back empty and the flag tells this apart from a password that
    // was never set.
    QTest::newRow("password of 99 bytes") << with(manual, {{"UseProxy", 2}, {"ProxyType", 1}, {"ProxyUser", "alice"}, {"ProxyPass", QString::fromStdString(scrambled("s3cret")).left(99)}})
                                          << QVariantMap() << 2 << "proxy.lan" << "3128" << "alice" << "" << true;
    QTest::newRow("system proxy") << QVariantMap{{"UseProxy", 1}} << QVariantMap{{"ProxyEnable", 1}, {"ProxyServer", "gw.lan:8080"}} << 1 << "gw.lan" << "8080" << "" << "" << false;
    QTest::newRow("system proxy off") << QVariantMap{{"UseProxy", 1}} << QVariantMap{{"ProxyEnable", 0}, {"ProxyServer", "gw.lan:8080"}} << 0 << "" << "" << "" << "" << false;
    // The entry for http is chosen although socks stands first in the list, so the protocol
    // decides and not the position.
    QTest::newRow("system http wins") << QVariantMap{{"UseProxy", 1}} << QVariantMap{{"ProxyEnable", 1}, {"ProxyServer", "socks=s.lan:1080;http=h.lan:80"}} << 1 << "h.lan" << "80" << "" << "" << false;
    QTest::newRow("system socks only") << QVariantMap{{"UseProxy", 1}} << QVariantMap{{"ProxyEnable", 1}, {"ProxyServer", "ftp=f.lan:21;socks=s.lan:1080"}} << 2 << "s.lan" << "1080" << "" << "" << false;
    // No default port is assumed: a system entry without one counts as no proxy.
    QTest::newRow("system without port") << QVariantMap{{"UseProxy", 1}} << QVariantMap{{"ProxyEnable", 1}, {"ProxyServer", "gw.lan"}} << 0 << "" << "" << "" << "" << false;
}

void TestTvdProxyTunnel::configuration()
{
    QFETCH(QVariantMap, options);
    QFETCH(QVariantMap, internet);
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, unreadable);
    auto store = [](const char *key, const QVariantMap &values) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            // The C++ type in the table picks the registry type. ProxyPort is written as the text
            // "3128" and so becomes a string, while UseProxy is an int and becomes a DWORD.
            if (it.value().type() == QVariant::Int)
                PlatformRegistryStore::writeDWord(key, it.key().toStdString(), uint32_t(it.value().toInt()));
            else
                PlatformRegistryStore::writeString(key, it.key().toStdString(), it.value().toString().toStdString());
        }
    };
    store(Options, options);
    store(Internet, internet);
    const ProxyData p = readWorkbenchProxyOptions();
    QCOMPARE(p.type, type);
    // With type 0 no proxy is used and the other fields have no meaning, so rows such as "off" do
    // not check them.
    if (type != 0) {
        QCOMPARE(QString::fromStdWString(p.ip), host);
        QCOMPARE(QString::fromStdWString(p.port), port);
        QCOMPARE(QString::fromStdWString(p.username), user);
        QCOMPARE(QString::fromStdWString(p.password), password);
        QCOMPARE(p.passwordUnreadable, unreadable);
    }
}

void TestTvdProxyTunnel::connectRequestTexts_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("no user") << "" << "" << QByteArray("CONNECT example.test:8080 HTTP/1.1\r\n\r\n");
    // The token is the Base64 form of "user:pass". The request is compared byte by byte, so the
    // lower-case "a" in "Proxy-authorization" matters here, although HTTP ignores case in header
    // names.
    QTest::newRow("user") << "user" << "pass"
                          << QByteArray("CONNECT example.test:8080 HTTP/1.1\r\nProxy-authorization: Basic dXNlcjpwYXNz\r\n\r\n");
}

void TestTvdProxyTunnel::connectRequestTexts()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, request);
    ScriptedPeer proxy;
    // Tunnel bytes that arrive with the reply belong to the tunnel.
    proxy.readUntil("\r\n\r\n").send("HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\nFIRST");
    QVERIFY(proxy.start());
    CTcpSocket socket;
    QVERIFY(socket.Create());
    QVERIFY(HttpConnectTunnel(proxyTo(proxy.port(), ProxyData::Http, user, password), socket, "example.test", 8080));
    // The tunnel function may have read "FIRST" together with the reply header. It then has to
    // leave those bytes to the socket, or this Receive() would miss the start of the tunnel.
    const CTcpSocket::Piece piece = socket.Receive();
    QCOMPARE(QByteArray(piece.data, int(piece.size)), QByteArray("FIRST"));
    QCOMPARE(proxy.received(), request);
}

void TestTvdProxyTunnel::connectReplies_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("ok");
    QTest::newRow("1.0 200") << QList<QByteArray>{"HTTP/1.0 200 OK\r\n\r\n"} << true;
    // The blank line that ends the header is itself split between the second and the third piece,
    // so the end has to be searched for in the collected data and not in a single read.
    QTest::newRow("split reply") << QList<QByteArray>{"HTTP/1.1 200 Conn", "ection established\r\n\r", "\n"} << true;
    QTest::newRow("407") << QList<QByteArray>{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n"} << false;
    QTest::newRow("403") << QList<QByteArray>{"HTTP/1.1 403 Forbidden\r\n\r\n"} << false;
    // The status is 200, but the connection ends before the blank line. A good status line alone
    // does not open the tunnel.
    QTest::newRow("closed early") << QList<QByteArray>{"HTTP/1.1 200 OK\r\n"} << false;
    QTest::newRow("garbage") << QList<QByteArray>{"SSH-2.0-OpenSSH\r\n\r\n"} << false;
}

void TestTvdProxyTunnel::connectReplies()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, ok);
    ScriptedPeer proxy;
    proxy.readUntil("\r\n\r\n");
    // The pauses make it likely that the pieces arrive in separate reads and are not joined on the
    // way.
    for (const QByteArray &p : pieces)
        proxy.send(p).sleepMs(20);
    QVERIFY(proxy.start());
    CTcpSocket socket;
    QVERIFY(socket.Create());
    QCOMPARE(HttpConnectTunnel(proxyTo(proxy.port(), ProxyData::Http), socket, "127.0.0.1", 80), ok);
}

void TestTvdProxyTunnel::socks5Handshakes_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("sent");       // what the proxy must read
    QTest::addColumn<QList<QByteArray>>("replies"); // one per message we send

    // The name goes to the proxy unresolved: address type 3, length 10 and "files.test". The port
    // 8080 follows with its high byte first, 0x1F * 256 + 0x90 = 7936 + 144.
    QTest::newRow("no auth, name")
        << "" << "" << "files.test"
        << (bytes({5, 1, 0}) + bytes({5, 1, 0, 3, 10}) + "files.test" + bytes({0x1F, 0x90}))
        << QList<QByteArray>{bytes({5, 0}), bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90})};
    // A dotted target is sent as four address bytes under type 1. The proxy's reply uses a name,
    // "host" with its length 4, so the reply's length must be taken from its own address type and
    // not from the request's.
    QTest::newRow("auth, dotted address")
        << "user" << "pass" << "127.0.0.1"
        << (bytes({5, 2, 0, 2}) + bytes({1, 4}) + "user" + bytes({4}) + "pass" + bytes({5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90}))
        << QList<QByteArray>{bytes({5, 2}), bytes({1, 0}), bytes({5, 0, 0, 3, 4}) + "host" + bytes({0, 80})};
    // Offering a password does not mean sending it. The proxy picks method 0, so the connect
    // request follows at once. The 16-byte address in the reply covers the longest fixed form.
    QTest::newRow("auth offered, none chosen")
        << "user" << "pass" << "127.0.0.1"
        << (bytes({5, 2, 0, 2}) + bytes({5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90}))
        << QList<QByteArray>{bytes({5, 0}), bytes({5, 0, 0, 4}) + QByteArray(16, '\0') + bytes({0, 80})};
}

void TestTvdProxyTunnel::socks5Handshakes()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, target);
    QFETCH(QByteArray, sent);
    QFETCH(QList<QByteArray>, replies);
    ScriptedPeer proxy;
    // Read each message of ours exactly, then answer it; finally the
    // first tunnel bytes, which must not be swallowed by the handshake.
    const bool withUser = !user.isEmpty();
    // Three replies mean greeting, password and connect; two mean that the proxy asked for no
    // password.
    const bool authChosen = replies.size() == 3;
    int greeting = withUser ? 4 : 3;
    proxy.readBytes(greeting).send(replies[0]);
    if (authChosen)
        proxy.readBytes(3 + user.size() + password.size()).send(replies[1]);
    // What remains is the connect request. In the row with a password 25 bytes are sent in all,
    // less 4 for the greeting and 3 + 4 + 4 = 11 for the credentials, which leaves 10.
    proxy.readBytes(sent.size() - greeting - (authChosen ? 3 + user.size() + password.size() : 0))
        .send(replies.last() + "TUNNEL");
    QVERIFY(proxy.start());
    CTcpSocket socket;
    QVERIFY(socket.Create());
    const ProxyData p = proxyTo(proxy.port(), ProxyData::Socks5, user, password);
    QVERIFY(ConnectProxyServer(p, socket, target.toStdString(), 8080));
    // A handshake that misjudged the length of the last reply would leave part of it here or take
    // some of these bytes with it.
    QCOMPARE(readTunnel(socket, 6), QByteArray("TUNNEL"));
    QCOMPARE(proxy.received(), sent);
}

void TestTvdProxyTunnel::socks5Failures_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::newRow("no acceptable method") << "" << QList<QByteArray>{bytes({5, 0xFF})};
    QTest::newRow("wrong version") << "" << QList<QByteArray>{bytes({4, 0})};
    // The proxy picks the password method, which was not offered because there is no user. The
    // client has to give up and not send empty credentials.
    QTest::newRow("auth asked without user") << "" << QList<QByteArray>{bytes({5, 2})};
    // The second byte of the connect reply is 5 and not 0, so the proxy reports a failure although
    // the rest of the message is well formed.
    QTest::newRow("connect refused") << "" << QList<QByteArray>{bytes({5, 0}), bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})};
    QTest::newRow("bad address type") << "" << QList<QByteArray>{bytes({5, 0}), bytes({5, 0, 0, 9, 0, 0})};
    // The method reply has two bytes and only one comes, so the client must treat the end of the
    // connection as a failure and not use a half-filled buffer.
    QTest::newRow("closed mid reply") << "" << QList<QByteArray>{bytes({5})};
}

void TestTvdProxyTunnel::socks5Failures()
{
    QFETCH(QString, user);
    QFETCH(QList<QByteArray>, replies);
    ScriptedPeer proxy;
    proxy.readBytes(user.isEmpty() ? 3 : 4);
    for (int i = 0; i < replies.size(); ++i) {
        proxy.send(replies[i]);
        // Waiting for one byte is enough to know that the next request has begun, so these scripts
        // need not know its length. The pause gives the rest of it time to arrive.
        if (i + 1 < replies.size())
            proxy.readBytes(1).sleepMs(50);
    }
    QVERIFY(proxy.start());
    CTcpSocket socket;
    QVERIFY(socket.Create());
    QVERIFY(!ConnectProxyServer(proxyTo(proxy.port(), ProxyData::Socks5, user, "pw"), socket, "127.0.0.1", 80));
}

void TestTvdProxyTunnel::socks5PasswordStatus_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("accepted");
    // Only a reply of the sub-negotiation's version 1 with a status other
    // than 0 refuses; proxies that answer with version 5 are let through.
    QTest::newRow("01 00") << bytes({1, 0}) << true;
    QTest::newRow("01 01") << bytes({1, 1}) << false;
    QTest::newRow("01 FF") << bytes({1, 0xFF}) << false;
    QTest::newRow("05 00") << bytes({5, 0}) << true;
    QTest::newRow("05 01") << bytes({5, 1}) << true;
    QTest::newRow("00 02") << bytes({0, 2}) << true;
}

void TestTvdProxyTunnel::socks5PasswordStatus()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, accepted);
    const QByteArray credentials = bytes({1, 4}) + "user" + bytes({4}) + "pass";
    const QByteArray connect = bytes({5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});
    ScriptedPeer proxy;
    proxy.readBytes(4).send(bytes({5, 2})).readBytes(credentials.size()).send(status);
    // The connect step is scripted only for accepted rows. After a refusal the client must stop,
    // so there is nothing more to read.
    if (accepted)
        proxy.readBytes(connect.size()).send(bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80}) + "TUNNEL");
    QVERIFY(proxy.start());
    TracingSocket socket;
    QVERIFY(socket.Create());
    QCOMPARE(ConnectProxyServer(proxyTo(proxy.port(), ProxyData::Socks5, "user", "pass"), socket, "127.0.0.1", 8080), accepted);
    if (accepted)
        QCOMPARE(readTunnel(socket, 6), QByteArray("TUNNEL"));
    // For refused rows the expected bytes end with the credentials, which proves that no connect
    // request follows a refusal.
    QCOMPARE(proxy.received(), bytes({5, 2, 0, 2}) + credentials + (accepted ? connect : QByteArray()));
    // The trace says the password was refused exactly when it was.
    QCOMPARE(socket.lines.join(QString()).contains("refused the user name or password"), !accepted);
}

void TestTvdProxyTunnel::plainHttpThroughHttpProxyUsesAbsoluteForm()
{
    // The scripted peer plays proxy and origin at once: it answers the request itself, so the host
    // name in the URL needs no server behind it.
    ScriptedPeer proxy;
    proxy.readUntil("\r\n\r\n").send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    QVERIFY(proxy.start());
    setManualProxy(0, proxy.port(), "user", "pass");
    int status = 0;
    QCOMPARE(fetch("http://files.test:8080/a/b.zip?x=1", &status), QByteArray("ok"));
    QCOMPARE(status, 200);
    const QByteArray got = proxy.received();
    // Through an HTTP proxy the request line carries the full URL with host and port, since the
    // proxy learns its destination from it. The Host line still names the origin and not the
    // proxy.
    QVERIFY2(got.startsWith("GET http://files.test:8080/a/b.zip?x=1 HTTP/1.1\r\nHost: files.test:8080\r\n"), got);
    QVERIFY2(got.contains("\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\nConnection: keep-alive\r\n\r\n"), got);
    // A tunnel is not wanted for plain HTTP, so the word must not occur anywhere in the request.
    QVERIFY(!got.contains("CONNECT"));
}

// A stored password the configured key cannot read is sent empty ("user:"
// for HTTP, an empty SOCKS5 password field): a proxy that asks no password
// lets the request through, one that asks for it refuses.
void TestTvdProxyTunnel::unreadablePasswordIsSentEmpty_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("guarded");
    QTest::newRow("open tinyproxy") << 0 << false;
    QTest::newRow("tinyproxy asking a password") << 0 << true;
    QTest::newRow("open microsocks") << 1 << false;
    QTest::newRow("microsocks asking a password") << 1 << true;
}

void TestTvdProxyTunnel::unreadablePasswordIsSentEmpty()
{
    QFETCH(int, type);
    QFETCH(bool, guarded);
    ScriptedPeer origin;
    origin.readUntil("\r\n\r\n").send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\norigin");
    QVERIFY(origin.start());
    TvdTest::TinyproxyServer tinyproxy;
    TvdTest::MicrosocksServer microsocks;
    const QString user = guarded ? QStringLiteral("alice") : QString();
    const QString password = guarded ? QStringLiteral("s3cret") : QString();
    // Just the proxy of the row's type is started; the other object stays idle. An empty user and
    // password start it open.
    QVERIFY(type == 0 ? tinyproxy.start(user, password) : microsocks.start(user, password));
    setManualProxy(type, type == 0 ? tinyproxy.port() : microsocks.port(), "alice", "s3cret");
    // Overwrites the readable password that setManualProxy() has just stored, so this line has to
    // come after that call. The user name stays valid.
    PlatformRegistryStore::writeString(Options, "ProxyPass", "not a stored password");
    const ProxyData p = readWorkbenchProxyOptions();
    QVERIFY(p.passwordUnreadable);
    QCOMPARE(p.password, std::wstring());
    QCOMPARE(p.username, std::wstring(L"alice"));

    int status = 0;
    const QByteArray got = fetch(QStringLiteral("http://127.0.0.1:%1/x").arg(origin.port()), &status);
    if (!guarded) {
        QCOMPARE(got, QByteArray("origin"));
    } else if (type == 0) {
        // Both proxies refuse, but at different stages. tinyproxy answers the request with an
        // error status, while microsocks ends the handshake, so no request is sent at all.
        QVERIFY(got != "origin");
        QVERIFY2(status == 401 || status == 407, qPrintable(QString::number(status))); // tinyproxy answers 401
    } else {
        QCOMPARE(got, QByteArray("<no connect>"));
    }
    // In the guarded rows the request stops at the proxy, so the origin may still be waiting for a
    // client.
    origin.stop();
}

// The key is a setting: a password stored with another key is unreadable
// until the setting names that key.
void TestTvdProxyTunnel::passwordKeyIsASetting()
{
    // No connection is made in this test, so the port is just a value to store. The password
    // written here is replaced below by one made with another key.
    setManualProxy(1, 1080, "user", "pass");
    std::string stored;
    QVERIFY(PlatformProxyScrambler::scramble("pass", "SiteKey", &stored));
    PlatformRegistryStore::writeString(Options, "ProxyPass", stored);
    QVERIFY(readWorkbenchProxyOptions().passwordUnreadable);
    PlatformRegistryStore::writeString(PlatformProxyScrambler::KeySettingPath, PlatformProxyScrambler::KeySettingName, "SiteKey");
    const ProxyData p = readWorkbenchProxyOptions();
    // The key is removed before the checks, because a failing QVERIFY leaves the function at once
    // and the foreign key would then stay set for the tests that follow.
    PlatformRegistryStore::deleteValue(PlatformProxyScrambler::KeySettingPath, PlatformProxyScrambler::KeySettingName);
    QVERIFY(!p.passwordUnreadable);
    QCOMPARE(p.password, std::wstring(L"pass"));
}

void TestTvdProxyTunnel::tinyproxyInterop()
{
    ScriptedPeer origin;
    // Three of the five requests below are meant to reach the origin: two fetches and the one
    // through the tunnel. The two with a wrong password stop at the proxy, so one connection is
    // left over.
    origin.connections(4).readUntil("\r\n\r\n").send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\norigin");
    QVERIFY(origin.start());
    const QString url = QStringLiteral("http://127.0.0.1:%1/file.bin").arg(origin.port());

    TvdTest::TinyproxyServer open;
    QVERIFY(open.start());
    // The open proxy is set first because this call writes no user. After the guarded calls the
    // stored "alice" would still be sent.
    setManualProxy(0, open.port());
    QCOMPARE(fetch(url), QByteArray("origin"));

    TvdTest::TinyproxyServer guarded;
    QVERIFY(guarded.start("alice", "s3cret"));
    setManualProxy(0, guarded.port(), "alice", "s3cret");
    QCOMPARE(fetch(url), QByteArray("origin"));
    setManualProxy(0, guarded.port(), "alice", "wrong");
    int status = 0;
    QVERIFY(fetch(url, &status) != "origin");
    QVERIFY2(status == 401 || status == 407, qPrintable(QString::number(status))); // tinyproxy answers 401

    // A CONNECT tunnel through the same proxy.
    CTcpSocket socket;
    QVERIFY(socket.Create());
    // Calls the tunnel function directly, since fetch() sends plain HTTP in absolute form and does
    // not use CONNECT.
    QVERIFY(HttpConnectTunnel(proxyTo(guarded.port(), ProxyData::Http, "alice", "s3cret"), socket, "127.0.0.1", origin.port()));
    const QByteArray request = "GET /t HTTP/1.1\r\nHost: x\r\n\r\n";
    QVERIFY(socket.Send(request.constData(), request.size()));
    QByteArray reply;
    // Reads until the connection ends, which the origin announces with "Connection: close". The
    // collected reply includes the header, so only its end is compared.
    for (;;) {
        const CTcpSocket::Piece piece = socket.Receive();
        if (!piece.data || !piece.size)
            break;
        reply.append(piece.data, int(piece.size));
    }
    QVERIFY2(reply.endsWith("origin"), reply);
    CTcpSocket refused;
    QVERIFY(refused.Create());
    QVERIFY(!HttpConnectTunnel(proxyTo(guarded.port(), ProxyData::Http, "alice", "nope"), refused, "127.0.0.1", origin.port()));
    origin.stop();
}

void TestTvdProxyTunnel::microsocksInterop()
{
    ScriptedPeer origin;
    // Two connections suffice: the fetch with the wrong password fails in the handshake and does
    // not reach the origin. Without "Connection: close" the client has to end the body by its
    // length of 6.
    origin.connections(2).readUntil("\r\n\r\n").send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\norigin");
    QVERIFY(origin.start());
    const QString byAddress = QStringLiteral("http://127.0.0.1:%1/file.bin").arg(origin.port());
    // The same origin under a name, so that the guarded proxy gets a host name to resolve and not
    // four address bytes.
    const QString byName = QStringLiteral("http://localhost:%1/file.bin").arg(origin.port());

    TvdTest::MicrosocksServer open;
    QVERIFY(open.start());
    setManualProxy(1, open.port());
    QCOMPARE(fetch(byAddress), QByteArray("origin"));

    TvdTest::MicrosocksServer guarded;
    QVERIFY(guarded.start("alice", "s3cret"));
    setManualProxy(1, guarded.port(), "alice", "s3cret");
    QCOMPARE(fetch(byName), QByteArray("origin"));
    setManualProxy(1, guarded.port(), "alice", "wrong");
    // The refusal comes during connect(), so fetch() returns its marker and there is no HTTP
    // status to look at, unlike with tinyproxy.
    QCOMPARE(fetch(byAddress), QByteArray("<no connect>"));
    origin.stop();
}

ZELK_TEST_MAIN(TestTvdProxyTunnel)
#include "tst_tvd_proxytunnel.moc"
