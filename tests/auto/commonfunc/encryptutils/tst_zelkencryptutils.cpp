/*
 * Checks ZelkEncryptUtils from the outside: output length, fixed cipher texts, truncation,
 * in-place use, refusal of damaged input, and the key and vector read from the settings. Round
 * trips go through the encrypt and decrypt helpers, which oversize the buffer and then cut it to
 * the returned length. The key pair is state held by the cipher for the whole process and
 * refreshed by reloadKey(), so cleanup() puts the default pair back after every row.
 */
#include "Cipher/ZelkEncryptUtils.h"
#include "ZelkTestEnvironment.h"

#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

#include <QtTest>

#include <exception>

namespace {

const unsigned char *in(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// data() detaches a shared array first, so writing through the pointer cannot reach a copy made
// earlier.
unsigned char *out(QByteArray &b)
{
    return reinterpret_cast<unsigned char *>(b.data());
}

// Padding adds 1 to 16 bytes, so 16 spare bytes are enough for every length: 15 bytes give 16, and
// 16 bytes give 32.
QByteArray encrypt(const QByteArray &plain)
{
    QByteArray cipher(plain.size() + 16, '\0');
    const quint64 n = ZelkEncryptUtils::Encrypt(in(plain), unsigned(plain.size()), out(cipher),
                                                unsigned(cipher.size()));
    cipher.resize(int(n));
    return cipher;
}

QByteArray decrypt(const QByteArray &cipher)
{
    QByteArray plain(cipher.size() + 16, '\0');
    const quint64 n = ZelkEncryptUtils::Decrypt(in(cipher), unsigned(cipher.size()), out(plain),
                                                unsigned(plain.size()));
    plain.resize(int(n));
    return plain;
}

QByteArray pattern(int n)
{
    QByteArray b(n, '\0');
    // The step 7 is odd, so the values repeat only after 256 bytes and neighbouring 16-byte blocks
    // differ; a block put in the wrong place shows up in a comparison.
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + 3);
    return b;
}

} // namespace

class TestZelkEncryptUtils : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each data row, even when a check has left the test early. The stored
    // values go first, because reloadKey() takes what is set at that moment.
    void cleanup()
    {
        PlatformRegistry::removeKey(ZelkFrameCipherSettings::KeyPath);
        ZelkEncryptUtils::reloadKey();
    }
    void cipherLength_data();
    void cipherLength();
    void knownAnswers_data();
    void knownAnswers();
    void shortOutputIsCutNotOverrun_data();
    void shortOutputIsCutNotOverrun();
    void inPlace_data();
    void inPlace();
    void badCipherTextThrows_data();
    void badCipherTextThrows();
    void keyFromSettings_data();
    void keyFromSettings();
};

void TestZelkEncryptUtils::cipherLength_data()
{
    QTest::addColumn<int>("plain");
    QTest::addColumn<int>("cipher");
    // The length is (plain / 16 + 1) * 16. A multiple of 16 gains a whole block of padding, so 16
    // gives 32, and 1000 gives 63 * 16 = 1008.
    QTest::newRow("0") << 0 << 16;
    QTest::newRow("1") << 1 << 16;
    QTest::newRow("15") << 15 << 16;
    QTest::newRow("16") << 16 << 32;
    QTest::newRow("17") << 17 << 32;
    QTest::newRow("31") << 31 << 32;
    QTest::newRow("32") << 32 << 48;
    QTest::newRow("1000") << 1000 << 1008;
    QTest::newRow("1 MiB") << 1048576 << 1048592;
}

void TestZelkEncryptUtils::cipherLength()
{
    QFETCH(int, plain);
    QFETCH(int, cipher);
    const QByteArray p = pattern(plain);
    const QByteArray c = encrypt(p);
    QCOMPARE(c.size(), cipher);
    QVERIFY(c.left(16) != p.left(16));
    QCOMPARE(decrypt(c), p);
}

void TestZelkEncryptUtils::knownAnswers_data()
{
    // Default key and vector; the message server must produce the same.
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("e8fe3c22e7a67cfcf9f6c0c6f92e7bdb");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray::fromHex("a402b000f8b447eece2100985a241159");
    QTest::newRow("one block") << QByteArray("0123456789abcdef")
                               << QByteArray::fromHex("6920bd571e50ad5489577d00bffa64ce"
                                                      "4b25fe2ebc5f89b94589a0b1d2c82309");
}

