/*
 * Checks a byte buffer whose copies share storage until one of them is changed: integers in either
 * byte order, growth, and edits at a position. Most tests build a buffer with make(), apply one
 * operation, compare the content through bytes() and ask terminated() for the 0 behind the data.
 * Where sharing matters, a copy taken before the edit must keep the old content. Byte orders are
 * given as 1 for big-endian, 2 for little-endian and 0 for the machine's own. Inserts and replaces
 * with a bad position or count leave the buffer as it was.
 */
#include "FileTrans/ProtoClass/ZelkByteArray.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

namespace {

// Copies by length and not up to the first 0, so zero bytes inside the data take part in the
// comparison.
QByteArray bytes(const ZelkByteArray &b)
{
    return QByteArray(b.data(), b.length());
}

// Sets the write and the read order alike, so integers appended to the buffer read back as the
// same values.
ZelkByteArray make(const QByteArray &content, int order = ZelkByteArray::BigEndian)
{
    ZelkByteArray b;
    b.setByteOrder(order, order);
    b.append(content.constData(), content.size());
    return b;
}

// The byte after the data is 0 after every operation.
bool terminated(const ZelkByteArray &b)
{
    // Looks one byte past length(), which must exist even when the length equals the capacity, as
    // at the end of reserveAllocatesOnce().
    return b.data() && b.data()[b.length()] == 0;
}

} // namespace

class TestZelkByteArray : public QObject
{
    Q_OBJECT

private slots:
    void newBufferIsEmptyCString();
    void appendIntegers_data();
    void appendIntegers();
    void readIntegers_data();
    void readIntegers();
    void growthStepsAndZeroedTail();
    void resize_data();
    void resize();
    void insert_data();
    void insert();
    void replace_data();
    void replace();
    void mid_data();
    void mid();
    void writesDoNotReachCopies_data();
    void writesDoNotReachCopies();
    void insertFromOwnStorage();
    void clearKeepsOrdersAndSwapExchangesAll();
    void reserveAllocatesOnce();
    void refusesLengthsBeyondTheBound();
    void reverseBytes_data();
    void reverseBytes();
};

void TestZelkByteArray::newBufferIsEmptyCString()
{
    ZelkByteArray b;
    QCOMPARE(b.length(), 0);
    QCOMPARE(b.capacity(), 0);
    QCOMPARE(QByteArray(b.data()), QByteArray());
    // A new buffer writes and reads big-endian until setByteOrder() says otherwise.
    QCOMPARE(b.writeOrder(), 1);
    QCOMPARE(b.readOrder(), 1);
    QVERIFY(b.isDetached());
    // hostByteOrder() uses the same codes, but names the real order and never 0.
    QCOMPARE(hostByteOrder(), Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 2 : 1);
}

void TestZelkByteArray::appendIntegers_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QByteArray>("expected");
    const bool little = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    // 14 as four bytes and 12 as two: 00 00 00 0e, then 00 0c. Little-endian turns each number
    // round by itself, not the six bytes as a whole.
    const QByteArray big = QByteArray::fromHex("0000000e000c");
    const QByteArray native = little ? QByteArray::fromHex("0e0000000c00") : big;
    QTest::newRow("big-endian") << 1 << big;
    QTest::newRow("little-endian") << 2 << QByteArray::fromHex("0e0000000c00");
    QTest::newRow("machine order") << 0 << native;
}

void TestZelkByteArray::appendIntegers()
{
    QFETCH(int, order);
    QFETCH(QByteArray, expected);
    ZelkByteArray b;
    b.setByteOrder(order, order);
    b.appendUInt32(14).appendUInt16(12);
    QCOMPARE(bytes(b), expected);
    QVERIFY(terminated(b));
    QCOMPARE(b.readUInt32(0), 14u);
    // The 16-bit number starts at 4, right behind the four bytes of the first one.
    QCOMPARE(b.readUInt16(4), quint16(12));
}

