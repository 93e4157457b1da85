/*
 * Checks the text, message type and function signature of the lines that VekDebugUtils::traceLog
 * emits, and that the TraceLog registry switch is fixed once it has been read. The order of the
 * slots matters: initTestCase stores the switch, traceLines emits the first trace, and
 * switchHoldsForTheRun then stores the opposite value and expects no change. SWITCH_OFF selects
 * which starting state a build covers.
 */
#include "Platform/PlatformRegistry.h"
#include "Common/log/VekDebugUtils.h"
#include "Base/ZelkConstants.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

#ifndef SWITCH_OFF
// When the build sets nothing, traces are expected to appear; a nonzero value makes the same slots
// expect silence.
#define SWITCH_OFF 0
#endif

class TestDebugUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void traceLines_data();
    void traceLines();
    void switchHoldsForTheRun();
};

void TestDebugUtils::initTestCase()
{
    // Before the first trace: the switch is read once.
    QVERIFY(PlatformRegistry::setDWord(ZelkRegPaths::Debug, QStringLiteral("TraceLog"), SWITCH_OFF ? 0 : 1));
}

void TestDebugUtils::traceLines_data()
{
    QTest::addColumn<bool>("withValue");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("signature");

    // The signatures are compared as text in the spelling MSVC uses, so a changed parameter type
    // in traceLog has to be repeated here.
    const QString one = QStringLiteral("void __cdecl VekDebugUtils::traceLog(const class QString &)");
    const QString two =
        QStringLiteral("void __cdecl VekDebugUtils::traceLog(const class QString &,const class QVariant &)");
    const QString mark = QStringLiteral("**********VekTraceLog ");
    QTest::newRow("text") << false << QVariant() << mark + "开始 同步" << one;
    QTest::newRow("string value") << true << QVariant(QStringLiteral("值")) << mark + "开始 同步 值" << two;
    QTest::newRow("bool value") << true << QVariant(true) << mark + "开始 同步 true" << two;
    QTest::newRow("int value") << true << QVariant(-42) << mark + "开始 同步 -42" << two;
    // This is 2^64 - 1, which a detour through a signed 64-bit integer would print as -1.
    QTest::newRow("largest unsigned value") << true << QVariant(Q_UINT64_C(18446744073709551615))
                                            << mark + "开始 同步 18446744073709551615" << two;
    QTest::newRow("long value") << true << QVariant::fromValue(-7L) << mark + "开始 同步 -7" << two;
    QTest::newRow("short value") << true << QVariant::fromValue(short(-3)) << mark + "开始 同步 -3" << two;
    QTest::newRow("unsigned short value") << true << QVariant::fromValue(ushort(65535)) << mark + "开始 同步 65535"
                                          << two;
    QTest::newRow("double value, generic output") << true << QVariant(2.5)
                                                  << mark + "开始 同步 QVariant(double, 2.5)" << two;
}

void TestDebugUtils::traceLines()
{
    QFETCH(bool, withValue);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QFETCH(QString, signature);

    ZelkMessageCapture capture;
    if (withValue)
        VekDebugUtils::traceLog(QStringLiteral("开始 同步"), value);
    else
        VekDebugUtils::traceLog(QStringLiteral("开始 同步"));

    const auto messages = capture.messages();
    if (SWITCH_OFF) {
        QVERIFY(messages.isEmpty());
        return;
    }
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().type, QtDebugMsg);
    QCOMPARE(messages.first().text, expected);
    QCOMPARE(messages.first().function, signature);
}

// Must stay declared after traceLines, because Qt Test runs slots in declaration order and the
// switch has to be read before it is flipped. With SWITCH_OFF 0 the registry now holds 0, yet one
// message is still expected.
void TestDebugUtils::switchHoldsForTheRun()
{
    QVERIFY(PlatformRegistry::setDWord(ZelkRegPaths::Debug, QStringLiteral("TraceLog"), SWITCH_OFF ? 1 : 0));
    ZelkMessageCapture capture;
    VekDebugUtils::traceLog(QStringLiteral("x"));
    QCOMPARE(capture.messages().size(), SWITCH_OFF ? 0 : 1);
}

ZELK_TEST_MAIN(TestDebugUtils)
#include "tst_debugutils.moc"
