/*
 * Checks two in-memory streams by comparing their contents, size, position and open state with
 * what a plain byte array would give. Data made by pattern() is written to the stream and to a
 * model array, then read back and compared. The block stream gets the most attention, at block
 * edges, in gaps past its end, and after reset() or a reopen. The plain memory stream is checked
 * for who owns the array it works on. Each test builds its own streams, so the order of the tests
 * does not matter.
 */
#include "Base/TvBlockMemoryStream.h"
#include "Base/TvMemoryStream.h"
#include "ZelkTestEnvironment.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QtTest>

namespace {
const qint64 B = TvBlockMemoryStream::BlockSize;

// Byte i is (i * 7 + salt) mod 256, so salt 3 gives 3, 10, 17 and so on. Because 7 is odd, 256
// neighbouring bytes are all different.
QByteArray pattern(qint64 size, int salt)
{
    QByteArray data(int(size), Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + salt) & 0xFF);
    return data;
}
} // namespace

class TestMemoryStreams : public QObject
{
    Q_OBJECT

private slots:
    // Each row: seek to `at`, write `length` bytes, then read back a window.
    // A plain QByteArray is the model the stream must match.
    void writeAndReadAcrossBlockEdges_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("expectedBlocks");
        // The expected counts follow size / B + 1: a write that ends exactly on an edge already
        // counts the next, still empty block, while B - 1 bytes stay in one.
        QTest::newRow("exactly one block") << qint64(0) << B << qint64(2);
        QTest::newRow("one short of a block") << qint64(0) << B - 1 << qint64(1);
        QTest::newRow("straddle first edge") << B - 3 << qint64(6) << qint64(2);
        QTest::newRow("end on an edge") << B - 10 << qint64(10) << qint64(2);
        QTest::newRow("span several blocks") << qint64(17) << 5 * B + 11 << qint64(6);
        // The end is 10010, so three blocks are right only while 2 * B <= 10010 < 3 * B. Changing
        // BlockSize can break this row without any fault in the stream.
        QTest::newRow("gap past the end") << qint64(10000) << qint64(10) << qint64(3);
        QTest::newRow("single byte") << qint64(0) << qint64(1) << qint64(1);
    }
    void writeAndReadAcrossBlockEdges()
    {
        QFETCH(qint64, at);
        QFETCH(qint64, length);
        QFETCH(qint64, expectedBlocks);
        TvBlockMemoryStream s(QIODevice::ReadWrite);
        QVERIFY(s.isOpen());
        const QByteArray data = pattern(length, 3);
        QVERIFY(s.seek(at));
        QCOMPARE(s.write(data), length);
        QCOMPARE(s.size(), at + length);
        QCOMPARE(s.pos(), at + length);
        QCOMPARE(s.blockCount(), expectedBlocks);
        // The block number and the offset inside the block must together always give the position
        // back, also when the position sits on an edge.
        QCOMPARE(s.currentBlock() * B + s.offsetInBlock(), s.pos());

        QByteArray model(int(at), '\0');
        model.append(data);
        QVERIFY(s.seek(0));
        // Read in odd pieces so reads cross edges too; gaps read as zeros.
        QByteArray back;
        while (!s.atEnd()) {
            // The piece sizes run 1, 2, 4, 8 up to 1024 and then wrap to 49, as 2047 % 1999 is 48.
            // The check for an empty piece ends the test if a read stops advancing, which would
            // otherwise loop forever.
            const QByteArray piece = s.read(1 + back.size() % 1999);
            QVERIFY(!piece.isEmpty());
            back += piece;
            QCOMPARE(s.currentBlock() * B + s.offsetInBlock(), s.pos());
        }
        QCOMPARE(back.size(), model.size());
        QVERIFY(back == model);
    }

    void randomOperationsMatchModel()
    {
        TvBlockMemoryStream s(QIODevice::ReadWrite);
        QByteArray model;
        // The fixed seed repeats the same 400 steps on every run, so a failure can be reproduced.
        QRandomGenerator gen(42);
        for (int step = 0; step < 400; ++step) {
            const qint64 pos = gen.bounded(4 * int(B));
            QVERIFY(s.seek(pos));
            if (gen.bounded(2)) {
                const QByteArray data = pattern(gen.bounded(1, 2 * int(B)), step);
                QCOMPARE(s.write(data), qint64(data.size()));
                // Mirrors a write past the end: the gap up to pos becomes zeros first. The resize
                // below then makes room for the data, and its uninitialized tail is fully
                // overwritten by replace().
                if (model.size() < pos)
                    model.append(QByteArray(int(pos) - model.size(), '\0'));
                if (model.size() < pos + data.size())
                    model.resize(int(pos) + data.size());
                model.replace(int(pos), data.size(), data);
            } else {
                const int want = gen.bounded(1, 3 * int(B));
                const QByteArray got = s.read(want);
                // When pos is at or past the end, mid() gives an empty array, and the stream must
                // read nothing as well.
                QCOMPARE(got, model.mid(int(pos), want));
            }
            // Also runs after reads, which shows that seeking past the end does not grow the
            // stream by itself.
            QCOMPARE(s.size(), qint64(model.size()));
        }
    }

    void gapsAreZeroFilled()
    {
        // A block reused after shrinking through reset must not show old bytes.
        TvBlockMemoryStream s(QIODevice::ReadWrite);
        s.write(QByteArray(3 * int(B), 'X'));
        QVERIFY(s.reset());
        QCOMPARE(s.size(), qint64(0));
        QCOMPARE(s.blockCount(), qint64(0));
        QCOMPARE(s.pos(), qint64(0));
        QVERIFY(s.seek(2 * B + 5));
        s.write("end");
        QVERIFY(s.seek(0));
        const QByteArray all = s.readAll();
        QCOMPARE(all.size(), int(2 * B + 8));
        QCOMPARE(all.count('\0'), int(2 * B + 5));
    }

    void readAtTheEnd()
    {
        TvBlockMemoryStream s(QIODevice::ReadWrite);
        s.write(pattern(1000, 1));
        QVERIFY(s.seek(960));
        char buffer[100];
        // Only 1000 - 960 = 40 bytes are left. A further read gives 0 rather than -1, and a read
        // from beyond the end leaves the position alone.
        QCOMPARE(s.read(buffer, 100), qint64(40));
        QCOMPARE(s.read(buffer, 100), qint64(0));
        QCOMPARE(s.pos(), qint64(1000));
        QVERIFY(s.seek(5000));
        QCOMPARE(s.read(buffer, 100), qint64(0));
        QCOMPARE(s.pos(), qint64(5000));
        QVERIFY(!s.seek(-1));
    }

    void resetLargeStream()
    {
        TvBlockMemoryStream s(QIODevice::ReadWrite);
        const QByteArray mb = pattern(1024 * 1024, 9);
        s.write(mb);
        // By the size / B + 1 rule, more than 270 blocks for 1 MiB needs a BlockSize of 3883 or
        // less.
        QVERIFY(s.blockCount() > 270);
        QVERIFY(s.reset());
        QCOMPARE(s.size(), qint64(0));
        QCOMPARE(s.blockCount(), qint64(0));
        QCOMPARE(s.pos(), qint64(0));
    }

    void openModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("writable");
        QTest::newRow("append only") << int(QIODevice::Append) << true << false << true;
        QTest::newRow("truncate only") << int(QIODevice::Truncate) << true << false << true;
        QTest::newRow("read only") << int(QIODevice::ReadOnly) << true << true << false;
        QTest::newRow("read write") << int(QIODevice::ReadWrite) << true << true << true;
        QTest::newRow("text only") << int(QIODevice::Text) << false << false << false;
    }
    void openModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, opens);
        QFETCH(bool, readable);
        QFETCH(bool, writable);
        // The constructor opens the stream, so the expected warning has to be registered before
        // the stream is made.
        if (!opens)
            QTest::ignoreMessage(QtWarningMsg, "QBuffer::open: Buffer access not specified");
        TvBlockMemoryStream s{QIODevice::OpenMode(mode)};
        QCOMPARE(s.isOpen(), opens);
        QCOMPARE(s.isReadable(), readable);
        QCOMPARE(s.isWritable(), writable);
        if (opens)
            QCOMPARE(s.pos(), qint64(0));
        // The streams are empty here, yet canReadLine() must be true whenever the stream is open,
        // even write-only.
        QVERIFY(s.canReadLine() == opens);
    }

    void appendDoesNotMoveToTheEnd()
    {
        TvBlockMemoryStream s(QIODevice::ReadWrite);
        s.write("hello");
        // Closing keeps the five bytes, and opening again with Append must neither clear them nor
        // force later writes to the end: "J" replaces the first letter.
        s.close();
        QVERIFY(s.open(QIODevice::Append | QIODevice::ReadOnly));
        QCOMPARE(s.size(), qint64(5));
        QVERIFY(s.seek(0));
        s.write("J");
        QVERIFY(s.seek(0));
        QCOMPARE(s.readAll(), QByteArray("Jello"));
    }

    void memoryStreamOwnership()
    {
        auto *owned = new QByteArray("abc");
        {
            TvMemoryStream s(owned, true, QIODevice::ReadWrite);
            QVERIFY(s.isOpen());
            s.seek(3);
            s.write("def");
        }
        // owned is gone now; an unowned array stays alive and holds the writes.
        QByteArray mine("xyz");
        {
            TvMemoryStream s(&mine, false, QIODevice::ReadWrite);
            s.seek(3);
            s.write("123");
        }
        QCOMPARE(mine, QByteArray("xyz123"));
        TvMemoryStream own(QIODevice::WriteOnly);
        QVERIFY(own.isWritable());
        own.write("q");
        QCOMPARE(own.data(), QByteArray("q"));
    }
};

ZELK_TEST_MAIN(TestMemoryStreams)
#include "tst_memorystreams.moc"
