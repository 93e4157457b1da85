/*
 * Checks how PlatformConnection splits a host and port text, and whether it can tell a listening
 * local port from a closed one. The splitting cases come from a table, while the port test runs a
 * real server on the loopback address.
 */
#include "Platform/PlatformConnection.h"
#include "ZelkHeldPort.h"
#include "ZelkTestEnvironment.h"

#include <QTcpServer>
#include <QtTest>

class TestConnection : public QObject
{
    Q_OBJECT
private slots:
    void splitHostPort_data();
    void splitHostPort();
    void openAndClosedPort();
};

void TestConnection::splitHostPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("v4") << "127.0.0.1:80" << true << "127.0.0.1" << 80;
    // Blanks around the text are dropped, and 65535 is the highest port accepted.
    QTest::newRow("name, spaces") << "  localhost:65535 " << true << "localhost" << 65535;
    QTest::newRow("v6") << "[::1]:8080" << true << "::1" << 8080;
    // Without brackets the last colon could belong to the address, so the text is refused instead
    // of being read as ::1 and 8080.
    QTest::newRow("bare v6") << "::1:8080" << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1" << false << "" << 0;
    QTest::newRow("empty port") << "127.0.0.1:" << false << "" << 0;
    QTest::newRow("port 0") << "127.0.0.1:0" << false << "" << 0;
    QTest::newRow("port too big") << "127.0.0.1:65536" << false << "" << 0;
    QTest::newRow("port not a number") << "127.0.0.1:http" << false << "" << 0;
    QTest::newRow("no host") << ":80" << false << "" << 0;
    QTest::newRow("empty brackets") << "[]:80" << false << "" << 0;
}

void TestConnection::splitHostPort()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString h;
    quint16 p = 0;
    QCOMPARE(PlatformConnection::splitHostPort(text, &h, &p), ok);
    // For refused texts only the return value counts; the host and port in those rows are fillers.
    if (ok) {
        QCOMPARE(h, host);
        QCOMPARE(int(p), port);
    }
}

void TestConnection::openAndClosedPort()
{
    // The number stays held once the server has closed: no server of
    // another test takes it before the second try.
    const ZelkHeldPort held;
    const quint16 port = held.port();
    // With port 0 the server would listen on a port of the system's choosing, not on the one tried
    // below.
    QVERIFY(port != 0);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    // The system completes the connection for a listening socket, so the server need not accept
    // it.
    QVERIFY(PlatformConnection::canConnect("127.0.0.1", port, 5000));
    server.close();
    QVERIFY(!PlatformConnection::canConnect("127.0.0.1", port, 5000));
    QVERIFY(!PlatformConnection::canConnect(QString(), port, 5000));
}

ZELK_TEST_MAIN(TestConnection)
#include "tst_connection.moc"