void TestZelkEncryptUtils::knownAnswers()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    QCOMPARE(encrypt(plain).toHex(), cipher.toHex());
    QCOMPARE(decrypt(cipher), plain);
}

void TestZelkEncryptUtils::shortOutputIsCutNotOverrun_data()
{
    QTest::addColumn<bool>("decrypting");
    // The length of the plain text in both directions; when decrypting, the input is its cipher
    // text, 48 bytes for 40.
    QTest::addColumn<int>("inLength");
    QTest::addColumn<int>("capacity");
    // The full length the output needs, not the count written: 20 bytes into 8 still return 32, so
    // a result above the capacity tells the caller that the output was cut.
    QTest::addColumn<int>("result");
    QTest::newRow("20 bytes into 8") << false << 20 << 8 << 32;
    QTest::newRow("16 bytes into 16") << false << 16 << 16 << 32;
    QTest::newRow("into nothing") << false << 5 << 0 << 16;
    QTest::newRow("plain of 40 into 8") << true << 40 << 8 << 40;
    QTest::newRow("plain of 16 into 15") << true << 16 << 15 << 16;
}

void TestZelkEncryptUtils::shortOutputIsCutNotOverrun()
{
    QFETCH(bool, decrypting);
    QFETCH(int, inLength);
    QFETCH(int, capacity);
    QFETCH(int, result);
    const QByteArray plain = pattern(inLength);
    const QByteArray full = decrypting ? plain : encrypt(plain);
    const QByteArray input = decrypting ? encrypt(plain) : plain;

    const char guard = '\x5a';
    // The guard bytes after the stated capacity leave room to notice a whole block written too
    // far.
    QByteArray buffer(capacity + 16, guard);
    const quint64 n = decrypting
        ? ZelkEncryptUtils::Decrypt(in(input), unsigned(input.size()), out(buffer), unsigned(capacity))
        : ZelkEncryptUtils::Encrypt(in(input), unsigned(input.size()), out(buffer), unsigned(capacity));
    QCOMPARE(int(n), result);
    QCOMPARE(buffer.left(capacity), full.left(capacity));
    QCOMPARE(buffer.mid(capacity), QByteArray(16, guard));
}

void TestZelkEncryptUtils::inPlace_data()
{
    QTest::addColumn<int>("length");
    for (int n : {0, 1, 15, 16, 17, 200000})
        QTest::newRow(qPrintable(QString::number(n))) << n;
}

void TestZelkEncryptUtils::inPlace()
{
    // The frame codec enciphers and deciphers in the frame's own buffer;
    // the result must be the same as into a second buffer.
    QFETCH(int, length);
    const QByteArray plain = pattern(length);
    const QByteArray cipher = encrypt(plain);
    QByteArray buffer = plain;
    // The resize also detaches the buffer from plain, which must stay intact for the last
    // comparison.
    buffer.resize(length + 16);
    const quint64 c = ZelkEncryptUtils::Encrypt(out(buffer), unsigned(length), out(buffer), unsigned(buffer.size()));
    QCOMPARE(int(c), cipher.size());
    QCOMPARE(buffer.left(int(c)), cipher);
    // The input length must be c, not the buffer size: a length of 17 gives a 33-byte buffer of
    // which 32 bytes are cipher text, and 33 is not whole blocks.
    const quint64 l = ZelkEncryptUtils::Decrypt(out(buffer), unsigned(c), out(buffer), unsigned(c));
    QCOMPARE(int(l), length);
    QCOMPARE(buffer.left(length), plain);
}

void TestZelkEncryptUtils::badCipherTextThrows_data()
{
    QTest::addColumn<QByteArray>("cipher");
    // In cipher block chaining, a bit flipped in one cipher block flips the same bit in the next
    // plain block. Byte 15 therefore steers the last padding byte: 0x10 ^ 0x10 ^ 0x11 = 0x11, or
    // 17, one more than a block holds.
    const QByteArray good = encrypt(QByteArray(16, 'z')); // second block is all padding (0x10)
    QByteArray zeroPad = good;
    zeroPad[15] = char(zeroPad[15] ^ 0x10); // last plain byte becomes 0
    QByteArray overlongPad = good;
    overlongPad[15] = char(overlongPad[15] ^ 0x10 ^ 0x11); // pad length 17
    QByteArray mixedPad = good;
    mixedPad[15] = char(mixedPad[15] ^ 0x10 ^ 0x02); // ends 10 10 ... 02
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("part of a block") << good.left(15);
    QTest::newRow("not whole blocks") << good.left(17);
    QTest::newRow("pad byte 0") << zeroPad;
    QTest::newRow("pad byte 17") << overlongPad;
    QTest::newRow("inconsistent padding") << mixedPad;
}