// A read that does not fit gives 0, the same as a stored 0, so a caller who must tell them apart
// has to compare the position with length() first.
void TestZelkByteArray::readIntegers_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("pos");
    QTest::addColumn<uint>("u32");
    QTest::addColumn<uint>("u16");
    QTest::newRow("length field") << QByteArray::fromHex("0000000e") << 1 << 0 << 14u << 0u;
    // From position 1 the four bytes 01 02 03 04 give 0x01020304, and the first two of them give
    // 0x0102.
    QTest::newRow("at an offset") << QByteArray::fromHex("ff0102030405") << 1 << 1 << 0x01020304u << 0x0102u;
    QTest::newRow("little-endian") << QByteArray::fromHex("0102030405") << 2 << 0 << 0x04030201u << 0x0201u;
    QTest::newRow("high bit kept") << QByteArray::fromHex("fffffffe") << 1 << 0 << 0xfffffffeu << 0xffffu;
    // Two bytes are left at position 2: enough for 01 02 as 0x0102, too few for 32 bits.
    QTest::newRow("u16 fits, u32 does not") << QByteArray::fromHex("00000102") << 1 << 2 << 0u << 0x0102u;
    // Position 1 lies inside the data, but the single byte left there is too short for either
    // read.
    QTest::newRow("past the end") << QByteArray::fromHex("0102") << 1 << 1 << 0u << 0u;
    QTest::newRow("negative position") << QByteArray::fromHex("01020304") << 1 << -1 << 0u << 0u;
    QTest::newRow("empty") << QByteArray() << 1 << 0 << 0u << 0u;
}

void TestZelkByteArray::readIntegers()
{
    QFETCH(QByteArray, content);
    QFETCH(int, order);
    QFETCH(int, pos);
    QFETCH(uint, u32);
    QFETCH(uint, u16);
    const ZelkByteArray b = make(content, order);
    QCOMPARE(b.readUInt32(pos), quint32(u32));
    QCOMPARE(uint(b.readUInt16(pos)), u16);
}

void TestZelkByteArray::growthStepsAndZeroedTail()
{
    ZelkByteArray b;
    b.append("abcd", 4);
    // New storage gets the needed length plus 128: 4 + 128 = 132. The two bytes appended next
    // still fit, so the capacity stays.
    QCOMPARE(b.capacity(), 132);
    b.append("ef", 2);
    QCOMPARE(b.capacity(), 132);
    const QByteArray block(127, 'x');
    // 6 + 127 = 133 is one more than the 132 available, so new storage of 133 + 128 = 261 is made.
    b.append(block.constData(), block.size()); // 133 bytes: one more step
    QCOMPARE(b.length(), 133);
    QCOMPARE(b.capacity(), 261);
    // Everything beyond the data is 0 after growing.
    b.resize(2);
    b.resize(200);
    QCOMPARE(bytes(b).left(2), QByteArray("ab"));
    QVERIFY(terminated(b));
    ZelkByteArray grown;
    grown.append("xy", 2);
    // 500 is far beyond the 130 of the first append, so the zeros must also be there in newly made
    // storage.
    grown.resize(500);
    QCOMPARE(bytes(grown), QByteArray("xy") + QByteArray(498, '\0'));
    QVERIFY(terminated(grown));
}

// A negative length counts as 0. Bytes gained by growing are 0, whether they lie within the
// capacity (131 for three bytes) or need new storage.
void TestZelkByteArray::resize_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("to zero") << QByteArray("abc") << 0 << QByteArray();
    QTest::newRow("negative") << QByteArray("abc") << -5 << QByteArray();
    QTest::newRow("shrink") << QByteArray("abcdef") << 2 << QByteArray("ab");
    QTest::newRow("same") << QByteArray("abc") << 3 << QByteArray("abc");
    QTest::newRow("grow within capacity") << QByteArray("abc") << 5 << QByteArray("abc\0\0", 5);
    QTest::newRow("grow beyond capacity") << QByteArray("abc") << 300 << QByteArray("abc") + QByteArray(297, '\0');
}

void TestZelkByteArray::resize()
{
    QFETCH(QByteArray, content);
    QFETCH(int, n);
    QFETCH(QByteArray, expected);
    ZelkByteArray b = make(content);
    // With this copy alive, even shrinking must separate the two first. Writing the closing 0 at
    // index 2 of shared storage would damage the copy's "abcdef".
    const ZelkByteArray shared = b;
    QVERIFY(b.resize(n));
    QCOMPARE(bytes(b), expected);
    QVERIFY(terminated(b));
    QCOMPARE(bytes(shared), content);
    QVERIFY(terminated(shared));
}

