/*
 * Drives TvSocketTransport over real local sockets and checks which way a connection goes, the
 * exact bytes of the proxy handshakes, where an answer ends and how large the socket buffers are.
 * Most tests write proxy settings to the registry store and call exchange(), which takes one
 * request through a new socket from connecting to closing. The other side is a ScriptedPeer that
 * plays the target or the proxy, with real proxy servers in between for the routing test. A peer's
 * steps are queued before start(), and its port is known only after that, so settings that name
 * the port are stored last. init() clears both registry keys so that no row inherits another's
 * proxy.
 */
#include "SocketAnswerFuzz.h"
#include "ZelkFuzzReplay.h"
#include "ZelkHeldPort.h"
#include "App/WebService/TvSocketTransport.h"
#include "Platform/core/PlatformProxyScrambler.h"
#include "Platform/core/PlatformRegistryStore.h"
#include "ScriptedPeer.h"
#include "ZelkProxyServers.h"
#include "ZelkTestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Options holds the program's own proxy choice. Internet holds the system's, which the rows with
// UseProxy 1 rely on.
const char *const Options = "HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Vek\\Options";
const char *const Internet = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The blank line at the end is what the scripted peers wait for before they answer.
const QByteArray Request = "GET /x HTTP/1.1\r\nHost: target\r\n\r\n";
// The length matches "hello", so the answer is complete without the peer closing.
const QByteArray Answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// SOCKS messages contain zero bytes, at which a QByteArray made from a plain string literal would
// stop. Appending them one at a time keeps them.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

void store(const char *key, const QVariantMap &values)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        // The variant's type decides the kind of registry value: an int becomes a DWORD and
        // anything else a string. A port given as a QString is therefore stored as text.
        if (it.value().type() == QVariant::Int)
            PlatformRegistryStore::writeDWord(key, it.key().toStdString(), uint32_t(it.value().toInt()));
        else
            PlatformRegistryStore::writeString(key, it.key().toStdString(), it.value().toString().toStdString());
    }
}

// One request over a fresh transport socket; the answer, or "<connect
// failed>".
QByteArray exchange(const std::string &host, quint16 port, const QByteArray &request = Request)
{
    // A step that fails before receiving returns its own marker, so a failed comparison names the
    // step. An empty result means that the request went out but no complete answer came back.
    int socket = -1;
    if (!TvSocketTransport::createSocket(socket))
        return "<no socket>";
    QByteArray answer;
    if (!TvSocketTransport::connectTo(socket, host, port))
        answer = "<connect failed>";
    else if (!TvSocketTransport::sendAll(socket, request.constData(), request.size()))
        answer = "<send failed>";
    else
        answer = TvSocketTransport::receiveResponse(socket);
    // Reached after a failed connect or send as well, so a socket that was created is closed on
    // each path.
    TvSocketTransport::closeSocket(socket);
    return answer;
}

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which Qt Test
// then calls once per row.
class TestSocketTransport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void proxyTable_data();
    void proxyTable();
    void handshakeBytes_data();
    void handshakeBytes();
    void oversizedSocksFieldsSendNothing_data();
    void oversizedSocksFieldsSendNothing();
    void tunnelLinesNameTheTunnel();
    void answers_data();
    void answers();
    void silentPeerEndsWithinTheTimeout();
    void headerHelpers();
    void socketBuffersAreTheClients();
    void fuzzFixtures_data();
    void fuzzFixtures();
};

// Qt Test calls this before each test function and again before each data row, so a row starts
// with no proxy settings at all.
void TestSocketTransport::init()
{
    PlatformRegistryStore::deleteKey(Options);
    PlatformRegistryStore::deleteKey(Internet);
}

