#include "ZelkUpdateEndToEnd.h"

#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Update/ZelkUpdateChecker.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Used twice by reset(), for the version the fake main program carries and for the registry's
// "Version", so that the two agree.
const QString OldVersion = QStringLiteral("5.2.0.0");

void endProcess(QProcess &process)
{
    // The wait after kill() lets the QProcess reach NotRunning, which it must before start() can
    // be used on it again.
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

ZelkUpdateEndToEnd::ZelkUpdateEndToEnd(ZelkTestEnvironment &env)
    : m_env(env)
    , m_world(env)
{
}

ZelkUpdateEndToEnd::~ZelkUpdateEndToEnd()
{
    // The body runs before the members are destroyed, so m_env and m_world can still give the log
    // path.
    endProcesses();
}

void ZelkUpdateEndToEnd::endProcesses()
{
    // The updater goes before the log is read: once dead it can start no further main program
    // whose pid would be missed.
    endProcess(m_updater);
    endProcess(m_fakeMain);
    // Main programs the loader or the updater started are no children of
    // this process: found by the pids they logged, ended if still ours.
    for (const QString &line : lines(fakeMainLog())) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 2 || parts.at(0) != QLatin1String("start"))
            continue;
        const pid_t pid = pid_t(parts.at(1).toLongLong());
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // Text that is no number converts to 0, and kill() with pid 0 would signal the test's own
        // process group, hence the check. The name check covers a pid that meanwhile belongs to
        // another program; a pid that is gone has no comm file to open. The kernel ends the name
        // with a newline, so it is trimmed.
        if (pid > 0 && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Zelk")
            ::kill(pid, SIGKILL);
    }
}

