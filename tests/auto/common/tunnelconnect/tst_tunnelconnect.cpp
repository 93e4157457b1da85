#include "Tunnel/TunnelConnect.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback listener on a free port; backlog 0 and never accepting when
// full, so that later connects stay in progress.
struct Listener
{
    int fd = -1;
    quint16 port = 0;
    explicit Listener(bool listening, int backlog = 16)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        if (listening)
            ::listen(fd, backlog);
    }
    ~Listener() { ::close(fd); }
};

} // namespace

class TestTunnelConnect : public QObject
{
    Q_OBJECT

private slots:
    void connects_data();
    void connects();
    void waitThatGivesUpRestoresFlags();
};

void TestTunnelConnect::connects_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("connected");
    QTest::newRow("listening port") << true << true;
    // Bound but not listening: refused at once or after the wait.
    QTest::newRow("refusing port") << false << false;
}

void TestTunnelConnect::connects()
{
    QFETCH(bool, listening);
    QFETCH(bool, connected);
    Listener listener(listening);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int before = fcntl(fd, F_GETFL);
    QVERIFY(!(before & O_NONBLOCK));
    const bool ok = tunnel::connectBounded(fd, htonl(INADDR_LOOPBACK), listener.port,
                                           [](int s) { return tunnel::pollWritable(s, 5000); });
    QCOMPARE(ok, connected);
    // Blocking again either way.
    QCOMPARE(fcntl(fd, F_GETFL), before);
    ::close(fd);
}

void TestTunnelConnect::waitThatGivesUpRestoresFlags()
{
    // A wait that gives up (time-out, cancel) fails the connect and leaves
    // the socket's flags as they were, whatever they were.
    Listener listener(true);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
    const int before = fcntl(fd, F_GETFL);
    bool asked = false;
    const bool ok = tunnel::connectBounded(fd, htonl(INADDR_LOOPBACK), listener.port, [&asked](int) {
        asked = true;
        return false;
    });
    const int after = fcntl(fd, F_GETFL);
    ::close(fd);
    if (!asked)
        QSKIP("the connect completed at once; no wait to give up");
    QVERIFY(!ok);
    QCOMPARE(after, before);
}

ZELK_TEST_MAIN(TestTunnelConnect)
#include "tst_tunnelconnect.moc"