void TestZelkByteArray::insert_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("n");
    // Needs a column of its own, because an empty QByteArray still returns a pointer that is not
    // null.
    QTest::addColumn<bool>("nullSource");
    QTest::addColumn<QByteArray>("expected");
    // Positions from 0 up to and including the length are valid, so 3 appends to "abc" while 4
    // does nothing.
    QTest::newRow("at the end appends") << QByteArray("abc") << 3 << QByteArray("XY") << 2 << false << QByteArray("abcXY");
    QTest::newRow("at the start") << QByteArray("abc") << 0 << QByteArray("XY") << 2 << false << QByteArray("XYabc");
    QTest::newRow("in the middle") << QByteArray("abc") << 1 << QByteArray("XY") << 2 << false << QByteArray("aXYbc");
    QTest::newRow("part of the source") << QByteArray("abc") << 1 << QByteArray("XYZ") << 1 << false << QByteArray("aXbc");
    QTest::newRow("into an empty buffer") << QByteArray() << 0 << QByteArray("XY") << 2 << false << QByteArray("XY");
    QTest::newRow("past the end does nothing") << QByteArray("abc") << 4 << QByteArray("XY") << 2 << false << QByteArray("abc");
    QTest::newRow("negative position does nothing") << QByteArray("abc") << -1 << QByteArray("XY") << 2 << false << QByteArray("abc");
    QTest::newRow("zero bytes do nothing") << QByteArray("abc") << 1 << QByteArray("XY") << 0 << false << QByteArray("abc");
    QTest::newRow("negative count does nothing") << QByteArray("abc") << 1 << QByteArray("XY") << -2 << false << QByteArray("abc");
    QTest::newRow("null source does nothing") << QByteArray("abc") << 1 << QByteArray() << 2 << true << QByteArray("abc");
}

void TestZelkByteArray::insert()
{
    QFETCH(QByteArray, content);
    QFETCH(int, pos);
    QFETCH(QByteArray, source);
    QFETCH(int, n);
    QFETCH(bool, nullSource);
    QFETCH(QByteArray, expected);
    ZelkByteArray b = make(content);
    b.insert(pos, nullSource ? nullptr : source.constData(), n);
    QCOMPARE(bytes(b), expected);
    QVERIFY(terminated(b));
    // At the end of the data insert and append must agree, so these rows are run through append as
    // well.
    if (pos == content.size() && !nullSource) {
        ZelkByteArray a = make(content);
        a.append(source.constData(), n);
        QCOMPARE(bytes(a), expected);
    }
}

// Replace overwrites from the position on and grows only when the source reaches past the end: two
// bytes at 2 in "abc" give a length of 4, while at 0 the length stays 3.
void TestZelkByteArray::replace_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty buffer grows") << QByteArray() << 0 << QByteArray("XY") << QByteArray("XY");
    QTest::newRow("overwrite keeps length") << QByteArray("abc") << 0 << QByteArray("XY") << QByteArray("XYc");
    QTest::newRow("across the end grows") << QByteArray("abc") << 2 << QByteArray("XY") << QByteArray("abXY");
    QTest::newRow("at the end appends") << QByteArray("abc") << 3 << QByteArray("XY") << QByteArray("abcXY");
    QTest::newRow("past the end does nothing") << QByteArray("abc") << 4 << QByteArray("XY") << QByteArray("abc");
    QTest::newRow("negative position does nothing") << QByteArray("abc") << -1 << QByteArray("XY") << QByteArray("abc");
    QTest::newRow("nothing to write") << QByteArray("abc") << 1 << QByteArray() << QByteArray("abc");
}

void TestZelkByteArray::replace()
{
    QFETCH(QByteArray, content);
    QFETCH(int, pos);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, expected);
    ZelkByteArray b = make(content);
    const ZelkByteArray shared = b;
    // An empty source is passed as a null pointer with length 0, which must change nothing.
    b.replace(pos, source.isEmpty() ? nullptr : source.constData(), source.size());
    QCOMPARE(bytes(b), expected);
    QVERIFY(terminated(b));
    QCOMPARE(bytes(shared), content);
}

