/*
 * Checks scrambleText and unscrambleText against a fixed form of 100 characters: the text field at
 * 0 to 59, a length mark at 60, a key-length mark at 61, the raised key from 62 and filler in the
 * rest. Besides the round trip, storedForm builds that form by hand, so a mistake made alike in
 * both directions still shows. Text or keys that don't fit are refused with a warning, and stored
 * text that breaks a rule reads as empty. The last test takes the key from the registry setting.
 */
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "ZelkTestEnvironment.h"
#include "Common/system/ZelkTextScrambler.h"

#include <QtTest>

namespace {

// Thirteen characters long, so the key-length mark is 'A' + 13 = 'N' and the key copy covers
// positions 62 to 74.
const QString Key = QStringLiteral("HolmPasteKiv9");
// The key as it stands in every stored form: each character raised by 1.
const QString KeyCopy = QStringLiteral("IpmnQbtufLjw:");

// A stored form as another program writes it: raised Base64 text, filler,
// the length and key marks. Filler characters are free ("a" to "y").
QString storedForm(const QString &body, QChar lengthMark, QChar filler = QLatin1Char('k'))
{
    // The body may have at most 60 characters; the filler brings it to exactly that, so the marks
    // land at 60 and 61.
    QString s = body + QString(60 - body.size(), filler);
    s += lengthMark;
    s += QChar(QLatin1Char('A' + Key.size()));
    s += KeyCopy;
    // With the 13-character key 75 positions are taken by now, and 25 filler characters follow.
    s += QString(100 - s.size(), filler);
    return s;
}

// The letter 'z' is left out on purpose: a 'z' in a filler position marks the text as foreign, as
// foreignTextGivesEmpty checks.
bool isFiller(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('y');
}

} // namespace

class TestTextScrambler : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void readsTheFormOtherProgramsWrite();
    void twoScramblesDiffer();
    void foreignTextGivesEmpty_data();
    void foreignTextGivesEmpty();
    void badKeysAreRefused();
    void keyComesFromTheSetting();
};

// Base64 turns every 3 bytes begun into 4 characters, so the field of 60 holds at most 45 bytes in
// the local code page. Rows with fits = false must be refused whole.
void TestTextScrambler::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QString>("body"); // positions 0.. when known, else empty
    QTest::addColumn<int>("base64Length");

    // Base64 of "abc" is YWJj. It is stored as ZYLl, the first character raised by 1 and the other
    // three by 2.
    QTest::newRow("ascii") << QStringLiteral("abc") << true << QStringLiteral("ZYLl") << 4;
    // GBK makes 5 bytes of it (UTF-8 would make 7, and 12 Base64 characters).
    QTest::newRow("chinese in the local code page") << QStringLiteral("密码1") << true
                                                     << QStringLiteral("x;|E8|G>") << 8;
    // Empty text is valid and stored with length mark 'A'. Read back, it can't be told from a
    // refusal, which gives an empty string too.
    QTest::newRow("empty") << QString() << true << QString() << 0;
    QTest::newRow("longest ascii, 45 bytes") << QString(45, QLatin1Char('p')) << true << QString() << 60;
    QTest::newRow("ascii one byte too long") << QString(46, QLatin1Char('p')) << false << QString() << 0;
    // 22 characters of 2 bytes are 44 bytes, which pad to 60 Base64 characters. One more makes 46
    // bytes and needs 64.
    QTest::newRow("longest chinese, 44 bytes") << QString(22, QChar(0x5BC6)) << true << QString() << 60;
    QTest::newRow("chinese one character too long") << QString(23, QChar(0x5BC6)) << false << QString() << 0;
    // Characters the code page lacks are refused; replacing them would store a different text
    // without anyone noticing.
    QTest::newRow("emoji outside the local code page") << QStringLiteral("pass\U0001F600") << false << QString() << 0;
    QTest::newRow("thai outside the local code page") << QStringLiteral("\u0E01\u0E02") << false << QString() << 0;
    QTest::newRow("zero character") << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd") << false << QString() << 0;
    QTest::newRow("symbols and spaces") << QStringLiteral(" p@ss w:rd/+=\"'\\ ") << true << QString() << 24;
}

void TestTextScrambler::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QFETCH(QString, body);
    QFETCH(int, base64Length);

    // Starts as the opposite of the expected value, so the comparison below passes only if
    // scrambleText really sets it.
    bool ok = !fits;
    // Has to be announced before the call; the test also fails if the warning does not come.
    if (!fits)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not fit")));
    const QString stored = scrambleText(text, Key, &ok);
    QCOMPARE(ok, fits);
    if (!fits) {
        QVERIFY(stored.isEmpty()); // refused, never cut short
        return;
    }
    QCOMPARE(stored.size(), 100);
    // The mark is not limited to letters: a full field of 60 characters gives 'A' + 60, which is
    // '}'.
    QCOMPARE(stored.at(60), QChar(QLatin1Char('A' + base64Length)));
    QCOMPARE(stored.at(61), QChar(QLatin1Char('A' + 13)));
    QCOMPARE(stored.mid(62, 13), KeyCopy);
    if (!body.isEmpty())
        QCOMPARE(stored.left(base64Length), body);
    // Checks the rest of the text field and positions 75 to 99. Between them, 60 to 74 hold the
    // marks and the key copy.
    for (int i = base64Length; i < 100; ++i) {
        if (i < 60 || i >= 75)
            QVERIFY2(isFiller(stored.at(i)), qPrintable(QString::number(i)));
    }
    QCOMPARE(unscrambleText(stored, Key), text);
}