// Which way the connection goes, by the registry: the target answers only
// when the path in between works, and the proxies not meant are dead ports.
void TestSocketTransport::proxyTable_data()
{
    QTest::addColumn<QVariantMap>("options");
    QTest::addColumn<QString>("internet"); // "ProxyServer" with %T tinyproxy, %S microsocks, %D a dead port
    QTest::addColumn<QString>("via");      // "direct", "tinyproxy", "microsocks"

    // UseProxy 2 asks for the manual proxy, but without a ProxyType the server and port beside it
    // are ignored. Using them would end at the dead port.
    QTest::newRow("UseProxy 2 without type: direct")
        << QVariantMap{{"UseProxy", 2}, {"ProxyServer", "127.0.0.1"}, {"ProxyPort", "%D"}} << "" << "direct";
    // Here the manual settings are complete, and UseProxy 0 alone has to keep them out of play.
    QTest::newRow("UseProxy 0: direct")
        << QVariantMap{{"UseProxy", 0}, {"ProxyType", 0}, {"ProxyServer", "127.0.0.1"}, {"ProxyPort", "%D"}} << "" << "direct";
    QTest::newRow("manual HTTP") << QVariantMap{{"UseProxy", 2}, {"ProxyType", 0}, {"ProxyServer", "127.0.0.1"}, {"ProxyPort", "%T"}}
                                 << "" << "tinyproxy";
    // The proxy's own address is a name here, so it must be resolved before the handshake can
    // start.
    QTest::newRow("manual SOCKS5 by name") << QVariantMap{{"UseProxy", 2}, {"ProxyType", 1}, {"ProxyServer", "localhost"}, {"ProxyPort", "%S"}}
                                           << "" << "microsocks";
    // An entry without a scheme counts as an HTTP proxy.
    QTest::newRow("system h:p is HTTP") << QVariantMap{{"UseProxy", 1}} << "127.0.0.1:%T" << "tinyproxy";
    // The ftp entry is no use to this transport and points to the dead port, so it has to be
    // passed over for the socks one.
    QTest::newRow("system ftp and socks is SOCKS5") << QVariantMap{{"UseProxy", 1}} << "ftp=127.0.0.1:%D;socks=127.0.0.1:%S" << "microsocks";
    // The http entry wins although socks stands first, so the choice does not follow the order in
    // the string.
    QTest::newRow("system http and socks is HTTP") << QVariantMap{{"UseProxy", 1}} << "socks=127.0.0.1:%D;http=127.0.0.1:%T" << "tinyproxy";
}

void TestSocketTransport::proxyTable()
{
    QFETCH(QVariantMap, options);
    QFETCH(QString, internet);
    QFETCH(QString, via);

    ZelkTest::TinyproxyServer tinyproxy;
    ZelkTest::MicrosocksServer microsocks;
    // Only the proxy the row names is started. The other one's placeholder becomes the dead port
    // in fill().
    if (via == "tinyproxy")
        QVERIFY(tinyproxy.start());
    if (via == "microsocks")
        QVERIFY(microsocks.start());
    // Nothing listens there, and no other test's server takes it meanwhile.
    const ZelkHeldPort held;
    QVERIFY(held.port() != 0);
    const QString dead = QString::number(held.port());
    auto fill = [&](QString text) {
        return text.replace("%T", via == "tinyproxy" ? QString::number(tinyproxy.port()) : dead)
            .replace("%S", via == "microsocks" ? QString::number(microsocks.port()) : dead)
            .replace("%D", dead);
    };
    // Changes the row's local copy. Integers are left alone because store() writes a DWORD only
    // for a variant that still holds an int.
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (it.value().type() == QVariant::String)
            it.value() = fill(it.value().toString());
    }
    store(Options, options);
    if (!internet.isEmpty())
        store(Internet, {{"ProxyEnable", 1}, {"ProxyServer", fill(internet)}});

    ScriptedPeer target;
    target.readUntil("\r\n\r\n").send(Answer);
    QVERIFY(target.start());
    QCOMPARE(exchange("127.0.0.1", target.port()), Answer);
    // The target must see the plain request first, so nothing of a proxy handshake may reach it.
    QVERIFY(target.received().startsWith("GET /x HTTP/1.1\r\n"));
}

