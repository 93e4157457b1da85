/*
 * Compares several ways of computing an MD5 digest with Qt's QCryptographicHash: from a file path,
 * from a device, piecewise through a context, and through a pipeline that takes its data from a
 * queue. The context is the common thread: it is initialised, fed and finalised directly, or
 * handed to the pipeline in mid-stream to carry on from there. Test data comes from a seeded
 * generator, so a failure can be repeated.
 */
#include "Base/TvMD5.h"
#include "Base/TvMD5Pipeline.h"
#include "ZelkTestEnvironment.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

class TestMD5 : public QObject
{
    Q_OBJECT

private:
    // The same seed and size give the same bytes. Each byte is the low 8 bits of one generated
    // value.
    static QByteArray pseudoRandom(int size, quint32 seed)
    {
        QByteArray data(size, Qt::Uninitialized);
        QRandomGenerator gen(seed);
        for (int i = 0; i < size; ++i)
            data[i] = char(gen.generate() & 0xFF);
        return data;
    }
    // The digests under test are upper-case hex, hence toUpper(); QString comparison is
    // case-sensitive.
    static QString reference(const QByteArray &data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper());
    }

private slots:
    void digests_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("abc") << QByteArray("abc");
        // MD5 pads with one marker byte and an 8-byte length. 55 + 1 + 8 is exactly one 64-byte
        // block, while 56 bytes come to 65 and need a second one.
        QTest::newRow("55 bytes, padding fits") << QByteArray(55, 'a');
        QTest::newRow("56 bytes, padding spills") << QByteArray(56, 'a');
        QTest::newRow("64 bytes") << QByteArray(64, 'a');
        QTest::newRow("one step") << pseudoRandom(16384, 1);
        QTest::newRow("one step less one") << pseudoRandom(16383, 2);
        QTest::newRow("one step and one") << pseudoRandom(16385, 3);
        QTest::newRow("two steps") << pseudoRandom(32768, 4);
        // The extra 17 bytes leave a tail that fills neither a 64-byte block nor a 16384-byte
        // step.
        QTest::newRow("5 MiB random") << pseudoRandom(5 * 1024 * 1024 + 17, 5);
    }
    void digests()
    {
        QFETCH(QByteArray, data);
        const QString expected = reference(data);

        QTemporaryDir dir;
        const QString path = dir.filePath("data.bin");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), qint64(data.size()));
        // The file has to be closed first, so that buffered bytes are on disk when fileMD5() opens
        // it by path.
        f.close();
        QCOMPARE(fileMD5(path), expected);

        // A device is always read from position 0.
        QBuffer buffer(&data);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        buffer.seek(data.size() / 2);
        QCOMPARE(md5DeviceDigest(&buffer), expected);

        // Feeding in odd pieces gives the same digest.
        TvMD5Context context;
        md5Init(context);
        for (int i = 0; i < data.size();) {
            // Piece lengths run from 1 to 97 and shift against the 64-byte blocks: offsets 0, 1, 3
            // and 7 take 1, 2, 4 and 8 bytes. This covers partly filled blocks as well as pieces
            // longer than a block.
            const int piece = qMin(data.size() - i, 1 + (i % 97));
            md5Update(context, data.constData() + i, size_t(piece));
            i += piece;
        }
        unsigned char digest[16];
        md5Final(context, digest);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(digest), 16).toHex().toUpper(), expected.toLatin1());
    }

    // Fixed digests guard against an error shared with the reference. An empty file has a digest
    // of its own, unlike an unreadable one, which gives an empty string.
    void knownValues()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath("empty");
        QFile f(empty);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(fileMD5(empty), QString("D41D8CD98F00B204E9800998ECF8427E"));
        QByteArray abc("abc");
        QBuffer b(&abc);
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(md5DeviceDigest(&b), QString("900150983CD24FB0D6963F7D28E17F72"));
    }

    // Hashed aside, the digest is the one of the bytes fed, in order: over
    // more than the queue holds, in pieces of odd sizes, after a prefix
    // hashed elsewhere, and with a stream dropped half-way by the next.
    void pipelineMatchesInlineHash_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("prefix");
        QTest::newRow("empty") << 0 << 1000 << 0;
        QTest::newRow("one byte at a time") << 3000 << 1 << 0;
        // 11534343 bytes in pieces of 200003 take 58 updates, the last with 134172 bytes.
        QTest::newRow("beyond the queue, odd pieces") << 11 * 1024 * 1024 + 7 << 200000 + 3 << 0;
        QTest::newRow("after a prefix") << 5 * 1024 * 1024 << 65536 << 1234567;
        // 61 bytes leave the context 3 short of a full block, so the pipeline must take over the
        // partial block along with the digest state.
        QTest::newRow("prefix inside a block") << 100000 << 4096 << 61;
    }

    void pipelineMatchesInlineHash()
    {
        QFETCH(int, size);
        QFETCH(int, piece);
        QFETCH(int, prefix);
        const QByteArray data = pseudoRandom(size + prefix, 7);
        TvMD5Pipeline pipeline;
        // A stream left unfinished must not leak into the next one.
        TvMD5Context fresh;
        md5Init(fresh);
        pipeline.start(fresh);
        // One and a half times the queue limit, so part of it may still be pending when the next
        // start() comes.
        const QByteArray stale = pseudoRandom(3 * int(TvMD5Pipeline::MaxQueuedBytes) / 2, 9);
        pipeline.update(stale.constData(), size_t(stale.size()));

        TvMD5Context initial;
        md5Init(initial);
        md5Update(initial, data.constData(), size_t(prefix));
        pipeline.start(initial);
        // Feeding begins after the prefix, which initial has already absorbed. In the empty row
        // the loop doesn't run, and finish() must return the digest of no data.
        for (int at = prefix; at < data.size(); at += piece)
            pipeline.update(data.constData() + at, size_t(qMin(piece, data.size() - at)));
        QCOMPARE(md5HexDigest(pipeline.finish()), reference(data));
        // finish() again, and a second stream on the same thread.
        QCOMPARE(md5HexDigest(pipeline.finish()), reference(data));
        // Using fresh a second time also requires that the earlier stream left the caller's
        // context unchanged.
        pipeline.start(fresh);
        pipeline.update("abc", 3);
        QCOMPARE(md5HexDigest(pipeline.finish()), QString("900150983CD24FB0D6963F7D28E17F72"));
    }

    // Failure is reported as an empty string for a missing file, a directory, a null device and a
    // device that isn't open. A null QString equals an empty one, so callers should test
    // isEmpty().
    void unreadableGivesEmpty()
    {
        QTemporaryDir dir;
        QCOMPARE(fileMD5(dir.filePath("missing")), QString());
        QCOMPARE(fileMD5(dir.path()), QString());
        QCOMPARE(md5DeviceDigest(nullptr), QString());
        QBuffer closed;
        QCOMPARE(md5DeviceDigest(&closed), QString());
    }
};

ZELK_TEST_MAIN(TestMD5)
#include "tst_md5.moc"
