#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateEndToEnd.h"
#include "ZelkUpdateTestPackages.h"

#include <QtTest>

// The interactive update of the installed updater with its window
// (offscreen), real processes only, the designed pauses at their lengths.
// Each run is its own CTest (see main): the whole update, an installer
// that fails and an elevation that is refused.
class TestUpdateE2eWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void wholeUpdate();
    void installerFailsUserLeaves();
    void elevationRefused();

private:
    bool waitForScreen(const QString &screen, int timeoutMs);
    QStringList screens() const;
    // The user gives up on a failed installation: the old program is back.
    void leaveAfterFailure();

    ZelkTestEnvironment m_env;
    ZelkUpdateEndToEnd m_e2e{m_env};
};

namespace {

const QString InfoPath = QStringLiteral("/api/client/updateFile/info/0");
// Check, slides, the designed pauses, download and installation.
const int RunMs = 120000;
// The main program ends an updater that stays silent this long.
const qint64 WatchdogMs = 11000;

// The product folder as a user without the right to write it sees it, which
// is when the updater asks for elevation: its mode bits for a plain user,
// and the immutable flag where the test runs as root. Undone when it goes.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(path)
    {
        m_mode = QFile::permissions(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                        | QFileDevice::ExeGroup);
        if (QFileInfo(path).isWritable())
            m_immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        QFile::setPermissions(m_path, m_mode);
    }
    bool readOnly() const { return !QFileInfo(m_path).isWritable(); }

private:
    QString m_path;
    QFileDevice::Permissions m_mode;
    bool m_immutable = false;
};

} // namespace

void TestUpdateE2eWindow::initTestCase()
{
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    QVERIFY(m_e2e.setUp());
}

void TestUpdateE2eWindow::init()
{
    QVERIFY(m_e2e.reset());
}

bool TestUpdateE2eWindow::waitForScreen(const QString &screen, int timeoutMs)
{
    // An updater that ended shows nothing more.
    return QTest::qWaitFor(
               [&] {
                   return screens().contains(screen) || m_e2e.updaterProcess().state() == QProcess::NotRunning;
               },
               timeoutMs)
           && screens().contains(screen);
}

QStringList TestUpdateE2eWindow::screens() const
{
    QStringList out;
    static const QRegularExpression re(QStringLiteral("screen ([a-z-]+)"));
    auto it = re.globalMatch(m_e2e.updaterLog());
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

void TestUpdateE2eWindow::wholeUpdate()
{
    QVERIFY(m_e2e.startFakeMain());
    const ZelkUpdateEndToEnd::Run run = m_e2e.runUpdater({QStringLiteral("-ShowWizardStart")}, RunMs);
    QVERIFY2(run.finished && !run.crashed, qPrintable(m_e2e.updaterLog().right(3000)));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(screens(), (QStringList{QStringLiteral("checking"), QStringLiteral("new-version"),
                                     QStringLiteral("preparing-download"), QStringLiteral("downloading"),
                                     QStringLiteral("installing"), QStringLiteral("finished")}));

    // Heartbeats while the old program listened (until it quit for the
    // installation): 305 first, then 306 about once a second, never a
    // silence its watchdog would end.
    QList<QPair<int, qint64>> bus;
    for (const QString &line : ZelkUpdateTestWorld::readText(m_e2e.fakeMainLog()).split(QLatin1Char('\n'))) {
        if (line.trimmed() == QLatin1String("quit"))
            break;
        const QStringList parts = line.trimmed().split(QLatin1Char(' '));
        if (parts.size() == 3 && parts.at(0) == QLatin1String("bus"))
            bus.append({parts.at(1).toInt(), parts.at(2).toLongLong()});
    }
    QVERIFY(!bus.isEmpty());
    QCOMPARE(bus.first().first, 305);
    int beats = 0;
    qint64 last = bus.first().second;
    qint64 longest = 0;
    for (const auto &record : bus) {
        if (record.first != 306)
            continue;
        ++beats;
        longest = qMax(longest, record.second - last);
        last = record.second;
    }
    // The check alone waits three seconds.
    QVERIFY2(beats >= 3, qPrintable(QString::number(beats)));
    QVERIFY2(longest < WatchdogMs, qPrintable(QString::number(longest)));

    // One check with the fixed agent, then ranged transfers of the package.
    const auto info = m_e2e.world().requests(InfoPath);
    QCOMPARE(info.size(), 1);
    QCOMPARE(info.first().userAgent, ZelkUserAgent);
    bool ranged = false;
    for (const auto &request : m_e2e.world().requests(QStringLiteral("/files/")))
        ranged = ranged || (request.method == QLatin1String("GET") && !request.range.isEmpty());
    QVERIFY(ranged);

    // The old program was asked to close, the installer ran silently to 100.
    QVERIFY(m_e2e.windowMessages().contains(QStringLiteral("3027")));
    QCOMPARE(m_e2e.installerLog(), QStringList{QStringLiteral("/VERYSILENT -progress -update")});
    QCOMPARE(PlatformRegistry::value(ZelkRegKeys::InstallProgress, QStringLiteral("processNum")).toInt(), 100);
    QCOMPARE(m_e2e.mainVersion(), QStringLiteral("5.2.0.1"));
    QVERIFY(!QFileInfo::exists(m_e2e.world().package()));
    QVERIFY(m_e2e.partialFiles().isEmpty());

    // The loader brought the new program up, told it was forced.
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.loaderLog(), QStringList{QStringLiteral("-Force")}, ZelkTestHangMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.mainStarts().size(), 2, ZelkTestHangMs);
    QCOMPARE(m_e2e.mainStarts().last().version, QStringLiteral("5.2.0.1"));
    QCOMPARE(m_e2e.mainStarts().last().arguments, QStringLiteral("-Force"));
}

