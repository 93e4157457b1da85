/*
 * Runs update jobs against a test world of web services, package and installer, and compares the
 * exact list of states a job signals with the expected one. A test puts its faults in place,
 * attaches signal spies, calls start() and lets the event loop carry the job on. An interactive
 * job stops at NewVersion until startDownload(), an unattended one runs through to finished(). The
 * tests share one world and the process-wide download objects, so init() restores files, stored
 * values and server settings, and cleanup() stops transfers. Spies go on before start(), or the
 * first states could be missed.
 */
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "Update/VekUpdateDownloadThread.h"
#include "Update/ZelkUpdateChecker.h"
#include "Update/ZelkUpdateDownloader.h"
#include "Update/ZelkUpdateJob.h"
#include "Update/ZelkUpdatePackageCheck.h"
#include "ZelkTestEnvironment.h"
#include "ZelkUpdateTestPackages.h"
#include "ZelkUpdateTestWorld.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using State = ZelkUpdateJob::State;
using Kind = ZelkUpdateJob::Kind;
// Lets a QVariant hold a list of states, as the "expected" column of unattended() needs. The macro
// specialises a Qt template, so it must stand outside the namespace below.
Q_DECLARE_METATYPE(QList<ZelkUpdateJob::State>)

namespace {

const QString InfoPath = QStringLiteral("/api/client/updateFile/info/0");
const QString FilesPath = QStringLiteral("/files/");

// The spy keeps one argument list per signal, with the state as its first argument. The result
// therefore follows the order of the signals and repeats a state entered twice, which
// installFailureThenRetry() counts on.
QList<State> statesOf(const QSignalSpy &spy)
{
    QList<State> out;
    for (const QList<QVariant> &arguments : spy)
        out << arguments.at(0).value<State>();
    return out;
}

// Turns states into their enum names for failure messages, such as "Checking CheckFailed". A value
// without a name leaves an empty entry.
QString describe(const QList<State> &states)
{
    QStringList names;
    for (State state : states)
        names << QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(state)));
    return names.join(QLatin1Char(' '));
}

} // namespace

// The update job without a window: its states, progress and end as the
// window and the unattended driver see them, against the web services, the
// download library and the installer stand-in.
class TestUpdateJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void checkFailureThenRetry();
    void unattended_data();
    void unattended();
    void installFailureThenRetry();
    // Its end stops the wait thread for the process, as the updater's end
    // does. Keep it last.
    void wholeInteractiveUpdate();

private:
    void setFault(const QString &path, const QJsonObject &fault);
    bool waitForState(const QSignalSpy &spy, State state, int timeoutMs = ZelkTestHangMs);

    ZelkTestEnvironment m_env;
    // Built from m_env and therefore declared after it: members are constructed in this order and
    // destroyed in reverse.
    ZelkUpdateTestWorld m_world{m_env};
};

void TestUpdateJob::initTestCase()
{
    if (!ZelkUpdateTestPackages::haveSigningKey())
        QSKIP("this build pins a release key; no signing key for test packages");
    // A spy can store a state only if its type is registered, so this must come before the first
    // spy is made.
    qRegisterMetaType<ZelkUpdateJob::State>("ZelkUpdateJob::State");
    QVERIFY(m_world.setUp(m_env.path(QStringLiteral("prefix"))));
    // The designed pauses cut to a tenth.
    QVERIFY(ZelkUpdateTestWorld::setPeriod(QStringLiteral("Update/PausePercent"), 10));
}

