#include "ZelkTestEnvironment.h"
#include "ZelkUpdateEndToEnd.h"
#include "ZelkUpdateTestPackages.h"

#include <QtEndian>
#include <QtTest>

// A silent update killed in the middle of its download resumes in the next
// run from what the first one saved.
class TestUpdateE2eResume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resumesAfterKill();

private:
    double savedShare() const;

    ZelkTestEnvironment m_env;
    ZelkUpdateEndToEnd m_e2e{m_env};
};

void TestUpdateE2eResume::initTestCase()
{
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    QVERIFY(m_e2e.setUp(QString(), 3 * 1024 * 1024));
    QVERIFY(m_e2e.reset());
}

// The share of the package the progress file says is on disk: a 68-byte
// head (count first), then per segment start, length and bytes done.
double TestUpdateE2eResume::savedShare() const
{
    QFile cfg(m_e2e.world().package() + QStringLiteral(".tmp.cfg"));
    const qint64 size = QFileInfo(m_e2e.world().servedPackage()).size();
    if (!cfg.open(QIODevice::ReadOnly) || size <= 0)
        return 0;
    const QByteArray bytes = cfg.readAll();
    if (bytes.size() < 68)
        return 0;
    const qint32 count = qFromLittleEndian<qint32>(bytes.constData());
    qint64 done = 0;
    for (qint32 i = 0; i < count && 68 + (i + 1) * 24 <= bytes.size(); ++i)
        done += qFromLittleEndian<qint64>(bytes.constData() + 68 + i * 24 + 16);
    return double(done) / double(size);
}

void TestUpdateE2eResume::resumesAfterKill()
{
    ZelkUpdateTestWorld &world = m_e2e.world();
    // Each connection slowed, yet above the speed watchdog's limit even
    // alone (a small package travels over one), so this run keeps its parts.
    QVERIFY(world.web().control({{QStringLiteral("cmd"), QStringLiteral("fault")}, {QStringLiteral("path"), QStringLiteral("/files/")},
                                 {QStringLiteral("rate"), 120 * 1024}})
                .value(QStringLiteral("ok"))
                .toBool());
    QVERIFY(m_e2e.startFakeMain());
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("ZELK_TVD_SAVE_MS"), QStringLiteral("100"));
    QVERIFY(m_e2e.startUpdater({}, extra));
    QVERIFY2(QTest::qWaitFor([&] { return savedShare() >= 0.4; }, 60000), qPrintable(m_e2e.updaterLog().right(3000)));
    const double share = savedShare();
    QVERIFY2(share < 0.9, qPrintable(QString::number(share)));
    m_e2e.killUpdater();
    QCOMPARE(m_e2e.updaterProcess().exitStatus(), QProcess::CrashExit);
    QCOMPARE(m_e2e.partialFiles().size(), 2);
    QVERIFY(!QFileInfo::exists(world.package()));
    QCOMPARE(m_e2e.installerLog(), QStringList());

    // The first run's connections are logged as the server sees them end.
    int before = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const int now = world.requests(QStringLiteral("/files/")).size();
            const bool settled = now == before && now > 0;
            before = now;
            return settled;
        },
        10000));
    QTest::qWait(500);
    before = world.requests(QStringLiteral("/files/")).size();

    QVERIFY(world.web().control({{QStringLiteral("cmd"), QStringLiteral("clear")}}).value(QStringLiteral("ok")).toBool());
    const ZelkUpdateEndToEnd::Run run = m_e2e.runUpdater({}, 120000);
    QVERIFY2(run.finished && !run.crashed, qPrintable(m_e2e.updaterLog().right(3000)));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(m_e2e.mainVersion(), QStringLiteral("5.2.0.1"));
    QCOMPARE(m_e2e.installerLog(), QStringList{QStringLiteral("/VERYSILENT -progress -update -norun")});
    QCOMPARE(m_e2e.partialFiles(), QStringList());

    // Only what was missing is asked for. A request without a range is the
    // library's size query, "bytes=0-1" its probe of range support.
    const QList<ZelkUpdateTestWorld::Request> second = world.requests(QStringLiteral("/files/")).mid(before);
    int transfers = 0;
    for (const ZelkUpdateTestWorld::Request &r : second) {
        if (r.range.isEmpty() || r.range == QLatin1String("bytes=0-1"))
            continue;
        ++transfers;
        QVERIFY2(r.range.startsWith(QStringLiteral("bytes=")), qPrintable(r.range));
        const qint64 from = r.range.mid(6).section(QLatin1Char('-'), 0, 0).toLongLong();
        QVERIFY2(from > 0, qPrintable(r.range));
    }
    QVERIFY(transfers > 0);
}

ZELK_TEST_MAIN(TestUpdateE2eResume)
#include "tst_update_e2e_resume.moc"