void TestUpdateE2eWindow::leaveAfterFailure()
{
    QVERIFY2(waitForScreen(QStringLiteral("install-failed"), RunMs),
             qPrintable(QStringLiteral("updater %1, exit %2; screens %3")
                            .arg(m_e2e.updaterProcess().state() == QProcess::NotRunning ? "ended" : "runs")
                            .arg(m_e2e.updaterProcess().exitCode())
                            .arg(screens().join(QLatin1Char(' ')))));
    QVERIFY(!screens().contains(QStringLiteral("finished")));
    // The main program was ended for the installation.
    QVERIFY(m_e2e.windowMessages().contains(QStringLiteral("3027")));
    QCOMPARE(ZelkUpdateTestWorld::closeUpdaterWindow(), 1);
    const ZelkUpdateEndToEnd::Run run = m_e2e.waitForUpdater(20000);
    QVERIFY2(run.finished && !run.crashed, qPrintable(m_e2e.updaterLog().right(3000)));
    QCOMPARE(run.exitCode, 0);
    // The old program is started again.
    QCOMPARE(m_e2e.mainVersion(), QStringLiteral("5.2.0.0"));
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.loaderLog(), QStringList{QStringLiteral("-Force")}, ZelkTestHangMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_e2e.mainStarts().size(), 2, ZelkTestHangMs);
    QCOMPARE(m_e2e.mainStarts().last().version, QStringLiteral("5.2.0.0"));
    QCOMPARE(m_e2e.mainStarts().last().arguments, QStringLiteral("-Force"));
}

void TestUpdateE2eWindow::installerFailsUserLeaves()
{
    QVERIFY(m_e2e.world().makePackage(QStringLiteral("exit1")));
    QVERIFY(m_e2e.startFakeMain());
    QVERIFY(m_e2e.startUpdater({QStringLiteral("-ShowWizardStart")}));
    leaveAfterFailure();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_e2e.installerLog(), QStringList{QStringLiteral("/VERYSILENT -progress -update")});
}

void TestUpdateE2eWindow::elevationRefused()
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("ZELK_ELEVATOR_MODE"), QStringLiteral("deny"));
    // Elevation is asked for where the product folder is not writable.
    const ReadOnlyFolder product(m_e2e.prefix());
    if (!product.readOnly())
        QSKIP("the product folder cannot be made read-only here");
    QVERIFY(m_e2e.startFakeMain());
    QVERIFY(m_e2e.startUpdater({QStringLiteral("-ShowWizardStart")}, extra));
    leaveAfterFailure();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(m_e2e.updaterLog().contains(QStringLiteral("slotFinished 1223")), qPrintable(m_e2e.updaterLog().right(1500)));
    // Refused before anything ran.
    QVERIFY(m_e2e.installerLog().isEmpty());
    QVERIFY(m_e2e.elevatorLog().isEmpty());
}

// One run per CTest: the whole update when no case is named, else the
// case named on the command line.
int main(int argc, char *argv[])
{
    ZelkTestProcessGroup::lead();
    ZelkTestEnvironment zelkEnv;
    QCoreApplication app(argc, argv);
    TestUpdateE2eWindow tc;
    QStringList arguments = app.arguments();
    if (arguments.size() == 1)
        arguments << QStringLiteral("wholeUpdate");
    return QTest::qExec(&tc, arguments);
}

#include "tst_update_e2e_window.moc"
