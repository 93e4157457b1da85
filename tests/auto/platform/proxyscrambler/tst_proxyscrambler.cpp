/*
 * Scrambles passwords with a key into a 100-byte text and checks that the same key brings them
 * back. One test builds the stored form by hand, so the layout is pinned apart from the round
 * trip. Others use sizes that do not fit or altered text, and expect a refusal that leaves the
 * output alone. The last test changes the key through the registry store.
 */
#include "Platform/core/PlatformProxyScrambler.h"
#include "Platform/core/PlatformRegistryStore.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>


class TestProxyScrambler : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void knownStoredForm();
    void refusesWhatDoesNotFit_data();
    void refusesWhatDoesNotFit();
    void tamperedTextFails_data();
    void tamperedTextFails();
    void twoScramblesDiffer();
    void keySetting();
};

// GBK bytes of "密码" (a password typed in Chinese).
static const std::string ChinesePassword("\xC3\xDC\xC2\xEB", 4);

void TestProxyScrambler::roundTrip_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("ascii") << QByteArray("p@ss word!") << QByteArray("HolmPasteKiv9");
    QTest::newRow("empty") << QByteArray() << QByteArray("HolmPasteKiv9");
    QTest::newRow("gbk") << QByteArray::fromStdString(ChinesePassword) << QByteArray("HolmPasteKiv9");
    // 45 bytes become 45 / 3 * 4 = 60 Base64 characters, which fill the text part (bytes 0 to 59)
    // exactly.
    QTest::newRow("longest 45 bytes") << QByteArray(45, 'x') << QByteArray("HolmPasteKiv9");
    QTest::newRow("one-byte key") << QByteArray("secret") << QByteArray("k");
    // The key copy starts at byte 62, so 38 key bytes end at byte 99, the last one stored.
    QTest::newRow("longest key") << QByteArray("secret") << QByteArray(38, 'K');
    // A GBK key: lead byte raised, trail byte kept.
    QTest::newRow("gbk key") << QByteArray("secret") << QByteArray("\xC3\xDC" "ab");
}

void TestProxyScrambler::roundTrip()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, key);
    std::string stored;
    QVERIFY(PlatformProxyScrambler::scramble(password.toStdString(), key.toStdString(), &stored));
    QCOMPARE(int(stored.size()), 100);
    // The preset makes the empty row count: a call that returned true without writing would leave
    // this text behind.
    std::string back = "unchanged";
    QVERIFY(PlatformProxyScrambler::unscramble(stored, key.toStdString(), &back));
    QCOMPARE(QByteArray::fromStdString(back), password);
}

void TestProxyScrambler::knownStoredForm()
{
    // Built by hand from the stored layout: Base64 "YWJj" of "abc", each
    // character +1, +1 more where bit (i mod 8) of key[i mod 13] is set.
    const std::string key = "HolmPasteKiv9";
    const std::string b64 = "YWJj";
    std::string stored(100, 'q');
    for (size_t i = 0; i < b64.size(); ++i) {
        const unsigned char k = static_cast<unsigned char>(key[i % key.size()]);
        // For i = 0 the key byte 'H' is 0x48 with bit 0 clear, so 'Y' becomes 'Z'. For i = 1 'o'
        // is 0x6F with bit 1 set, so 'W' goes up by 2 to 'Y'. The four bytes come out as ZYLl.
        stored[i] = char(b64[i] + 1 + ((k >> (i % 8)) & 1));
    }
    // Both marks count from 'A': 4 Base64 characters give 'E' and 13 key bytes give 'N'.
    stored[60] = char('A' + 4);
    stored[61] = char('A' + 13);
    for (size_t j = 0; j < key.size(); ++j)
        stored[62 + j] = char(key[j] + 1);
    std::string clear;
    QVERIFY(PlatformProxyScrambler::unscramble(stored, key, &clear));
    QCOMPARE(clear, std::string("abc"));

    // And scramble writes exactly that text part and those marks.
    std::string ours;
    QVERIFY(PlatformProxyScrambler::scramble("abc", key, &ours));
    QCOMPARE(ours.substr(0, 4), stored.substr(0, 4));
    QCOMPARE(ours.substr(60, 2 + key.size()), stored.substr(60, 2 + key.size()));
    for (size_t i = 4; i < 60; ++i)
        QVERIFY2(ours[i] >= 'a' && ours[i] <= 'y', "filler is a to y");
}

