/*
 * Checks how a bound in milliseconds becomes TCP keepalive settings, and that those settings reach
 * a real socket. The timing rows test the arithmetic alone, while the armed test connects over
 * loopback and reads the options back from the kernel with option(). The last test covers the
 * sockets that arm() must turn down.
 */
#include "Platform/PlatformSocketKeepAlive.h"

#include "ZelkTestWait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Reads one integer option from the kernel. A failed call gives -1, which none of the comparisons
// here expects, so it shows up as a mismatch.
int option(const QAbstractSocket &socket, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(int(socket.socketDescriptor()), level, name, &value, &length) != 0)
        return -1;
    return value;
}

} // namespace

class TestSocketKeepAlive : public QObject
{
    Q_OBJECT

private slots:
    void timing_data();
    void timing();
    void armedLinkCarriesTheTiming();
    void unconnectedSocketIsRefused();
};

void TestSocketKeepAlive::timing_data()
{
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<int>("idle");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("probes");
    // 60 s idle plus 4 probes of 15 s makes exactly 120 s.
    QTest::newRow("the default peer bound") << 120000 << 60 << 15 << 4;
    QTest::newRow("a shortened bound") << 3000 << 1 << 1 << 2;
    // The kernel counts whole seconds: two at the least.
    QTest::newRow("below two seconds") << 500 << 1 << 1 << 1;
    QTest::newRow("zero") << 0 << 1 << 1 << 1;
    // Idle time past the kernel's ceiling: the probes take the rest.
    QTest::newRow("a day") << 86400000 << 32767 << 13408 << 4;
}

void TestSocketKeepAlive::timing()
{
    QFETCH(int, boundMs);
    QFETCH(int, idle);
    QFETCH(int, interval);
    QFETCH(int, probes);
    const PlatformSocketKeepAlive::Timing t = PlatformSocketKeepAlive::timing(boundMs);
    QCOMPARE(t.idleSeconds, idle);
    QCOMPARE(t.intervalSeconds, interval);
    QCOMPARE(t.probes, probes);
    // A dead link is dropped within the bound, whole seconds up to two.
    const int bound = qMax(2000, boundMs / 1000 * 1000);
    // For the day row this is 32767 + 13408 * 4 = 86399 s, one second inside the bound.
    QVERIFY(1000 * (t.idleSeconds + t.intervalSeconds * t.probes) <= bound);
    QCOMPARE(t.unacknowledgedMs, bound);
}

void TestSocketKeepAlive::armedLinkCarriesTheTiming()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket.waitForConnected(ZelkTestHangMs));
    // Keepalive must be off before arm(), or the check after it would prove nothing.
    QCOMPARE(option(socket, SOL_SOCKET, SO_KEEPALIVE), 0);
    QVERIFY(PlatformSocketKeepAlive::arm(&socket, 120000));
    QCOMPARE(option(socket, SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(option(socket, IPPROTO_TCP, TCP_KEEPIDLE), 60);
    QCOMPARE(option(socket, IPPROTO_TCP, TCP_KEEPINTVL), 15);
    QCOMPARE(option(socket, IPPROTO_TCP, TCP_KEEPCNT), 4);
    QCOMPARE(option(socket, IPPROTO_TCP, TCP_USER_TIMEOUT), 120000);
}

void TestSocketKeepAlive::unconnectedSocketIsRefused()
{
    QTcpSocket socket;
    // There is no connection yet, so arm() has to report failure, and it must do the same for a
    // null pointer.
    QVERIFY(!PlatformSocketKeepAlive::arm(&socket, 120000));
    QVERIFY(!PlatformSocketKeepAlive::arm(nullptr, 120000));
}

QTEST_GUILESS_MAIN(TestSocketKeepAlive)
#include "tst_socketkeepalive.moc"