// Exact bytes against a scripted proxy that then plays the target.
void TestSocketTransport::handshakeBytes_data()
{
    QTest::addColumn<QVariantMap>("options"); // ProxyPort filled in
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("handshake"); // what the proxy must read first
    QTest::addColumn<QList<int>>("reads");     // bytes the proxy reads before each reply
    QTest::addColumn<QList<QByteArray>>("replies"); // the proxy's replies, in order

    const QVariantMap http{{"UseProxy", 2}, {"ProxyType", 0}, {"ProxyServer", "127.0.0.1"}};
    const QVariantMap socks{{"UseProxy", 2}, {"ProxyType", 1}, {"ProxyServer", "127.0.0.1"}};
    QVariantMap httpUser = http;
    httpUser.insert("ProxyUser", "user");

    // The colon belongs to the encoded text even when the password is empty. The single -1 in the
    // reads column makes the proxy wait for the blank line that ends the CONNECT head.
    QTest::newRow("user with empty password: Basic of user:")
        << httpUser << "files.test"
        << QByteArray("CONNECT files.test:80 HTTP/1.1\r\nProxy-authorization: Basic dXNlcjo=\r\n\r\n") << QList<int>{-1}
        << QList<QByteArray>{"HTTP/1.1 200 Connection established\r\n\r\n"};
    // A stored password the key cannot read is sent empty; the proxy decides.
    QVariantMap httpUnreadable = httpUser;
    httpUnreadable.insert("ProxyPass", QString(99, 'x'));
    QTest::newRow("unreadable stored password: Basic of user:")
        << httpUnreadable << "files.test"
        << QByteArray("CONNECT files.test:80 HTTP/1.1\r\nProxy-authorization: Basic dXNlcjo=\r\n\r\n") << QList<int>{-1}
        << QList<QByteArray>{"HTTP/1.1 200 Connection established\r\n\r\n"};
    // The status line has to be accepted in lower case and with version 1.0. The extra header must
    // be consumed with the reply, or it would be taken for the start of the target's answer.
    QTest::newRow("lower-case http/1.0 200")
        << http << "files.test" << QByteArray("CONNECT files.test:80 HTTP/1.1\r\n\r\n") << QList<int>{-1}
        << QList<QByteArray>{"http/1.0 200 connection established\r\nvia: x\r\n\r\n"};
    QList<QByteArray> byteByByte;
    // Makes every character a reply of its own. The reads column has one entry, so only the first
    // reply waits for the CONNECT and the others follow without a read.
    for (char c : QByteArray("HTTP/1.1 200 OK\r\nProxy-agent: slow\r\n\r\n"))
        byteByByte << QByteArray(1, c);
    QTest::newRow("proxy answering byte by byte")
        << http << "files.test" << QByteArray("CONNECT files.test:80 HTTP/1.1\r\n\r\n") << QList<int>{-1} << byteByByte;
    // The greeting offers one method, no authentication, in 3 bytes. The request is 4 bytes of
    // header, 4 of address and 2 of port, with 0, 80 for port 80, so the proxy reads 10.
    QTest::newRow("SOCKS5 dotted host is ATYP 1")
        << socks << "10.1.2.3" << (bytes({5, 1, 0}) + bytes({5, 1, 0, 1, 10, 1, 2, 3, 0, 80})) << QList<int>{3, 10}
        << QList<QByteArray>{bytes({5, 0}), bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80})};
    // "files.test" has 10 letters and is sent after its length: 5 + 10 + 2 makes the 17 bytes
    // read. The reply carries a name as well, so its size, 4 + 1 + 4 + 2 = 11, has to be worked
    // out from its length byte; bytes left unread would end up in the answer.
    QTest::newRow("SOCKS5 name is ATYP 3, reply with a name")
        << socks << "files.test" << (bytes({5, 1, 0}) + bytes({5, 1, 0, 3, 10}) + "files.test" + bytes({0, 80})) << QList<int>{3, 17}
        << QList<QByteArray>{bytes({5, 0}), bytes({5, 0, 0, 3, 4}) + "host" + bytes({0, 80})};
    QVariantMap socksUser = socks;
    socksUser.insert("ProxyUser", "ab");
    // The registry holds the password in scrambled form, so the row stores the scrambled "pw"
    // while the handshake must show "pw" itself.
    socksUser.insert("ProxyPass", QString::fromStdString([] {
                         std::string stored;
                         PlatformProxyScrambler::scramble("pw", PlatformProxyScrambler::DefaultKey, &stored);
                         return stored;
                     }()));
    // With a user set, the greeting offers two methods in 4 bytes, and the proxy picks method 2.
    // The login is 1 + 1 + 2 + 1 + 2 = 7 bytes and the request 17. Each reply comes in two parts,
    // and a 0 in the reads column sends the second part without waiting for more from the client.
    QTest::newRow("SOCKS5 user and password, byte by byte replies")
        << socksUser << "files.test"
        << (bytes({5, 2, 0, 2}) + bytes({1, 2}) + "ab" + bytes({2}) + "pw" + bytes({5, 1, 0, 3, 10}) + "files.test" + bytes({0, 80}))
        << QList<int>{4, 0, 7, 0, 17, 0}
        << QList<QByteArray>{bytes({5}), bytes({2}), bytes({1}), bytes({0}), bytes({5, 0, 0, 1}), bytes({127, 0, 0, 1, 0, 80})};
    // A password that cannot be read leaves a zero length byte and nothing after it, so the login
    // shrinks from 7 bytes to 5.
    socksUser.insert("ProxyPass", QString(99, 'x'));
    QTest::newRow("SOCKS5 unreadable stored password: empty password field")
        << socksUser << "files.test"
        << (bytes({5, 2, 0, 2}) + bytes({1, 2}) + "ab" + bytes({0}) + bytes({5, 1, 0, 3, 10}) + "files.test" + bytes({0, 80}))
        << QList<int>{4, 5, 17} << QList<QByteArray>{bytes({5, 2}), bytes({1, 0}), bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80})};
}

