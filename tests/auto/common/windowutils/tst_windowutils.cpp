/*
 * Checks how a switch is matched in an argument list, how the system version is filled in, and
 * that two setup calls log nothing. The switch cases form a table whose rows pass one by one
 * through a single comparison. The version test relies on process-wide state, so it needs a
 * process in which readOsVersion() has not run yet.
 */
#include "Common/system/VekWindowUtils.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

namespace {

int g_infoLines = 0;
QtMessageHandler g_previous = nullptr;

// Counts info lines and hands each message on to the handler that was active before, so the test
// log still shows it.
void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtInfoMsg)
        ++g_infoLines;
    g_previous(type, context, text);
}

} // namespace

class TestWindowUtils : public QObject
{
    Q_OBJECT
private slots:
    void commandLineSwitch_data();
    void commandLineSwitch();
    void osVersionReadOnRequest();
    void noOpsStayQuiet();
};

void TestWindowUtils::commandLineSwitch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expected");

    QTest::newRow("plain") << QStringList{"Zelk", "Force"} << "Force" << true;
    QTest::newRow("dash, lower case") << QStringList{"Zelk", "-force"} << "Force" << true;
    QTest::newRow("slash, upper case") << QStringList{"Zelk", "/FORCE"} << "Force" << true;
    // Surrounding blanks, tabs included, are dropped before the leading dash is looked at.
    QTest::newRow("spaces around") << QStringList{"Zelk", "  -Force\t"} << "Force" << true;
    QTest::newRow("later argument") << QStringList{"Zelk", "", "Install", "Force"} << "Force" << true;
    // Only one leading mark may go: "--force" leaves "-force", which is not the name.
    QTest::newRow("two dashes") << QStringList{"Zelk", "--force"} << "Force" << false;
    QTest::newRow("dash then slash") << QStringList{"Zelk", "-/force"} << "Force" << false;
    QTest::newRow("longer word") << QStringList{"Zelk", "Forced"} << "Force" << false;
    QTest::newRow("prefix of the word") << QStringList{"Zelk", "For"} << "Force" << false;
    // Matching starts at the second entry, so a program called Force does not switch itself on.
    QTest::newRow("program name is not an argument") << QStringList{"Force"} << "Force" << false;
    QTest::newRow("no arguments") << QStringList{} << "Force" << false;
    QTest::newRow("blank arguments") << QStringList{"Zelk", " ", ""} << "Force" << false;
}

void TestWindowUtils::commandLineSwitch()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QFETCH(bool, expected);
    QCOMPARE(hasCommandLineSwitch(name, arguments), expected);
}

void TestWindowUtils::osVersionReadOnRequest()
{
    // A local copy, so the later read cannot change what is checked here.
    const VekOsVersion before = osVersion();
    QVERIFY(!before.isRead);
    QCOMPARE(before.majorVersion, 0u);
    QVERIFY(before.servicePack.isEmpty());
    readOsVersion();
    const VekOsVersion after = osVersion();
    QVERIFY(after.isRead);
    QCOMPARE(after.platformId, 2u);
    QVERIFY(after.majorVersion > 0);
    // The running test has no such switch.
    QVERIFY(!hasCommandLineSwitch("Force"));
}

void TestWindowUtils::noOpsStayQuiet()
{
    g_previous = qInstallMessageHandler(countingHandler);
    QVERIFY(enableDebugPrivilege());
    // The repeat shows that a second call succeeds too and stays as quiet as the first.
    QVERIFY(enableDebugPrivilege());
    allowMessagesThroughUipi(3024, 3524);
    allowMessagesThroughUipi(3024, 3524);
    qInstallMessageHandler(g_previous);
    // Nothing to open on Linux, so nothing to say at every start.
    QCOMPARE(g_infoLines, 0);
}

ZELK_TEST_MAIN(TestWindowUtils)
#include "tst_windowutils.moc"
