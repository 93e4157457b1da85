#pragma once

#include "ZelkUpdateTestWorld.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class ZelkTestEnvironment;

// Runs the real updater from an installed tree, with real processes only.
//
// setUp() installs the build's "updater" component (cmake --install: the
// updater in Core/Common and Core/Update, its download and shared-functions
// libraries, the loader and the usage-trace library) into <env>/prefix and
// lays the update world of ZelkUpdateTestWorld over it: Core/Bin/Zelk is the
// fake main program carrying 5.2.0.0, Core/Bin/config.ini names the
// web-services stand-in as "cloudWebsiteUpdate", which offers 5.2.0.1 as
// update entry 0 with the signed package (the stand-in installer) under
// /files/update/.
// The registry holds "Path", "InstallPath" and "Version" 5.2.0.0; the
// elevator stand-in is named by ZELK_ELEVATOR and logs to elevatorLog().
//
// The test's CMakeLists gives the programs through the environment:
// ZELK_CMAKE, ZELK_FAKE_MAIN, ZELK_LOADER, ZELK_ELEVATOR, ZELK_MAKE_SETUP,
// ZELK_TVD_LIBRARY and ZELK_UPDATE_SIGNING_KEY. Tests using this carry the
// CTest RESOURCE_LOCK zelk_update_processes: the updater runs under its own
// name and holds the updater mutex.
//
//   ZelkTestEnvironment env;            // usually the one of ZELK_TEST_MAIN
//   ZelkUpdateEndToEnd e2e(env);
//   QVERIFY(e2e.setUp());
//   QVERIFY(e2e.startFakeMain());
//   const ZelkUpdateEndToEnd::Run run = e2e.runUpdater({}, 60000);
//   QCOMPARE(run.exitCode, 0);
//   e2e.busRecords(); e2e.world().requests("/files/"); e2e.installerLog();
//
// Everything it started is killed when it goes.
class ZelkUpdateEndToEnd
{
public:
    explicit ZelkUpdateEndToEnd(ZelkTestEnvironment &env);
    ~ZelkUpdateEndToEnd();

    // Installs the build and lays out the world (see ZelkUpdateTestWorld::
    // setUp for the arguments). Once per test process.
    bool setUp(const QString &installerFault = QString(), int payloadBytes = 1536 * 1024,
               const QStringList &webArgs = QStringList());
    // Back to the state after setUp for the next case: processes ended, the
    // old main program in place, package, partial files, logs and the
    // values the runs write removed, the world's service, entry and faults
    // restored and the installer fault-free.
    bool reset();

    ZelkUpdateTestWorld &world() { return m_world; }
    const ZelkUpdateTestWorld &world() const { return m_world; }
    // Names url as the update service in Core/Bin/config.ini (reset()
    // names the world's again).
    bool setUpdateService(const QString &url);
    QString prefix() const { return m_prefix; }
    QString installedUpdater() const { return m_prefix + QStringLiteral("/Core/Common/ZelkUpdate"); }
    // The installed updater copied beside itself under a name of its own:
    // tests of the main program in other test runs on the machine end every
    // process named ZelkUpdate of the user. It runs from Core/Common all the
    // same, so it finds its folder, log and libraries as installed.
    QString updater() const { return m_prefix + QStringLiteral("/Core/Common/ZelkUpdateE2e"); }

    // The fake main program from Core/Bin/Zelk as the running main program
    // (mutex, "ZELK_MAIN_FRAME", bus centre); waits until it is up.
    bool startFakeMain(const QStringList &arguments = QStringList());
    bool fakeMainRunning();
    QString fakeMainLog() const;
    // Every "start" line of the fake main's log: the arguments and version
    // of each main program started (also by the loader).
    struct MainStart
    {
        QString version;
        QString arguments;
    };
    QList<MainStart> mainStarts() const;
    // The bus messages the fake main received: 305, 306 and 307 with their
    // times (ms since the epoch).
    struct BusRecord
    {
        int id = 0;
        qint64 ms = 0;
    };
    QList<BusRecord> busRecords() const;
    QStringList windowMessages() const;

    // The updater (see updater()) with arguments; extra is added to the test's
    // environment (ZELK_APP_DIR is removed: it finds its folder as
    // installed).
    bool startUpdater(const QStringList &arguments,
                      const QProcessEnvironment &extra = QProcessEnvironment());
    struct Run
    {
        bool finished = false; // false: still running at the deadline, then killed
        bool crashed = false;
        int exitCode = -1;
        QByteArray standardOutput;
    };
    // Waits (bounded) for the started updater; kills it at the deadline.
    Run waitForUpdater(int timeoutMs);
    Run runUpdater(const QStringList &arguments, int timeoutMs,
                   const QProcessEnvironment &extra = QProcessEnvironment());
    QProcess &updaterProcess() { return m_updater; }
    void killUpdater();

    // Logs: the updater's own (Core/Common/log), the installer's, the
    // elevator's and the loader's argument lines.
    QString updaterLog() const;
    QStringList installerLog() const;
    QStringList elevatorLog() const;
    QStringList loaderLog() const;
    QString elevatorLogPath() const;

    // Partial download files of the package (.tmp, .tmp.cfg) in Core/Common.
    QStringList partialFiles() const;
    QString mainVersion() const;

private:
    Q_DISABLE_COPY(ZelkUpdateEndToEnd)
    static QStringList lines(const QString &path);
    void endProcesses();

    ZelkTestEnvironment &m_env;
    ZelkUpdateTestWorld m_world;
    QString m_prefix;
    QProcess m_fakeMain;
    QProcess m_updater;
    QByteArray m_updaterOutput;
};