void TestUpdateJob::init()
{
    QVERIFY(ZelkUpdateTestWorld::writeFakeMain(m_world.bin() + QStringLiteral("/Zelk"), QStringLiteral("5.2.0.0")));
    ZelkUpdatePackageCheck::removeWithPartials(m_world.package());
    VekUpdateDownloadThread::instance()->setSingleMode(false);
    PlatformRegistry::removeValue(ZelkRegKeys::InstallProgress, QStringLiteral("processNum"));
    PlatformRegistry::removeValue(ZelkRegKeys::Root, QStringLiteral("UpdateFile"));
    QVERIFY(m_world.setUpdateEntry(QJsonObject()));
    QVERIFY(m_world.makePackage(QString()));
    // Drops the faults of the test before. Without it the status 500 of the "check fails" row
    // could still stand when "download fails" needs its check to succeed.
    m_world.web().control({{QStringLiteral("cmd"), QStringLiteral("clear")}});
    // unattended() takes a missing log as proof that the program did not run, so a log from an
    // earlier row must not survive.
    QFile::remove(m_world.installerLog());
    QFile::remove(m_world.loaderLog());
}

void TestUpdateJob::cleanup()
{
    VekUpdateDownloadThread *download = VekUpdateDownloadThread::instance();
    // The job is gone by now, but the download thread outlives it, also when a failed check left
    // the test early. Pausing comes first, since wait() would otherwise sit out its ten seconds on
    // a running transfer.
    download->pauseDownload();
    download->wait(10000);
    ZelkUpdateDownloader::instance()->pause();
}

// Merges the fault with its address: {status: 500, count: 1} is sent with "cmd" and "path" added,
// and these two replace keys of the same name. A failed QCOMPARE returns from this helper only;
// the calling test is marked as failed but goes on.
void TestUpdateJob::setFault(const QString &path, const QJsonObject &fault)
{
    QJsonObject command = fault;
    command.insert(QStringLiteral("cmd"), QStringLiteral("fault"));
    command.insert(QStringLiteral("path"), path);
    QCOMPARE(m_world.web().control(command).value(QStringLiteral("ok")).toBool(), true);
}

// Runs the event loop until the state is among those recorded. A state entered before the call
// counts too, so this cannot wait for a second visit to the same state.
bool TestUpdateJob::waitForState(const QSignalSpy &spy, State state, int timeoutMs)
{
    return QTest::qWaitFor([&] { return statesOf(spy).contains(state); }, timeoutMs);
}

void TestUpdateJob::checkFailureThenRetry()
{
    // Only the first query fails.
    setFault(InfoPath, {{QStringLiteral("status"), 500}, {QStringLiteral("count"), 1}});
    // The tests compare against counts taken here and do not rely on an empty request log.
    const int before = m_world.requests(InfoPath).size();
    const int packageRequests = m_world.requests(FilesPath).size();
    ZelkUpdateJob job(Kind::Interactive);
    QSignalSpy states(&job, &ZelkUpdateJob::stateChanged);
    QSignalSpy finished(&job, &ZelkUpdateJob::finished);
    job.start();
    QVERIFY2(waitForState(states, State::CheckFailed), qPrintable(describe(statesOf(states))));
    QCOMPARE(statesOf(states), (QList<State>{State::Checking, State::CheckFailed}));
    QVERIFY(job.cancellable());

    job.retry();
    QVERIFY2(waitForState(states, State::NewVersion), qPrintable(describe(statesOf(states))));
    QCOMPARE(statesOf(states),
             (QList<State>{State::Checking, State::CheckFailed, State::Checking, State::NewVersion}));
    QCOMPARE(job.versionInfo().fileVersion, QStringLiteral("5.2.0.1"));
    // One query failed and one came from retry(); a third would mean that the job had asked again
    // by itself.
    QCOMPARE(m_world.requests(InfoPath).size() - before, 2);
    // It waits there for the user: nothing is fetched, nothing ends.
    QTest::qWait(500);
    QCOMPARE(job.state(), State::NewVersion);
    QCOMPARE(m_world.requests(FilesPath).size(), packageRequests);
    QCOMPARE(finished.count(), 0);
}