void TestProxyScrambler::refusesWhatDoesNotFit_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("key");
    // 46 bytes need 16 groups of 4, or 64 Base64 characters, 4 more than the text part holds.
    QTest::newRow("46 bytes: Base64 over 60") << QByteArray(46, 'x') << QByteArray("HolmPasteKiv9");
    QTest::newRow("empty key") << QByteArray("secret") << QByteArray();
    QTest::newRow("39-byte key") << QByteArray("secret") << QByteArray(39, 'K');
}

void TestProxyScrambler::refusesWhatDoesNotFit()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, key);
    std::string stored = "untouched";
    QVERIFY(!PlatformProxyScrambler::scramble(password.toStdString(), key.toStdString(), &stored));
    QCOMPARE(stored, std::string("untouched"));
}

void TestProxyScrambler::tamperedTextFails_data()
{
    QTest::addColumn<int>("position"); // -1: cut to 99 bytes, -2: other key
    QTest::addColumn<char>("value");
    QTest::newRow("99 bytes") << -1 << 'x';
    QTest::newRow("length mark beyond 60") << 60 << char('A' + 61);
    QTest::newRow("length mark negative") << 60 << char('A' - 1);
    QTest::newRow("key length mark") << 61 << char('A' + 12);
    QTest::newRow("key copy") << 62 << 'H';
    QTest::newRow("last key byte") << 74 << 'a';
    // This key has the same length, so the length mark agrees and only the last byte of the key
    // copy gives it away.
    QTest::newRow("other key") << -2 << 'x';
}

void TestProxyScrambler::tamperedTextFails()
{
    QFETCH(int, position);
    QFETCH(char, value);
    std::string stored;
    QVERIFY(PlatformProxyScrambler::scramble("secret", "HolmPasteKiv9", &stored));
    std::string key = "HolmPasteKiv9";
    if (position == -1)
        stored.resize(99);
    else if (position == -2)
        key = "HolmPasteKiv8";
    else
        stored[size_t(position)] = value;
    std::string clear = "untouched";
    QVERIFY(!PlatformProxyScrambler::unscramble(stored, key, &clear));
    QCOMPARE(clear, std::string("untouched"));
}

// The text part, the marks and the key copy follow from the password and key, so the two results
// can differ only in the filler bytes.
void TestProxyScrambler::twoScramblesDiffer()
{
    std::string a;
    std::string b;
    QVERIFY(PlatformProxyScrambler::scramble("secret", "HolmPasteKiv9", &a));
    QVERIFY(PlatformProxyScrambler::scramble("secret", "HolmPasteKiv9", &b));
    QVERIFY(a != b);
}

// The key is looked up again at each call: it follows both writes to the setting with no reset in
// between. The first check needs a registry without that setting.
void TestProxyScrambler::keySetting()
{
    QCOMPARE(PlatformProxyScrambler::key(), std::string("HolmPasteKiv9"));
    QVERIFY(PlatformRegistryStore::writeString(PlatformProxyScrambler::KeySettingPath, PlatformProxyScrambler::KeySettingName, "OtherKey"));
    QCOMPARE(PlatformProxyScrambler::key(), std::string("OtherKey"));
    QVERIFY(PlatformRegistryStore::writeString(PlatformProxyScrambler::KeySettingPath, PlatformProxyScrambler::KeySettingName, ""));
    QCOMPARE(PlatformProxyScrambler::key(), std::string("HolmPasteKiv9"));
}

ZELK_TEST_MAIN(TestProxyScrambler)
#include "tst_proxyscrambler.moc"
