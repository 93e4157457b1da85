/*
 * Tests the version block, a 72-byte record that is found in a file by its marker and accepted
 * only if its checksum fits. One test pins the byte layout that encode() produces, and a table
 * then plants good and damaged blocks at awkward places in a file for read() to search. The last
 * two tests run read() on real binaries, one with a block and one without.
 */
#include "Platform/PlatformVersionBlock.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

using PlatformVersionBlock::Info;

namespace {

Info makeInfo(quint16 a, quint16 b, quint16 c, quint16 d, const QString &text)
{
    Info info;
    const quint16 numbers[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        info.product[i] = numbers[i];
        // File numbers are one above the product numbers, so a mix-up of the two shows. 65535
        // wraps to 0, and the cast in findsBlock() wraps the same way.
        info.file[i] = quint16(numbers[i] + 1);
    }
    info.language = 0x0804;
    info.codePage = 0x04b0;
    info.fileVersion = text;
    return info;
}

QByteArray junk(int size)
{
    QByteArray out(size, '\0');
    // Each byte is 7 above the one before, modulo 256. The marker starts with Z and E, which do
    // not differ so, hence filler can never contain it.
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + 3) & 0xFF);
    return out;
}

QString versionText(const Info &info)
{
    return QStringLiteral("%1.%2.%3.%4").arg(info.product[0]).arg(info.product[1]).arg(info.product[2]).arg(info.product[3]);
}

} // namespace

class TestVersionBlock : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void findsBlock_data();
    void findsBlock();
    void builtBinaryCarriesItsBlock();
    void readerBinaryHoldsNoStrayMarker();
};

void TestVersionBlock::layout()
{
    const QByteArray block = PlatformVersionBlock::encode(makeInfo(1, 2, 3, 4, "1.2.3.4"));
    QCOMPARE(block.size(), 72);
    QCOMPARE(block.left(16), QByteArray("ZELK-VERSION-BLK"));
    // Little-endian fields at their natural offsets.
    QCOMPARE(quint8(block[16]), quint8(1));
    // Product numbers take bytes 16 to 23, two bytes each, so the fourth starts at 22 and the
    // first file number at 24.
    QCOMPARE(quint8(block[22]), quint8(4));
    QCOMPARE(quint8(block[24]), quint8(2));
    QCOMPARE(quint8(block[32]), quint8(0x04));
    QCOMPARE(quint8(block[33]), quint8(0x08));
    QCOMPARE(block.mid(36, 8), QByteArray("1.2.3.4\0", 8));
    // The sum is 1020324, or 0x000F91A4; the XOR gives 0x5A4ADDEF, so byte 68 is 0xEF and byte 71
    // is 0x5A.
    const quint32 check = (1u * 1000003u + 2u * 10007u + 3u * 101u + 4u) ^ 0x5A454C4Bu;
    QCOMPARE(quint8(block[68]), quint8(check & 0xFF));
    QCOMPARE(quint8(block[71]), quint8(check >> 24));
}

void TestVersionBlock::findsBlock_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected"); // empty: no block

    const QByteArray good = PlatformVersionBlock::encode(makeInfo(3, 1, 4, 1592, "3.1.4.1592"));
    const QByteArray other = PlatformVersionBlock::encode(makeInfo(65535, 0, 65535, 7, "65535.0.65535.7"));
    QByteArray badCheck = good;
    // Byte 70 lies inside the checksum at 68 to 71.
    badCheck[70] = char(badCheck[70] ^ 0x40);
    QByteArray badNumber = good;
    // Byte 18 is the low half of the second product number, so 3.1 becomes 3.2 while the checksum
    // stays as it was.
    badNumber[18] = char(badNumber[18] + 1);

    QTest::newRow("at the start") << good + junk(100) << "3.1.4.1592";
    // With reads of 65536 bytes, 30 bytes of the block end one read and the other 42 begin the
    // next.
    QTest::newRow("split between two reads") << junk(65536 - 30) + good + junk(500) << "3.1.4.1592";
    QTest::newRow("marker split between two reads") << junk(65536 - 8) + good << "3.1.4.1592";
    QTest::newRow("last bytes of a large file") << junk(3 * 65536 + 11) + good << "3.1.4.1592";
    QTest::newRow("largest numbers") << junk(10) + other << "65535.0.65535.7";
    QTest::newRow("truncated at the end") << junk(1000) + good.left(71) << "";
    QTest::newRow("marker only") << junk(1000) + good.left(16) << "";
    QTest::newRow("wrong checksum") << junk(1000) + badCheck + junk(10) << "";
    QTest::newRow("number changed after the checksum") << badNumber << "";
    QTest::newRow("bad block, then a good one") << badCheck + junk(70000) + other << "65535.0.65535.7";
    // The good block starts 20 bytes after the false marker. A search that skipped a whole 72
    // bytes after a bad block would miss it.
    QTest::newRow("marker inside a bad block") << good.left(20) + other << "65535.0.65535.7";
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("no block") << junk(200000) << "";
}

void TestVersionBlock::findsBlock()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    ZelkTestEnvironment env;
    const QString path = env.writeFile("sample.bin", content);
    Info info;
    QCOMPARE(PlatformVersionBlock::read(path, &info), !expected.isEmpty());
    if (expected.isEmpty())
        return;
    QCOMPARE(versionText(info), expected);
    QCOMPARE(info.fileVersion, expected);
    QCOMPARE(info.file[0], quint16(info.product[0] + 1));
    QCOMPARE(info.language, quint16(0x0804));
    QCOMPARE(info.codePage, quint16(0x04b0));
}

void TestVersionBlock::builtBinaryCarriesItsBlock()
{
    Info info;
    QVERIFY(PlatformVersionBlock::read(QStringLiteral(VERSION_SAMPLE), &info));
    QCOMPARE(versionText(info), QStringLiteral(EXPECTED_VERSION));
    QCOMPARE(info.fileVersion, QStringLiteral(EXPECTED_VERSION));
    QCOMPARE(info.language, quint16(0x0804));
    QVERIFY(!PlatformVersionBlock::read(QStringLiteral(VERSION_SAMPLE) + ".missing", &info));
}

void TestVersionBlock::readerBinaryHoldsNoStrayMarker()
{
    // This test binary links the reader but embeds no block.
    QVERIFY(!PlatformVersionBlock::read(QCoreApplication::applicationFilePath(), nullptr));
}

ZELK_TEST_MAIN(TestVersionBlock)
#include "tst_versionblock.moc"