QStringList ZelkUpdateEndToEnd::lines(const QString &path)
{
    return ZelkUpdateTestWorld::readText(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool ZelkUpdateEndToEnd::setUp(const QString &installerFault, int payloadBytes, const QStringList &webArgs)
{
    m_prefix = m_env.path(QStringLiteral("prefix"));
    const QString &prefix = m_prefix;
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(qEnvironmentVariable("ZELK_CMAKE"),
                {QStringLiteral("--install"), ZelkTestEnvironment::buildDir(), QStringLiteral("--prefix"), prefix,
                 QStringLiteral("--component"), QStringLiteral("updater")});
    // waitForFinished() also returns false when cmake could not be started, so that case ends here
    // too, without the three minutes passing.
    if (!cmake.waitForFinished(180000) || cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0) {
        qWarning("cmake --install: %s", cmake.readAll().right(2000).constData());
        endProcess(cmake);
        return false;
    }
    if (!QFileInfo(installedUpdater()).isExecutable()) {
        qWarning("no installed updater at %s", qPrintable(installedUpdater()));
        return false;
    }
    // QFile::copy() does not overwrite, so a copy left from before would make it fail.
    QFile::remove(updater());
    if (!QFile::copy(installedUpdater(), updater())
        || !QFile::setPermissions(updater(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    if (!m_world.setUp(prefix, installerFault, payloadBytes, webArgs))
        return false;
    m_env.setEnv("ZELK_ELEVATOR", QFile::encodeName(qEnvironmentVariable("ZELK_ELEVATOR")));
    m_env.setEnv("ZELK_ELEVATOR_LOG", QFile::encodeName(elevatorLogPath()));
    m_env.setEnv("ZELK_FAKE_MAIN_LOG", QFile::encodeName(fakeMainLog()));
    return reset();
}

// The order matters: processes end first, because their pids are in the fake main's log, which is
// deleted further down. The new package is made only after the old one and its partial files are
// gone.
bool ZelkUpdateEndToEnd::reset()
{
    endProcesses();
    m_updaterOutput.clear();
    // A copy, not the file the test may still hold open, and under its own
    // inode, so a process still mapping the old one keeps it.
    if (!ZelkUpdateTestWorld::writeFakeMain(m_world.bin() + QStringLiteral("/Zelk"), OldVersion))
        return false;
    QFile::remove(m_world.bin() + QStringLiteral("/data.bin"));
    QFile::remove(m_world.bin() + QStringLiteral("/readme.txt"));
    // What an interrupted installation leaves.
    QFile::remove(m_prefix + QStringLiteral("/Core/.setup-journal"));
    QDir(m_prefix + QStringLiteral("/Core/.setup-backup")).removeRecursively();
    for (const QString &path : partialFiles())
        QFile::remove(path);
    QFile::remove(m_world.package());
    for (const QString &path : {m_world.installerLog(), m_world.loaderLog(), m_world.recordLog(), elevatorLogPath(),
                                fakeMainLog()})
        QFile::remove(path);
    QDir(m_world.common() + QStringLiteral("/log")).removeRecursively();
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Version"), OldVersion);
    PlatformRegistry::removeValue(ZelkRegKeys::Root, QStringLiteral("UpdateFile"));
    PlatformRegistry::removeValue(ZelkRegKeys::Root, QStringLiteral("ForceUpdate"));
    PlatformRegistry::removeValue(ZelkRegKeys::InstallProgress, QStringLiteral("processNum"));
    if (!setUpdateService(m_world.web().url(QString())))
        return false;
    const QJsonObject cleared = m_world.web().control(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("clear")}});
    if (!cleared.value(QStringLiteral("ok")).toBool())
        return false;
    return m_world.makePackage(QString()) && m_world.setUpdateEntry(QJsonObject());
}

bool ZelkUpdateEndToEnd::setUpdateService(const QString &url)
{
    QSettings ini(m_world.bin() + QStringLiteral("/config.ini"), QSettings::IniFormat);
    ini.setValue(ZelkSiteSettings::CloudWebsiteUpdateKey, url);
    // sync() writes the file at once, for other processes to read, and makes a write failure show
    // in status().
    ini.sync();
    return ini.status() == QSettings::NoError;
}

QString ZelkUpdateEndToEnd::fakeMainLog() const
{
    return m_env.path(QStringLiteral("main.log"));
}

QString ZelkUpdateEndToEnd::elevatorLogPath() const
{
    return m_env.path(QStringLiteral("elevator.log"));
}

bool ZelkUpdateEndToEnd::startFakeMain(const QStringList &arguments)
{
    endProcess(m_fakeMain);
    // The log grows over a whole case, so the count before the start is the reference: with two
    // starts logged already, only a third line shows that this program is running.
    const int starts = mainStarts().size();
    m_fakeMain.setProcessChannelMode(QProcess::ForwardedChannels);
    m_fakeMain.start(m_world.bin() + QStringLiteral("/Zelk"), arguments);
    if (!m_fakeMain.waitForStarted(10000))
        return false;
    // Up once its window carries the name: mutex and bus centre come first.
    return QTest::qWaitFor(
        [&] {
            return mainStarts().size() > starts
                   && !PlatformMessageSender::findWindowsByProp(QStringLiteral("ZELK_MAIN_FRAME")).isEmpty();
        },
        10000);
}

bool ZelkUpdateEndToEnd::fakeMainRunning()
{
    // Covers only the program started by startFakeMain(), not those started by the loader or the
    // updater. QProcess notices an exit while events are processed or in a waitFor call, so a
    // polling test must let events run.
    return m_fakeMain.state() != QProcess::NotRunning;
}

QList<ZelkUpdateEndToEnd::MainStart> ZelkUpdateEndToEnd::mainStarts() const
{
    static const QRegularExpression start(QStringLiteral("^start \\d+ version (\\S+) args ?(.*)$"));
    QList<MainStart> out;
    for (const QString &line : lines(fakeMainLog())) {
        const QRegularExpressionMatch m = start.match(line);
        if (m.hasMatch())
            out.append({m.captured(1), m.captured(2)});
    }
    return out;
}

QList<ZelkUpdateEndToEnd::BusRecord> ZelkUpdateEndToEnd::busRecords() const
{
    QList<BusRecord> out;
    for (const QString &line : lines(fakeMainLog())) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() == 3 && parts.at(0) == QLatin1String("bus"))
            out.append({parts.at(1).toInt(), parts.at(2).toLongLong()});
    }
    return out;
}

QStringList ZelkUpdateEndToEnd::windowMessages() const
{
    QStringList out;
    for (const QString &line : lines(fakeMainLog())) {
        // The prefix with its space is 8 characters long, so mid(8) keeps just the message.
        if (line.startsWith(QLatin1String("message ")))
            out << line.mid(8);
    }
    return out;
}

bool ZelkUpdateEndToEnd::startUpdater(const QStringList &arguments, const QProcessEnvironment &extra)
{
    endProcess(m_updater);
    m_updaterOutput.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZELK_APP_DIR"));
    // Inserted after the removal, so a test can still pass a ZELK_APP_DIR of its own through
    // extra; its values also win over inherited ones of the same name.
    env.insert(extra);
    m_updater.setProcessEnvironment(env);
    // Standard output carries the answers; the log goes to the test's.
    m_updater.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_updater.start(updater(), arguments);
    return m_updater.waitForStarted(10000);
}

ZelkUpdateEndToEnd::Run ZelkUpdateEndToEnd::waitForUpdater(int timeoutMs)
{
    Run run;
    QElapsedTimer waited;
    waited.start();
    // The event loop runs meanwhile: the test's own objects (the web
    // services' control channel) keep working.
    while (m_updater.state() != QProcess::NotRunning && waited.elapsed() < timeoutMs) {
        // Short slices of 50 ms let output, events and the deadline be looked at in turn.
        m_updater.waitForFinished(50);
        m_updaterOutput += m_updater.readAllStandardOutput();
        QCoreApplication::processEvents();
    }
    // Picks up what arrived between the last read in the loop and the exit.
    m_updaterOutput += m_updater.readAllStandardOutput();
    run.finished = m_updater.state() == QProcess::NotRunning;
    if (!run.finished) {
        qWarning("the updater still runs after %d ms; killed", timeoutMs);
        endProcess(m_updater);
        // Exit code and output stay at their defaults here, -1 and empty, even if output was
        // collected.
        return run;
    }
    run.crashed = m_updater.exitStatus() != QProcess::NormalExit;
    run.exitCode = m_updater.exitCode();
    run.standardOutput = m_updaterOutput;
    return run;
}

ZelkUpdateEndToEnd::Run ZelkUpdateEndToEnd::runUpdater(const QStringList &arguments, int timeoutMs,
                                                       const QProcessEnvironment &extra)
{
    // A failed start returns the default Run with finished false. Waiting instead would report
    // finished true, since a process that never started is not running either.
    if (!startUpdater(arguments, extra))
        return Run();
    return waitForUpdater(timeoutMs);
}

void ZelkUpdateEndToEnd::killUpdater()
{
    // The collected output is kept: waitForUpdater() called after this returns at once, with
    // crashed set if the kill ended the process.
    endProcess(m_updater);
}

QString ZelkUpdateEndToEnd::updaterLog() const
{
    QString all;
    const QDir dir(m_world.common() + QStringLiteral("/log"));
    // QDir::Time alone puts the newest first; reversed, the files join from oldest to newest and
    // the text reads in order of time.
    QStringList names = dir.entryList({QStringLiteral("ZelkUpdate.log*")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QString &name : names)
        all += ZelkUpdateTestWorld::readText(dir.filePath(name));
    return all;
}

QStringList ZelkUpdateEndToEnd::installerLog() const
{
    return lines(m_world.installerLog());
}

QStringList ZelkUpdateEndToEnd::elevatorLog() const
{
    return lines(elevatorLogPath());
}

QStringList ZelkUpdateEndToEnd::loaderLog() const
{
    return lines(m_world.loaderLog());
}

QStringList ZelkUpdateEndToEnd::partialFiles() const
{
    QStringList out;
    for (const QString &suffix : {QStringLiteral(".tmp"), QStringLiteral(".tmp.cfg")}) {
        const QString path = m_world.package() + suffix;
        // Only existing files are listed, so an empty list means no partial download is left.
        if (QFileInfo::exists(path))
            out << path;
    }
    return out;
}

QString ZelkUpdateEndToEnd::mainVersion() const
{
    // Asks for the version of the file in place now; mainStarts() has the version each program
    // logged when it started.
    return getFileVersion(m_world.bin() + QStringLiteral("/Zelk"));
}
