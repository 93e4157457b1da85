#include "Platform/core/PlatformNameFit.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestNameFit : public QObject
{
    Q_OBJECT

private slots:
    void namesBesideAFileFitTheLimit_data();
    void namesBesideAFileFitTheLimit();
    void textBeforeTheSuffixKeepsAMark_data();
    void textBeforeTheSuffixKeepsAMark();
};

void TestNameFit::namesBesideAFileFitTheLimit_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("asIs");
    const QByteArray zhong = QStringLiteral("中").toUtf8();
    QTest::newRow("ASCII, fits") << QByteArray(247, 'a') << QByteArray(".zelktmp") << true << true;
    QTest::newRow("ASCII, a byte over") << QByteArray(248, 'a') << QByteArray(".zelktmp") << true << false;
    QTest::newRow("ASCII, a byte over, unmarked") << QByteArray(252, 'a') << QByteArray(".txt") << false << false;
    QTest::newRow("Chinese, fits") << zhong.repeated(83) << QByteArray(".txt") << false << true;
    QTest::newRow("Chinese x 85") << zhong.repeated(85) << QByteArray(".zelktmp.cfg") << true << false;
    QTest::newRow("Chinese after one byte") << "x" + zhong.repeated(84) << QByteArray(".zelktmp") << true << false;
    QTest::newRow("Chinese, 300 bytes, unmarked") << zhong.repeated(100) << QByteArray(".txt") << false << false;
    QTest::newRow("Chinese stamp and suffix")
        << zhong.repeated(80) << QByteArray("(20261217143443)(12).docx") << false << false;
}

void TestNameFit::namesBesideAFileFitTheLimit()
{
    // A name that does not fit keeps its tail whole and as much of its head
    // as fits, cut between characters; marked, it is the same every time
    // and apart from that of a name that differs only past the cut.
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(bool, marked);
    QFETCH(bool, asIs);
    const size_t limit = 255;
    const QByteArray fitted =
        QByteArray::fromStdString(PlatformNameFit::fitName(head.toStdString(), tail.toStdString(), limit, marked));
    if (asIs) {
        QCOMPARE(fitted, head + tail);
        return;
    }
    QVERIFY2(size_t(fitted.size()) <= limit, fitted.constData());
    const QString text = QString::fromUtf8(fitted);
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
    QCOMPARE(text.toUtf8(), fitted);
    QVERIFY(fitted.endsWith(tail));
    QByteArray kept = fitted.left(fitted.size() - tail.size());
    if (marked) {
        QVERIFY2(QRegularExpression("~[0-9a-f]{16}$").match(QString::fromLatin1(kept.right(17))).hasMatch(),
                 fitted.constData());
        kept.chop(17);
    }
    QVERIFY(head.startsWith(kept));
    // No more than a character's bytes given up beyond what the limit asks.
    QVERIFY(size_t(fitted.size()) > limit - 4);
    QCOMPARE(PlatformNameFit::fitName(head.toStdString(), tail.toStdString(), limit, marked),
             fitted.toStdString());
    if (marked) {
        QByteArray other = head;
        other[other.size() - 1] = 'z';
        QVERIFY(PlatformNameFit::fitName(other.toStdString(), tail.toStdString(), limit, marked)
                != fitted.toStdString());
    }
}

void TestNameFit::textBeforeTheSuffixKeepsAMark_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray stamp = "(20261217222137)";
    const QByteArray zhong = QStringLiteral("中").toUtf8();
    const QByteArray mark = "~0123456789abcdef";
    QTest::newRow("fits") << QByteArray("a.txt") << false << "a" + stamp + ".txt";
    QTest::newRow("no suffix") << QByteArray("a") << false << "a" + stamp;
    QTest::newRow("folder with a dot") << QByteArray("a.b") << true << "a.b" + stamp;
    // A name the folder held only shortened: what is before its mark gives
    // way, and the mark stays with the stamp.
    QTest::newRow("shortened, Chinese")
        << zhong.repeated(78) + mark + ".txt" << false << zhong.repeated(72) + mark + stamp + ".txt";
    QTest::newRow("shortened, no suffix")
        << "a" + zhong.repeated(79) + mark << false << "a" + zhong.repeated(73) + mark + stamp;
    // Without a mark the end of the name gives way.
    QTest::newRow("long, unmarked") << QByteArray(251, 'a') + ".txt" << false << QByteArray(235, 'a') + stamp + ".txt";
    QTest::newRow("not quite a mark")
        << QByteArray(234, 'a') + "~0123456789abcdeg.txt" << false << QByteArray(234, 'a') + "~" + stamp + ".txt";
    // Text after the last "." too long to stay whole beside the stamp and a
    // mark is no suffix: the stem (all of it) gives way, the stamp goes at
    // the end, and the mark of a name held shortened stays before it.
    const auto markOf = [](const QByteArray &name) {
        return "~" + QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(16);
    };
    const QByteArray v300 = "v1." + QByteArray(297, 'x');
    const QByteArray zhong300 = "v1." + zhong.repeated(99);
    QTest::newRow("255 bytes, long tail")
        << "v1." + QByteArray(252, 'x') << false << "v1." + QByteArray(236, 'x') + stamp;
    QTest::newRow("300 bytes, long tail") << v300 << false << "v1." + QByteArray(219, 'x') + markOf(v300) + stamp;
    QTest::newRow("255 bytes, Chinese tail")
        << "v1." + zhong.repeated(84) << false << "v1." + zhong.repeated(78) + stamp;
    QTest::newRow("300 bytes, Chinese tail")
        << zhong300 << false << "v1." + zhong.repeated(73) + markOf(zhong300) + stamp;
    // The longest suffix that stays whole beside stamp and mark, and one
    // byte more.
    QTest::newRow("suffix that stays whole")
        << QByteArray(34, 'a') + "." + QByteArray(220, 's') << false
        << QByteArray(18, 'a') + stamp + "." + QByteArray(220, 's');
    QTest::newRow("suffix a byte too long")
        << QByteArray(33, 'a') + "." + QByteArray(221, 's') << false
        << QByteArray(33, 'a') + "." + QByteArray(205, 's') + stamp;
}

void TestNameFit::textBeforeTheSuffixKeepsAMark()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, folder);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string at = QFile::encodeName(dir.path()).toStdString() + "/";
    QVERIFY(PlatformNameFit::nameLimitAt(at) >= 255);
    // As a reception stamps it: the name held as the folder holds it, then
    // stamped.
    const std::string held = PlatformNameFit::heldName(at + name.toStdString(), folder);
    const std::string inserted = PlatformNameFit::insertedName(held, folder, "(20261217222137)");
    QCOMPARE(QByteArray::fromStdString(inserted.substr(at.size())), expected);
}

QTEST_GUILESS_MAIN(TestNameFit)
#include "tst_namefit.moc"