// The marks 'E', 'I' and 'A' stand for 4, 8 and 0 Base64 characters. The fillers 'y' and 'a' are
// the two ends of the allowed range.
void TestTextScrambler::readsTheFormOtherProgramsWrite()
{
    QCOMPARE(unscrambleText(storedForm(QStringLiteral("ZYLl"), QLatin1Char('E')), Key), QStringLiteral("abc"));
    QCOMPARE(unscrambleText(storedForm(QStringLiteral("x;|E8|G>"), QLatin1Char('I'), QLatin1Char('y')), Key),
             QStringLiteral("密码1"));
    QCOMPARE(unscrambleText(storedForm(QString(), QLatin1Char('A'), QLatin1Char('a')), Key), QString());
}

// For equal text and key the marks and the key copy are the same, so the filler has to vary.
// "secret" takes 8 characters, which leaves 52 + 25 filler positions.
void TestTextScrambler::twoScramblesDiffer()
{
    const QString a = scrambleText(QStringLiteral("secret"), Key);
    const QString b = scrambleText(QStringLiteral("secret"), Key);
    QVERIFY(a != b);
    QCOMPARE(unscrambleText(a, Key), QStringLiteral("secret"));
    QCOMPARE(unscrambleText(b, Key), QStringLiteral("secret"));
}

// Each row breaks a single rule of a good form, or reads it with another key, so every check in
// unscrambleText has to work by itself.
void TestTextScrambler::foreignTextGivesEmpty_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("key");

    const QString good = storedForm(QStringLiteral("ZYLl"), QLatin1Char('E'));
    // Changes a copy, so the good form stays intact for the rows that follow.
    auto with = [&](int pos, QChar c) {
        QString s = good;
        s[pos] = c;
        return s;
    };
    QTest::newRow("99 characters") << good.left(99) << Key;
    QTest::newRow("101 characters") << good + QLatin1Char('a') << Key;
    QTest::newRow("empty") << QString() << Key;
    QTest::newRow("key length mark changed") << with(61, QLatin1Char('M')) << Key;
    QTest::newRow("key copy changed") << with(70, QLatin1Char('x')) << Key;
    // This key has the same length as the right one, so the length mark agrees and only comparing
    // the key copy can reject it.
    QTest::newRow("another key") << good << QStringLiteral("HolmPasteKiv8");
    // The mark claims 61 characters, one more than the field holds; the next row's '@' lies one
    // below 'A' and would mean -1.
    QTest::newRow("length mark beyond the text field") << with(60, QLatin1Char('A' + 61)) << Key;
    QTest::newRow("length mark below A") << with(60, QLatin1Char('@')) << Key;
    QTest::newRow("text character out of Base64") << with(1, QLatin1Char('~')) << Key;
    // The mark 'D' means 3 characters, which is no complete Base64 group. The fourth one, 'l',
    // would pass as filler, so only the length gives it away.
    QTest::newRow("length mark cuts the text") << with(60, QLatin1Char('D')) << Key;
    QTest::newRow("filler never written") << with(30, QLatin1Char('z')) << Key;
    QTest::newRow("filler after the key never written") << with(90, QLatin1Char('Z')) << Key;
    // Text that was never scrambled is not handed back as it stands; it reads as empty like other
    // foreign text.
    QTest::newRow("a clear password") << QStringLiteral("hunter2") << Key;
}

void TestTextScrambler::foreignTextGivesEmpty()
{
    QFETCH(QString, stored);
    QFETCH(QString, key);
    QCOMPARE(unscrambleText(stored, key), QString());
}

// A key needs 1 to 38 characters: the copy starts at 62, and 62 + 38 = 100 is the whole form.
void TestTextScrambler::badKeysAreRefused()
{
    bool ok = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not fit")));
    QVERIFY(scrambleText(QStringLiteral("abc"), QString(), &ok).isEmpty());
    QVERIFY(!ok);
    // Each announcement covers one message only, so it is repeated for the second refusal.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not fit")));
    QVERIFY(scrambleText(QStringLiteral("abc"), QString(39, QLatin1Char('k')), &ok).isEmpty());
    QVERIFY(!ok);
    // The longest key fits: it ends at the last position.
    const QString longKey(38, QLatin1Char('k'));
    const QString stored = scrambleText(QStringLiteral("abc"), longKey, &ok);
    QVERIFY(ok);
    QCOMPARE(stored.right(38), QString(38, QLatin1Char('l')));
    QCOMPARE(unscrambleText(stored, longKey), QStringLiteral("abc"));
    // An empty key is refused when reading too, even for a form that is otherwise correct.
    QCOMPARE(unscrambleText(storedForm(QStringLiteral("ZYLl"), QLatin1Char('E')), QString()), QString());
}

void TestTextScrambler::keyComesFromTheSetting()
{
    ZelkTestEnvironment env;
    QCOMPARE(proxyScrambleKey(), ZelkCommonConstants::DefaultProxyScrambleKey);
    QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Options, QStringLiteral("ProxyScrambleKey"),
                                        QStringLiteral("SiteKey42")));
    // The new value counts at once, so the key is looked up at each call and not kept from the
    // first one.
    QCOMPARE(proxyScrambleKey(), QStringLiteral("SiteKey42"));
    const QString stored = scrambleText(QStringLiteral("abc"), proxyScrambleKey());
    QCOMPARE(unscrambleText(stored, QStringLiteral("SiteKey42")), QStringLiteral("abc"));
    // Text stored under one key reads as empty under another. Changing the setting therefore makes
    // values stored earlier unreadable.
    QCOMPARE(unscrambleText(stored, ZelkCommonConstants::DefaultProxyScrambleKey), QString());
}

// The moc output is included below because the Q_OBJECT class is declared in this .cpp.
ZELK_TEST_MAIN(TestTextScrambler)

#include "tst_textscrambler.moc"