void TestZelkEncryptUtils::badCipherTextThrows()
{
    QFETCH(QByteArray, cipher);
    QByteArray plain(cipher.size() + 16, '\0');
    bool thrown = false;
    try {
        ZelkEncryptUtils::Decrypt(in(cipher), unsigned(cipher.size()), out(plain), unsigned(plain.size()));
    } catch (const std::exception &) {
        thrown = true;
    }
    QVERIFY(thrown);
}

void TestZelkEncryptUtils::keyFromSettings_data()
{
    QTest::addColumn<QString>("key");    // empty: not set
    QTest::addColumn<QString>("vector"); // empty: not set
    // What reloadKey() must return. A refused setting leaves the default pair in use, hence false
    // together with isDefault true in the last three rows.
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<bool>("isDefault");
    QTest::newRow("nothing set") << QString() << QString() << true << true;
    QTest::newRow("both set") << "00112233445566778899aabbccddeeff" << "FFEEDDCCBBAA99887766554433221100"
                              << true << false;
    QTest::newRow("only the vector") << QString() << "0f0e0d0c0b0a09080706050403020100" << true << false;
    QTest::newRow("key too short") << "00112233445566778899aabbccddee" << QString() << false << true;
    QTest::newRow("key not hexadecimal") << "00112233445566778899aabbccddeexx" << QString() << false << true;
    QTest::newRow("vector too long") << QString() << "00112233445566778899aabbccddeeff00" << false << true;
}

void TestZelkEncryptUtils::keyFromSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, vector);
    QFETCH(bool, wellFormed);
    QFETCH(bool, isDefault);
    const QByteArray sample("frame body");
    QVERIFY(ZelkEncryptUtils::reloadKey());
    const QByteArray withDefault = encrypt(sample);

    if (!key.isEmpty())
        QVERIFY(PlatformRegistry::setString(ZelkFrameCipherSettings::KeyPath, ZelkFrameCipherSettings::KeyValue, key));
    if (!vector.isEmpty())
        QVERIFY(PlatformRegistry::setString(ZelkFrameCipherSettings::KeyPath, ZelkFrameCipherSettings::IvValue, vector));
    // Each malformed row sets just one of the two, so an empty key means that the vector is at
    // fault.
    if (!wellFormed) {
        // Names the setting, never its value.
        const QString name = key.isEmpty() ? ZelkFrameCipherSettings::IvValue : ZelkFrameCipherSettings::KeyValue;
        // Must be announced before reloadKey() logs it; Qt Test also fails the row if the warning
        // does not come.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral(
            "ZelkEncryptUtils: the setting %1 is not 32 hexadecimal digits; the default is used").arg(name)));
    }
    QCOMPARE(ZelkEncryptUtils::reloadKey(), wellFormed);

    const QByteArray c = encrypt(sample);
    // The cipher adds nothing random, so equal text under an equal key and vector gives equal
    // bytes, and the comparison tells which pair is in use.
    QCOMPARE(c == withDefault, isDefault);
    QCOMPARE(decrypt(c), sample);
    if (!isDefault) {
        // The other end still on the default pair cannot read it.
        PlatformRegistry::removeKey(ZelkFrameCipherSettings::KeyPath);
        QVERIFY(ZelkEncryptUtils::reloadKey());
        bool readable = true;
        // The wrong pair may break the padding, which throws, or leave it valid by chance, which
        // returns other bytes; both count as unreadable.
        try {
            readable = decrypt(c) == sample;
        } catch (const std::exception &) {
            readable = false;
        }
        QVERIFY(!readable);
    }
}

ZELK_TEST_MAIN(TestZelkEncryptUtils)
#include "tst_zelkencryptutils.moc"