void TestSocketTransport::handshakeBytes()
{
    QFETCH(QVariantMap, options);
    QFETCH(QString, target);
    QFETCH(QByteArray, handshake);
    QFETCH(QList<int>, reads);
    QFETCH(QList<QByteArray>, replies);

    ScriptedPeer proxy;
    for (int i = 0; i < replies.size(); ++i) {
        // Replies beyond the end of the reads list are sent without reading first.
        const int read = i < reads.size() ? reads.at(i) : 0;
        if (read < 0)
            proxy.readUntil("\r\n\r\n");
        else if (read > 0)
            proxy.readBytes(read);
        // The pause lets replies arrive as separate blocks instead of merging into one. The
        // shorter pause keeps the byte-by-byte row, with 38 replies, to about 76 ms; the SOCKS
        // rows have at most 6 and use 20 ms.
        proxy.send(replies.at(i)).sleepMs(replies.size() > 6 ? 2 : 20);
    }
    // Then the tunnel: the request, and the target's answer.
    proxy.readUntil("\r\n\r\n").send(Answer);
    QVERIFY(proxy.start());
    // The port exists only once the proxy has started, so the settings are stored here and not
    // with the row.
    options.insert("ProxyPort", QString::number(proxy.port()));
    store(Options, options);

    QCOMPARE(exchange(target.toStdString(), 80), Answer);
    // Compares everything the proxy read, so an extra or missing handshake byte fails even if the
    // answer came through.
    QCOMPARE(proxy.received(), handshake + Request);
}

// Fields SOCKS5 cannot carry are refused before a byte reaches the proxy.
void TestSocketTransport::oversizedSocksFieldsSendNothing_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("target");
    // SOCKS5 gives the length of a user, password or host name in one byte, so 255 is the most it
    // can carry.
    QTest::newRow("300-byte user") << QString(300, 'u') << "" << "files.test";
    QTest::newRow("300-byte password") << "u" << QString(300, 'p') << "files.test";
    // The name is 290 + 5 = 295 bytes long, and no user is set, so the host alone is the reason to
    // refuse.
    QTest::newRow("300-byte host") << "" << "" << QString(290, 'h') + ".test";
}

void TestSocketTransport::oversizedSocksFieldsSendNothing()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, target);

    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    // The record is handed over directly, not through the registry, so the fields reach the tunnel
    // code exactly as the row gives them.
    TvProxyRecord record;
    record.type = TvProxyRecord::Socks5;
    record.ip = L"127.0.0.1";
    record.port = std::to_wstring(proxy.serverPort());
    record.username = user.toStdWString();
    record.password = password.toStdWString();
    int socket = -1;
    QVERIFY(TvSocketTransport::createSocket(socket));
    QVERIFY(!TvSocketTransport::connectThroughProxy(record, socket, target.toStdString(), 80));
    TvSocketTransport::closeSocket(socket);
    // Not even a connection may be made. The system completes connections to a listening socket by
    // itself, so one opened during the call above would be found waiting here.
    QVERIFY(!proxy.waitForNewConnection(100));
}

namespace {
QStringList g_tunnelLines;
// Qt takes a plain function as message handler, which cannot capture anything, so the lines are
// collected in a global list. The file in the context may be null and then counts as an empty
// name.
void keepTunnelLine(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    g_tunnelLines << QFileInfo(QString::fromUtf8(context.file ? context.file : "")).fileName() + " " + message;
}
} // namespace

