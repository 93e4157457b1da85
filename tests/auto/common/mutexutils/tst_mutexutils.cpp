/*
 * Checks that a named mutex exists exactly as long as somebody holds it, whether the holder is an
 * object here, a raw handle or another process. Lookups are made from this process and, through a
 * helper, from a second one. The tests share the names, so each has to start with its name free
 * and leave it free again.
 */
#include "Common/system/VekMutexUtils.h"
#include "Base/ZelkConstants.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QtTest>

#include <memory>

namespace {

// What another process of the user sees.
QString seenByOtherProcess(const QString &name)
{
    ZelkTestProcess p;
    // A helper that fails to run gives neither "yes" nor "no", so both comparisons fail instead of
    // one passing by accident.
    if (!p.startHelper({"exists", name}, QString()) || !p.waitForFinished())
        return QStringLiteral("<no run>");
    return QString::fromUtf8(p.output()).trimmed();
}

} // namespace

class TestMutexUtils : public QObject
{
    Q_OBJECT
private slots:
    void heldByHelperThenKilled_data();
    void heldByHelperThenKilled();
    void livesWithTheObject();
    void handleSeenByOtherProcesses();
    void createMutexAgainSwitchesName();
    void emptyNameGivesNoHandle();
};

void TestMutexUtils::heldByHelperThenKilled_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("main program") << ZelkMainMutexName;
    QTest::newRow("updater") << ZelkCommonConstants::UpdateMutexName;
    QTest::newRow("software manager") << ZelkCommonConstants::SoftMgrMutexName;
}

void TestMutexUtils::heldByHelperThenKilled()
{
    QFETCH(QString, name);
    // The name must be free first, or the check after starting the helper would prove nothing.
    QVERIFY(!VekMutexUtils::isMutexExist(name));
    ZelkTestProcess helper;
    QVERIFY(helper.startHelper({"mutex", name, "60"}));
    QVERIFY(VekMutexUtils::isMutexExist(name));
    // The main program's name keeps its 11-digit last group: a 12-digit
    // spelling is another mutex.
    QVERIFY(!VekMutexUtils::isMutexExist(name + "0"));
    // A killed process runs no destructors, so the name has to become free through the end of the
    // process itself.
    helper.kill();
    QVERIFY(!VekMutexUtils::isMutexExist(name));
}

void TestMutexUtils::livesWithTheObject()
{
    auto first = std::make_unique<VekMutexUtils>();
    first->createMutex(ZelkMainMutexName);
    QVERIFY(VekMutexUtils::isMutexExist(ZelkMainMutexName));
    auto second = std::make_unique<VekMutexUtils>();
    second->createMutex(ZelkMainMutexName);
    // The first object created the mutex, yet its end must not take the name away from the second.
    first.reset();
    QVERIFY2(VekMutexUtils::isMutexExist(ZelkMainMutexName), "the second object still holds it");
    second.reset();
    QVERIFY(!VekMutexUtils::isMutexExist(ZelkMainMutexName));
}

void TestMutexUtils::handleSeenByOtherProcesses()
{
    const QString name = QStringLiteral("VekMessageCenter-{25AC76F0-A9F8-40FC-B2D1-0BEEF6070C38}");
    VekMutexUtils::HANDLE handle = nullptr;
    VekMutexUtils::createNullDaclMutex(name, &handle);
    QVERIFY(handle);
    QCOMPARE(seenByOtherProcess(name), QStringLiteral("yes"));
    VekMutexUtils::closeHandle(handle);
    QCOMPARE(seenByOtherProcess(name), QStringLiteral("no"));
}

void TestMutexUtils::createMutexAgainSwitchesName()
{
    VekMutexUtils holder;
    holder.createMutex("First");
    // A holder keeps one name at a time: taking the second gives up the first.
    holder.createMutex("Second");
    QVERIFY(!VekMutexUtils::isMutexExist("First"));
    QVERIFY(VekMutexUtils::isMutexExist("Second"));
}

void TestMutexUtils::emptyNameGivesNoHandle()
{
    // Starts as a non-null dummy, so the check below proves that the call cleared the handle and
    // did not just leave it alone.
    VekMutexUtils::HANDLE handle = reinterpret_cast<VekMutexUtils::HANDLE>(1);
    VekMutexUtils::createNullDaclMutex(QString(), &handle);
    QVERIFY(!handle);
    QVERIFY(!VekMutexUtils::isMutexExist(QString()));
    VekMutexUtils::createNullDaclMutex("x", nullptr); // no place for the handle: nothing opened
    QVERIFY(!VekMutexUtils::isMutexExist("x"));
}

ZELK_TEST_MAIN(TestMutexUtils)
#include "tst_mutexutils.moc"