// A count of -1 means up to the end, but other negative counts give an empty result. A count that
// is too large is cut: from 4 only two of the ten bytes exist.
void TestZelkByteArray::mid_data()
{
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("to the end") << 2 << -1 << QByteArray("cdef");
    QTest::newRow("two bytes") << 2 << 2 << QByteArray("cd");
    QTest::newRow("limited to what exists") << 4 << 10 << QByteArray("ef");
    QTest::newRow("whole") << 0 << -1 << QByteArray("abcdef");
    QTest::newRow("at the end") << 6 << -1 << QByteArray();
    QTest::newRow("past the end") << 7 << 2 << QByteArray();
    QTest::newRow("negative position") << -1 << 2 << QByteArray();
    QTest::newRow("negative count") << 1 << -4 << QByteArray();
}

void TestZelkByteArray::mid()
{
    QFETCH(int, pos);
    QFETCH(int, n);
    QFETCH(QByteArray, expected);
    ZelkByteArray b;
    // The write order comes first and the read order second. They differ here, so mixing them up
    // in the result would be noticed.
    b.setByteOrder(2, 0);
    b.append("abcdef", 6);
    const ZelkByteArray m = b.mid(pos, n);
    QCOMPARE(bytes(m), expected);
    QVERIFY(terminated(m));
    QCOMPARE(m.writeOrder(), 2);
    QCOMPARE(m.readOrder(), 0);
    // The result has storage of its own even when it covers the whole buffer.
    QVERIFY(m.data() != b.data());
}

// The number in each row selects the case in the switch of the test, so the two lists must be kept
// in step.
void TestZelkByteArray::writesDoNotReachCopies_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("insert") << 0 << QByteArray("Zabc");
    QTest::newRow("append") << 1 << QByteArray("abcZ");
    QTest::newRow("replace") << 2 << QByteArray("Zbc");
    QTest::newRow("shrink") << 3 << QByteArray("a");
    // The buffer made by make() is big-endian, so the 16-bit number 1 adds the bytes 00 01.
    QTest::newRow("append integer") << 4 << QByteArray("abc\0\x01", 5);
    QTest::newRow("clear") << 5 << QByteArray();
    QTest::newRow("empty") << 6 << QByteArray();
}

void TestZelkByteArray::writesDoNotReachCopies()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, expected);
    const ZelkByteArray original = make("abc");
    // The first pass makes the copy through the copy constructor, the second by assigning to an
    // existing buffer.
    for (int assign = 0; assign < 2; ++assign) {
        ZelkByteArray copy;
        if (assign)
            copy = original;
        else
            copy = ZelkByteArray(original);
        QVERIFY(!original.isDetached());
        // Both still point to the same storage. Asking the non-const copy for data() must not
        // separate them.
        QCOMPARE(copy.data(), original.data());
        switch (operation) {
        case 0: copy.insert(0, "Z", 1); break;
        case 1: copy.append("Z", 1); break;
        case 2: copy.replace(0, "Z", 1); break;
        case 3: copy.resize(1); break;
        case 4: copy.appendUInt16(1); break;
        case 5: copy.clear(); break;
        case 6: copy.resize(0); break;
        }
        QCOMPARE(bytes(copy), expected);
        QCOMPARE(bytes(original), QByteArray("abc"));
        QCOMPARE(original.length(), 3);
        QVERIFY(terminated(original));
        // Every operation has to leave the copy as sole owner of its storage, also those that
        // empty it.
        QVERIFY(copy.isDetached());
    }
    // Neither copy holds on to the storage any more, so the original is its only owner again.
    QVERIFY(original.isDetached());
}

void TestZelkByteArray::insertFromOwnStorage()
{
    // The source lies in the storage that the insert replaces.
    ZelkByteArray b = make("abcdef");
    // The source pointer leads into the buffer itself, so its bytes must be read before they are
    // moved or their storage is released.
    b.append(b.data(), b.length());
    QCOMPARE(bytes(b), QByteArray("abcdefabcdef"));
    // Inserting at 0 shifts the very bytes that the source pointer refers to.
    b.insert(0, b.data() + 6, 6);
    QCOMPARE(bytes(b), QByteArray("abcdefabcdefabcdef"));
    ZelkByteArray big = make(QByteArray(120, 'q'));
    big.append(big.data(), big.length()); // forces a new storage
    QCOMPARE(bytes(big), QByteArray(240, 'q'));
    // The source is the buffer's own start, and 100 bytes written at 200 end at 300, past the
    // current length of 240. The buffer grows while it is also being read.
    big.replace(200, big.data(), 100);
    QCOMPARE(bytes(big), QByteArray(300, 'q'));
}

