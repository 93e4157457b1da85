#include "Platform/PlatformSocketWrite.h"

#include "ZelkTestWait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

// A connected pair on loopback: the writer, and the reader the server took.
struct SocketPair
{
    QTcpServer server;
    QTcpSocket writer;
    QTcpSocket *reader = nullptr;

    bool open()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        writer.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!writer.waitForConnected(ZelkTestHangMs) || !server.waitForNewConnection(ZelkTestHangMs))
            return false;
        reader = server.nextPendingConnection();
        return reader != nullptr;
    }
};

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((unsigned(i) * 131u + unsigned(seed) * 7u) & 0xffu); // parts of 16 MiB and more
    return bytes;
}

class TestSocketWrite : public QObject
{
    Q_OBJECT
private slots:
    void leavesWithoutTheEventLoop();
    void orderKeptWhenTheKernelIsFull_data();
    void orderKeptWhenTheKernelIsFull();
};

void TestSocketWrite::leavesWithoutTheEventLoop()
{
    // Qt's own write waits for the writer's event loop; the reader waits
    // here without one running, so only bytes already sent can arrive.
    SocketPair pair;
    QVERIFY(pair.open());
    const QByteArray message = pattern(52, 1);
    QVERIFY(PlatformSocketWrite::writeNow(&pair.writer, message.constData(), message.size()));
    QCOMPARE(pair.writer.bytesToWrite(), 0);
    QByteArray got;
    while (got.size() < message.size() && pair.reader->waitForReadyRead(ZelkTestHangMs))
        got += pair.reader->readAll();
    QCOMPARE(got, message);
}

void TestSocketWrite::orderKeptWhenTheKernelIsFull_data()
{
    QTest::addColumn<QList<int>>("sizes");
    // 16 MiB is more than loopback's buffers take while nobody reads: the
    // rest is queued, and what follows must queue behind it.
    QTest::newRow("small, huge, small") << QList<int>{40, 16 << 20, 40};
    QTest::newRow("huge, huge") << QList<int>{16 << 20, 16 << 20};
    QTest::newRow("many small") << QList<int>{1, 2, 3, 200000, 5, 6, 7};
    QTest::newRow("empty") << QList<int>{0, 10, 0};
}

void TestSocketWrite::orderKeptWhenTheKernelIsFull()
{
    QFETCH(QList<int>, sizes);
    SocketPair pair;
    QVERIFY(pair.open());
    QByteArray sent;
    for (int i = 0; i < sizes.size(); ++i) {
        const QByteArray part = pattern(sizes.at(i), i);
        QVERIFY(PlatformSocketWrite::writeNow(&pair.writer, part.constData(), part.size()));
        sent += part;
    }
    QByteArray got;
    connect(pair.reader, &QTcpSocket::readyRead, this, [&] { got += pair.reader->readAll(); });
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), sent.size(), ZelkTestHangMs);
    QVERIFY(got == sent);
}

QTEST_GUILESS_MAIN(TestSocketWrite)
#include "tst_socketwrite.moc"