// The tunnel's lines reach the program log as text, the proxy's Chinese
// name included, under the place in the tunnel that wrote them.
void TestSocketTransport::tunnelLinesNameTheTunnel()
{
    TvProxyRecord record;
    record.type = TvProxyRecord::Http;
    // Names under .invalid are reserved never to resolve, so the tunnel gets as far as its second
    // line and stops there.
    record.ip = QString::fromUtf8("代理.invalid").toStdWString();
    record.port = L"8080";
    int socket = -1;
    QVERIFY(TvSocketTransport::createSocket(socket));
    g_tunnelLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepTunnelLine);
    const bool connected = TvSocketTransport::connectThroughProxy(record, socket, "files.test", 80);
    // Put back before the first check, because a failing QVERIFY returns at once and would leave
    // this handler installed for later tests.
    qInstallMessageHandler(previous);
    TvSocketTransport::closeSocket(socket);
    QVERIFY(!connected);
    QCOMPARE(g_tunnelLines, (QStringList{QString::fromUtf8("ProxyTunnel.cpp ConnectProxyServer type=1 user= proxy=代理.invalid:8080"),
                                         QString::fromUtf8("ProxyTunnel.cpp proxy 代理.invalid:8080: name not resolved")}));
}

// The answer reader over answers as servers send them.
void TestSocketTransport::answers_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    // In rows with false the reader gets no close to go by and must find the end from the answer
    // itself. Waiting for more until the timeout would return nothing.
    QTest::addColumn<bool>("closeAfter"); // the peer closes after its pieces; else it stays silent
    QTest::addColumn<QByteArray>("expected");

    const QByteArray longBody(30000, 'b');
    QTest::newRow("content-length in any case")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\ncontent-LENGTH: 3\r\n\r\nabc"} << false
        << QByteArray("HTTP/1.1 200 OK\r\ncontent-LENGTH: 3\r\n\r\nabc");
    // The body comes as 100 and then 29900 bytes, so a short read must not be taken for the end.
    QTest::newRow("short blocks do not end it")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 30000\r\n\r\n", longBody.left(100), longBody.mid(100)} << false
        << "HTTP/1.1 200 OK\r\nContent-Length: 30000\r\n\r\n" + longBody;
    QTest::newRow("bytes past the length are not the answer's")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA"} << false
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    QTest::newRow("without Content-Length it ends at close")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "part one, ", "part two"} << true
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\npart one, part two");
    // The chunk framing stays in the returned answer. The first chunk of 5 bytes is split as "hel"
    // and "lo", the ";x=1" after the second size must not disturb the 3, and the zero chunk ends
    // the answer while the peer is still connected.
    QTest::newRow("chunked")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n3;x=1\r\nabc\r\n0\r\n\r\n"} << false
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;x=1\r\nabc\r\n0\r\n\r\n");
    QTest::newRow("302 without body") << QList<QByteArray>{"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"} << false
                                      << QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n");
    // Only 4 of the 10 announced bytes arrive before the close, and the partial body is dropped
    // rather than returned.
    QTest::newRow("truncated body is no answer")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf"} << true << QByteArray();
    QTest::newRow("closed inside the head") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-"} << true << QByteArray();
    // The body would fit the second length, but with two that disagree neither is used.
    QTest::newRow("two different lengths")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nokok"} << true << QByteArray();
    QTest::newRow("length beyond the bound")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\nx"} << true << QByteArray();
    QTest::newRow("head beyond 64 KiB")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nX: " + QByteArray(70000, 'x')} << false << QByteArray();
    QTest::newRow("no status line") << QList<QByteArray>{"SSH-2.0-OpenSSH\r\n\r\n"} << true << QByteArray();
}

void TestSocketTransport::answers()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, closeAfter);
    QFETCH(QByteArray, expected);

    ScriptedPeer peer;
    peer.readUntil("\r\n\r\n");
    // The pause keeps the pieces apart, so the reader meets them in separate blocks.
    for (const QByteArray &p : pieces)
        peer.send(p).sleepMs(30);
    // Holds the connection open until the client closes it. Without this step the script ends and
    // the peer closes.
    if (!closeAfter)
        peer.readToEnd();
    QVERIFY(peer.start());
    QCOMPARE(exchange("127.0.0.1", peer.port()), expected);
}