void TestZelkByteArray::clearKeepsOrdersAndSwapExchangesAll()
{
    ZelkByteArray b;
    b.setByteOrder(1, 1);
    b.append("abc", 3);
    b.resize(0);
    b.clear();
    QCOMPARE(b.length(), 0);
    // Clearing gives up the storage, so the capacity falls to 0 as in a new buffer, yet data()
    // must still lead to a 0 byte.
    QCOMPARE(b.capacity(), 0);
    QCOMPARE(b.writeOrder(), 1);
    QCOMPARE(b.readOrder(), 1);
    QVERIFY(terminated(b));

    ZelkByteArray x;
    x.setByteOrder(2, 0);
    x.append("xyz", 3);
    ZelkByteArray y = make("ab", 1);
    x.swap(y);
    QCOMPARE(bytes(x), QByteArray("ab"));
    QCOMPARE(x.writeOrder(), 1);
    QCOMPARE(bytes(y), QByteArray("xyz"));
    QCOMPARE(y.writeOrder(), 2);
    QCOMPARE(y.readOrder(), 0);
    // The capacity travels with the content: the three bytes "xyz" had been given 3 + 128 = 131.
    QCOMPARE(y.capacity(), 131);
}

void TestZelkByteArray::reserveAllocatesOnce()
{
    const int frame = 1 << 20;
    ZelkByteArray b;
    b.append("hdr", 3);
    QVERIFY(b.reserve(frame));
    // A reserve is exact and does not get the 128 bytes that an append adds.
    QCOMPARE(b.capacity(), frame);
    QCOMPARE(bytes(b), QByteArray("hdr"));
    const char *storage = b.data();
    const QByteArray chunk(64 * 1024, 'd');
    // With the 3 header bytes, 15 chunks of 65536 fit and give 983043; a sixteenth would pass
    // 1048576.
    while (b.length() + chunk.size() <= frame)
        b.append(chunk.constData(), chunk.size());
    // Fills the remaining 65533 bytes, so that the length ends exactly at the capacity.
    b.append(chunk.constData(), frame - b.length());
    QCOMPARE(b.length(), frame);
    // An unchanged address shows that none of the appends made new storage. The closing 0 then
    // lies just behind the reserved bytes.
    QCOMPARE(b.data(), storage);
    QVERIFY(terminated(b));
}

void TestZelkByteArray::refusesLengthsBeyondTheBound()
{
    ZelkByteArray b = make("abc");
    // A refused resize or reserve returns false and must leave content and length as they were.
    QVERIFY(!b.resize(ZelkByteArray::MaxLength + 1));
    QVERIFY(!b.resize(INT_MAX));
    QVERIFY(!b.reserve(INT_MAX));
    QCOMPARE(bytes(b), QByteArray("abc"));
    // An insert whose sum would overflow does nothing.
    b.insert(3, "x", INT_MAX);
    // 2 + (INT_MAX - 1) is one more than an int can hold, so the bound must be checked without
    // forming that sum. The source has only a few bytes, so the refusal must also come before
    // anything is read from it.
    b.replace(2, "x", INT_MAX - 1);
    QCOMPARE(bytes(b), QByteArray("abc"));
}

void TestZelkByteArray::reverseBytes_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("even") << QByteArray("abcd") << QByteArray("dcba");
    QTest::newRow("odd keeps the middle") << QByteArray("abcde") << QByteArray("edcba");
    QTest::newRow("one") << QByteArray("a") << QByteArray("a");
    QTest::newRow("none") << QByteArray() << QByteArray();
}

void TestZelkByteArray::reverseBytes()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QByteArray b = in;
    // Works in place. data() gives b its own bytes first, so the row's input is not changed, and a
    // size of 0 is allowed.
    ZelkByteArray::reverseBytes(b.data(), b.size());
    QCOMPARE(b, out);
}

ZELK_TEST_MAIN(TestZelkByteArray)
#include "tst_zelkbytearray.moc"