void TestUpdateJob::unattended_data()
{
    QTest::addColumn<QString>("faultPath");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("installerFault");
    QTest::addColumn<QList<State>>("expected");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("version");
    // The shared beginning of the three rows that get the whole package. PreparingDownload is
    // missing here, while the interactive tests expect it between NewVersion and Downloading.
    const QList<State> downloaded{State::Checking, State::NewVersion, State::Downloading, State::Downloaded};
    QTest::newRow("installed") << QString() << QJsonObject() << QJsonObject() << QString()
                               << downloaded + QList<State>{State::Installing, State::Installed} << 0 << "5.2.0.1";
    QTest::newRow("forced update stored") << QString() << QJsonObject() << QJsonObject{{QStringLiteral("updateType"), 1}}
                                          << QString() << downloaded + QList<State>{State::Installed} << 0 << "5.2.0.0";
    QTest::newRow("nothing new") << QString() << QJsonObject()
                                 << QJsonObject{{QStringLiteral("fileVersion"), QStringLiteral("5.2.0.0")}} << QString()
                                 << QList<State>{State::Checking, State::UpToDate} << 0 << "5.2.0.0";
    QTest::newRow("check fails") << InfoPath << QJsonObject{{QStringLiteral("status"), 500}} << QJsonObject() << QString()
                                 << QList<State>{State::Checking, State::CheckFailed} << 1 << "5.2.0.0";
    QTest::newRow("download fails")
        << FilesPath << QJsonObject{{QStringLiteral("status"), 404}} << QJsonObject() << QString()
        << QList<State>{State::Checking, State::NewVersion, State::Downloading, State::DownloadFailed} << 1 << "5.2.0.0";
    QTest::newRow("installer exits with 1") << QString() << QJsonObject() << QJsonObject() << QStringLiteral("exit1")
                                            << downloaded + QList<State>{State::Installing, State::InstallFailed} << 1
                                            << "5.2.0.0";
}

// Without a window the job goes on by itself and ends at its first failure.
void TestUpdateJob::unattended()
{
    QFETCH(QString, faultPath);
    QFETCH(QJsonObject, fault);
    QFETCH(QJsonObject, entry);
    QFETCH(QString, installerFault);
    QFETCH(QList<State>, expected);
    QFETCH(int, code);
    QFETCH(QString, version);
    if (!fault.isEmpty())
        setFault(faultPath, fault);
    if (!entry.isEmpty())
        QVERIFY(m_world.setUpdateEntry(entry));
    if (!installerFault.isEmpty())
        QVERIFY(m_world.makePackage(installerFault));
    ZelkUpdateJob job(Kind::Unattended);
    QSignalSpy states(&job, &ZelkUpdateJob::stateChanged);
    QSignalSpy finished(&job, &ZelkUpdateJob::finished);
    job.start();
    // wait() looks for a signal that arrives after the call, so this relies on start() returning
    // before the job ends.
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), code);
    QVERIFY(job.hasEnded());
    QCOMPARE(job.exitCode(), code);
    QCOMPARE(statesOf(states), expected);
    QCOMPARE(getFileVersion(m_world.bin() + QStringLiteral("/Zelk")), version);
    // The interactive tests expect the same installer arguments without -norun.
    if (expected.contains(State::Installing)) {
        // Beside the main program, which it neither ends nor restarts.
        QCOMPARE(ZelkUpdateTestWorld::readText(m_world.installerLog()).trimmed(),
                 QStringLiteral("/VERYSILENT -progress -update -norun"));
    } else {
        QVERIFY(!QFileInfo::exists(m_world.installerLog()));
    }
    QVERIFY(!QFileInfo::exists(m_world.loaderLog()));
    // Ended is ended: nothing more follows.
    QTest::qWait(300);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(statesOf(states), expected);
}