void TestSocketTransport::silentPeerEndsWithinTheTimeout()
{
    ScriptedPeer peer;
    // Sends 3 of the 10 announced bytes and then nothing, without closing, so only the reader's
    // own timeout can end the wait.
    peer.readUntil("\r\n\r\n").send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhal").readToEnd();
    QVERIFY(peer.start());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(exchange("127.0.0.1", peer.port()), QByteArray());
    // One bounded wait, not one per byte or a hang (generous for load).
    QVERIFY2(timer.elapsed() < 4 * TvSocketTransport::ReceiveTimeoutMs, qPrintable(QString::number(timer.elapsed())));
}

void TestSocketTransport::headerHelpers()
{
    // The first length header only contains the wanted name and must not match. The real one is in
    // lower case with two spaces before its value. The body has a blank line of its own, so the
    // split has to be at the first one.
    const QByteArray answer = "HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\ncontent-length:  12\r\n\r\nbody\r\n\r\nmore";
    QCOMPARE(TvSocketTransport::contentLength(answer), qint64(12));
    QCOMPARE(TvSocketTransport::responseBody(answer), QByteArray("body\r\n\r\nmore"));
    // A matching line in the body does not count as a header; -1 says that there is no length.
    QCOMPARE(TvSocketTransport::contentLength("HTTP/1.1 200 OK\r\n\r\nContent-Length: 3"), qint64(-1));
    // Without the blank line the head has not ended, so there is no body to return.
    QCOMPARE(TvSocketTransport::responseBody("HTTP/1.1 200 OK\r\n"), QByteArray());
    // The address comes back in network byte order, and 0 stands for no address.
    QCOMPARE(TvSocketTransport::resolveIPv4("127.0.0.1"), quint32(htonl(0x7F000001)));
    QCOMPARE(TvSocketTransport::resolveIPv4(""), quint32(0));
}

// The socket sends through a buffer of 2048 bytes and receives into one of
// 20480. The kernel reports twice what was set, and never less than its own
// floor, which a socket asked for one byte shows.
void TestSocketTransport::socketBuffersAreTheClients()
{
    // Returns the size the kernel reports, or -1 if the option cannot be read.
    auto readBack = [](int socket, int option) {
        int value = 0;
        socklen_t length = sizeof value;
        return ::getsockopt(socket, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
    };
    // Asks for one byte on a throwaway socket; what the kernel reports after that is the smallest
    // size it allows.
    auto floorOf = [&readBack](int option) {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(probe, SOL_SOCKET, option, &one, sizeof one);
        const int value = readBack(probe, option);
        ::close(probe);
        return value;
    };
    int socket = -1;
    QVERIFY(TvSocketTransport::createSocket(socket));
    const int sendBuffer = readBack(socket, SO_SNDBUF);
    const int receiveBuffer = readBack(socket, SO_RCVBUF);
    // Closed before the comparisons, since a failing one returns from the test at once.
    TvSocketTransport::closeSocket(socket);
    // The expected sizes are 4096 and 40960, unless this kernel's floor is higher.
    QCOMPARE(sendBuffer, qMax(2 * 2048, floorOf(SO_SNDBUF)));
    QCOMPARE(receiveBuffer, qMax(2 * 20480, floorOf(SO_RCVBUF)));

    // An answer many times the receive buffer still arrives whole, and a
    // request many times the send buffer goes out whole.
    const QByteArray body(300000, 'r');
    // The body is about 14 times the receive buffer and the request below about 48 times the send
    // buffer, so neither can pass in a single call.
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // The head ends in a blank line itself, so the peer waits for the END marker to be sure it has
    // read the whole request before it answers.
    const QByteArray request = "POST /x HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, 'q') + "END\r\n\r\n";
    ScriptedPeer peer;
    peer.readUntil("END\r\n\r\n").send(answer).readToEnd();
    QVERIFY(peer.start());
    QVERIFY(exchange("127.0.0.1", peer.port(), request) == answer);
    QVERIFY(peer.received() == request);
}

void TestSocketTransport::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("socketanswer"));
}

void TestSocketTransport::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    // An input that is not a seed has no expected result; it only has to run to the end without
    // bringing the test down.
    const int taken = SocketAnswerFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed is a whole answer a service sends.
    if (seed)
        QVERIFY(taken >= 0);
}

ZELK_TEST_MAIN(TestSocketTransport)
#include "tst_sockettransport.moc"