void TestUpdateJob::installFailureThenRetry()
{
    QVERIFY(m_world.makePackage(QStringLiteral("exit1")));
    ZelkUpdateJob job(Kind::Interactive);
    QSignalSpy states(&job, &ZelkUpdateJob::stateChanged);
    QSignalSpy finished(&job, &ZelkUpdateJob::finished);
    job.start();
    QVERIFY2(waitForState(states, State::NewVersion), qPrintable(describe(statesOf(states))));
    job.startDownload();
    QVERIFY2(waitForState(states, State::InstallFailed, 60000), qPrintable(describe(statesOf(states))));
    const QList<State> failed{State::Checking,   State::NewVersion, State::PreparingDownload, State::Downloading,
                              State::Downloaded, State::Installing, State::InstallFailed};
    QCOMPARE(statesOf(states), failed);
    // The user may close again, and retry.
    QVERIFY(job.cancellable());
    QVERIFY(QFileInfo::exists(m_world.installerLog()));
    QFile::remove(m_world.installerLog());

    job.retry();
    // Checked before the event loop turns again, so retry() itself must withdraw the right to
    // cancel.
    QVERIFY(!job.cancellable());
    // The first failure is already in the list, so waitForState() would return at once. The count
    // has to reach two.
    QVERIFY2(QTest::qWaitFor([&] { return statesOf(states).count(State::InstallFailed) == 2; }, 60000),
             qPrintable(describe(statesOf(states))));
    QCOMPARE(statesOf(states), failed + (QList<State>{State::Installing, State::InstallFailed}));
    // The same package ran again; the main program is as it was.
    QCOMPARE(ZelkUpdateTestWorld::readText(m_world.installerLog()).trimmed(), QStringLiteral("/VERYSILENT -progress -update"));
    QCOMPARE(getFileVersion(m_world.bin() + QStringLiteral("/Zelk")), QStringLiteral("5.2.0.0"));
    QCOMPARE(finished.count(), 0);
}

void TestUpdateJob::wholeInteractiveUpdate()
{
    // Slow enough for the library to report while it downloads.
    setFault(FilesPath, {{QStringLiteral("rate"), 600000}});
    ZelkUpdateJob job(Kind::Interactive);
    QSignalSpy states(&job, &ZelkUpdateJob::stateChanged);
    QSignalSpy downloads(&job, &ZelkUpdateJob::downloadProgress);
    QSignalSpy installs(&job, &ZelkUpdateJob::installProgress);
    QSignalSpy finished(&job, &ZelkUpdateJob::finished);
    QList<bool> cancellable;
    connect(&job, &ZelkUpdateJob::stateChanged, [&] { cancellable << job.cancellable(); });
    job.start();
    QVERIFY2(waitForState(states, State::NewVersion), qPrintable(describe(statesOf(states))));
    job.startDownload();
    QVERIFY2(finished.wait(120000), qPrintable(describe(statesOf(states))));
    QCOMPARE(statesOf(states),
             (QList<State>{State::Checking, State::NewVersion, State::PreparingDownload, State::Downloading,
                           State::Downloaded, State::Installing, State::Installed, State::Finished}));
    // Only the installation may not be cut off.
    QCOMPARE(cancellable, (QList<bool>{true, true, true, true, true, false, false, true}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), 0);
    QVERIFY(!downloads.isEmpty());
    QVERIFY(!installs.isEmpty());
    QCOMPARE(installs.last().first().toInt(), 100);

    // Installed, package gone, the loader asked to start the new program.
    QCOMPARE(getFileVersion(m_world.bin() + QStringLiteral("/Zelk")), QStringLiteral("5.2.0.1"));
    QVERIFY(!QFileInfo::exists(m_world.package()));
    QCOMPARE(ZelkUpdateTestWorld::readText(m_world.installerLog()).trimmed(), QStringLiteral("/VERYSILENT -progress -update"));
    // The loader's log may be written after finished() arrives, so it is polled and not read just
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(ZelkUpdateTestWorld::readText(m_world.loaderLog()).trimmed(), QStringLiteral("-Force"),
                              ZelkTestHangMs);
}

ZELK_TEST_MAIN(TestUpdateJob)
#include "tst_updatejob.moc"
