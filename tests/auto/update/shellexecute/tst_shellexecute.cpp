#include "Update/ZelkShellExecute.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <cerrno>

class TestShellExecute : public QObject
{
    Q_OBJECT

private slots:
    // Lets QSignalSpy keep the exit status argument as a QVariant, from which the checks read it
    // back.
    void initTestCase() { qRegisterMetaType<QProcess::ExitStatus>(); }
    void init();
    void splitArguments_data();
    void splitArguments();
    void plainRunPassesEachPart_data();
    void plainRunPassesEachPart();
    void elevatedRun_data();
    void elevatedRun();
    void missingProgramFailsAtOnce_data();
    void missingProgramFailsAtOnce();
    void helperRefusalReadsAsCancelled_data();
    void helperRefusalReadsAsCancelled();
    void plainCrashEndsOnce();
    void destructionEndsRunningProgram_data();
    void destructionEndsRunningProgram();
    void destructionDoesNotWaitForTheProgram_data();
    void destructionDoesNotWaitForTheProgram();

private:
    QString script(const QString &name, const QByteArray &body);
    QString record();
    static qint64 waitForPid(const QString &pidFile);

    // A pointer and not a plain member, because init() throws the environment away and builds
    // another for each row.
    std::unique_ptr<ZelkTestEnvironment> m_env;
    QString m_record;
};

void TestShellExecute::init()
{
    m_env.reset(); // the old world restores its variables before the new one sets them
    // Two steps are needed: a single reset(new ...) would build the new environment while the old
    // one still existed.
    m_env.reset(new ZelkTestEnvironment);
    m_record = m_env->path(QStringLiteral("record.log"));
    m_env->setEnv("ZELK_UPDATE_RECORD", QFile::encodeName(m_record));
    m_env->setEnv("ZELK_ELEVATOR_LOG", QFile::encodeName(m_env->path(QStringLiteral("elevator.log"))));
    m_env->setEnv("ZELK_ELEVATOR", qgetenv("ZELK_ELEVATOR_BIN"));
    m_env->setEnv("ZELK_ELEVATOR_MODE", "accept");
}

// Writes the body as a shell script and returns its full path. The first line and the owner's
// execute bit are both needed for it to be started directly as a program.
QString TestShellExecute::script(const QString &name, const QByteArray &body)
{
    const QString path = m_env->writeFile(name, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString TestShellExecute::record()
{
    QFile f(m_record);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
}

void TestShellExecute::splitArguments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("parts");
    // Every single blank splits, so n blanks give n + 1 parts: two blanks here give three parts,
    // and the empty text further down gives one empty part.
    QTest::newRow("installer words") << "/VERYSILENT -progress -update"
                                     << QStringList{"/VERYSILENT", "-progress", "-update"};
    QTest::newRow("two blanks keep an empty part") << "a  b" << QStringList{"a", "", "b"};
    QTest::newRow("trailing blank") << "-progress " << QStringList{"-progress", ""};
    // A quoted path with a blank in it would be torn apart like any other text, so callers cannot
    // protect a blank by quoting.
    QTest::newRow("quotes mean nothing") << "\"a b\"" << QStringList{"\"a", "b\""};
    QTest::newRow("empty text") << "" << QStringList{""};
}

void TestShellExecute::splitArguments()
{
    QFETCH(QString, text);
    QFETCH(QStringList, parts);
    QCOMPARE(ZelkShellExecute::splitArguments(text), parts);
}

void TestShellExecute::plainRunPassesEachPart_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("recorded");
    QTest::newRow("installer words") << "/VERYSILENT -progress -update" << "/VERYSILENT -progress -update\n";
    // The parts are "a", "" and "b". The recorder's line keeps both blanks; had the empty part
    // been dropped, it would read "a b".
    QTest::newRow("empty part kept") << "a  b" << "a  b\n";
}

void TestShellExecute::plainRunPassesEachPart()
{
    QFETCH(QString, arguments);
    QFETCH(QString, recorded);
    ZelkShellExecute runner(nullptr, false);
    QSignalSpy spy(&runner, &ZelkShellExecute::finished);
    QCOMPARE(runner.start(qEnvironmentVariable("ZELK_UPDATE_RECORDER"), arguments), 0);
    // The plain start returns before the program has ended, so the signal is still to come here.
    QVERIFY(spy.wait(ZelkTestHangMs));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 0);
    QCOMPARE(spy.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
    QCOMPARE(record(), recorded);
}

void TestShellExecute::elevatedRun_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("helper");
    QTest::addColumn<QString>("program"); // "recorder" or a script body
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("recorded");
    QTest::newRow("accepted") << QByteArray("accept") << true << "recorder" << 0 << "-progress -update -RunAsAdmin\n";
    // Without the stand-in the real helper is asked; where there is none the
    // start fails at once rather than running the program unelevated.
    QTest::newRow("no helper: pkexec") << QByteArray("accept") << false << "recorder"
                                       << int(ZelkShellExecute::ErrorFileNotFound) << "<none>";
    QTest::newRow("denied") << QByteArray("deny") << true << "recorder" << ZelkShellExecute::ErrorCancelled << "<none>";
    // The helper's own refusal when it finds nobody to ask.
    QTest::newRow("not authorised") << QByteArray("accept") << true << "exit 127" << ZelkShellExecute::ErrorCancelled
                                    << "<none>";
    // An ordinary exit code of the program comes through the helper unchanged, apart from the
    // codes that stand for a refusal.
    QTest::newRow("exit code passed on") << QByteArray("accept") << true << "exit 3" << 3 << "<none>";
    QTest::newRow("crash reads as 1") << QByteArray("accept") << true << "kill -SEGV $$" << 1 << "<none>";
}

void TestShellExecute::elevatedRun()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, helper);
    QFETCH(QString, program);
    QFETCH(int, code);
    QFETCH(QString, recorded);
    m_env->setEnv("ZELK_ELEVATOR_MODE", mode);
    if (!helper) {
        if (!QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty())
            QSKIP("pkexec is installed here: it would ask for a password");
        m_env->setEnv("ZELK_ELEVATOR", QByteArray());
    }
    // The helper clears the environment: the settings store travels as an
    // argument.
    recorded.replace(QStringLiteral("-RunAsAdmin\n"), QStringLiteral("-RunAsAdmin -RegistryDir ") + m_env->registryDir() + QLatin1Char('\n'));
    const QString path = program == "recorder" ? qEnvironmentVariable("ZELK_UPDATE_RECORDER")
                                               : script(QStringLiteral("p.sh"), program.toUtf8());
    // The text given below has blanks at both ends, which splitArguments() would turn into empty
    // parts. The expected record has none of them, so an elevated start drops the outer blanks.
    ZelkShellExecute runner(nullptr, true);
    QSignalSpy spy(&runner, &ZelkShellExecute::finished);
    // A helper that cannot be started reports at once.
    QCOMPARE(runner.start(path, QStringLiteral("  -progress -update ")), helper ? 0 : 1);
    // When the helper cannot be started the signal has already come from inside start(), and
    // waiting for another would just run out of time.
    QVERIFY(!spy.isEmpty() || spy.wait(ZelkTestHangMs));
    // Leaves time for a second signal, which the count would then catch.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), code);
    // Status is NormalExit in all rows, the crash included: behind the helper, only the code tells
    // the outcomes apart.
    QCOMPARE(spy.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), code);
    QCOMPARE(record(), recorded);
    if (helper && mode == "accept") {
        QFile log(m_env->path(QStringLiteral("elevator.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().endsWith(" -progress -update -RunAsAdmin -RegistryDir " + QFile::encodeName(m_env->registryDir()) + '\n'));
    }
}

void TestShellExecute::missingProgramFailsAtOnce_data()
{
    QTest::addColumn<bool>("elevate");
    QTest::addColumn<QByteArray>("helper"); // "" keeps the stand-in
    QTest::addColumn<bool>("missingProgram");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    // QProcess::FailedToStart is 0, the same as a good exit code, so for a plain run only the
    // CrashExit status shows the failure. The elevated rows report an error code of their own with
    // NormalExit.
    QTest::newRow("plain") << false << QByteArray() << true << int(QProcess::FailedToStart) << int(QProcess::CrashExit);
    QTest::newRow("elevated") << true << QByteArray() << true << ZelkShellExecute::ErrorFileNotFound
                              << int(QProcess::NormalExit);
    // The other way round: the program exists and the helper does not.
    QTest::newRow("elevation helper missing") << true << QByteArray("/nonexistent/elevator") << false
                                              << ZelkShellExecute::ErrorFileNotFound << int(QProcess::NormalExit);
}

void TestShellExecute::missingProgramFailsAtOnce()
{
    QFETCH(bool, elevate);
    QFETCH(QByteArray, helper);
    QFETCH(bool, missingProgram);
    QFETCH(int, code);
    QFETCH(int, status);
    if (!helper.isEmpty())
        m_env->setEnv("ZELK_ELEVATOR", helper);
    // The path lies in this row's new environment, where nothing has created such a file.
    const QString program = missingProgram ? m_env->path(QStringLiteral("no-such-installer.exe"))
                                           : qEnvironmentVariable("ZELK_UPDATE_RECORDER");
    ZelkShellExecute runner(nullptr, elevate);
    QSignalSpy spy(&runner, &ZelkShellExecute::finished);
    QCOMPARE(runner.start(program, QStringLiteral("-progress")), 1);
    // Counted without a turn of the event loop, so the signal was sent before start() returned. A
    // receiver that connects after start() would miss it.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), code);
    QCOMPARE(int(spy.at(0).at(1).value<QProcess::ExitStatus>()), status);
    // Nothing more may arrive later, such as a second report from the process object.
    QTest::qWait(100);
    QCOMPARE(spy.count(), 1);
}

void TestShellExecute::helperRefusalReadsAsCancelled_data()
{
    QTest::addColumn<QByteArray>("exitCode");
    QTest::newRow("prompt dismissed") << QByteArray("126");
    QTest::newRow("not authorised") << QByteArray("127");
}

// pkexec itself, found on the PATH as in a user's session: its refusals
// read as a cancelled operation, not as an installer's failure.
void TestShellExecute::helperRefusalReadsAsCancelled()
{
    QFETCH(QByteArray, exitCode);
    m_env->setEnv("ZELK_ELEVATOR", QByteArray());
    const QString bin = m_env->path(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    // A fake pkexec that notes its arguments and leaves with the row's code. It never runs the
    // program it is given, so the record shows what the runner passed to it.
    script(QStringLiteral("bin/pkexec"), "echo \"$@\" > '" + QFile::encodeName(m_record) + "'\nexit " + exitCode);
    // The fake's folder goes in front, so it is found before a pkexec installed on the machine,
    // and the rest of the PATH stays usable.
    m_env->setEnv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    ZelkShellExecute runner(nullptr, true);
    QSignalSpy spy(&runner, &ZelkShellExecute::finished);
    // Returns 0 because the helper itself did start; the refusal is only known when it exits.
    QCOMPARE(runner.start(qEnvironmentVariable("ZELK_UPDATE_RECORDER"), QStringLiteral("-progress")), 0);
    QVERIFY(spy.wait(ZelkTestHangMs));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), ZelkShellExecute::ErrorCancelled);
    QCOMPARE(spy.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
    QVERIFY2(record().contains(QStringLiteral("-progress -RunAsAdmin")), qPrintable(record()));
}

// A crash is one end of the run: the error's report, not the exit after it.
void TestShellExecute::plainCrashEndsOnce()
{
    ZelkShellExecute runner(nullptr, false);
    QSignalSpy spy(&runner, &ZelkShellExecute::finished);
    // $$ is the script's own shell, so the started process itself dies from the signal and not a
    // child of it.
    QCOMPARE(runner.start(script(QStringLiteral("crash.sh"), "kill -SEGV $$"), QString()), 0);
    QVERIFY(spy.wait(ZelkTestHangMs));
    QCOMPARE(spy.at(0).at(0).toInt(), int(QProcess::Crashed));
    QCOMPARE(spy.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::CrashExit);
    // The process's own end follows in the same turn of the event loop.
    QTest::qWait(200);
    QCOMPARE(spy.count(), 1);
    // A plain crash reads as 1 here, as an elevated one does; QProcess::Crashed, sent with the
    // signal, has the value 1 as well.
    QCOMPARE(runner.exitCode(), 1);
}

void TestShellExecute::destructionEndsRunningProgram_data()
{
    QTest::addColumn<bool>("elevate");
    QTest::newRow("plain") << false;
    QTest::newRow("elevated") << true;
}

// The owner goes out of scope while the program still has most of its sleep ahead, and the program
// has to end because of that.
void TestShellExecute::destructionEndsRunningProgram()
{
    QFETCH(bool, elevate);
    const QString pidFile = m_env->path(QStringLiteral("pid"));
    // exec puts sleep in the place of the shell under the same process id, so the id in the file
    // is that of the process to watch.
    const QString program = script(QStringLiteral("long.sh"), "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 60");
    qint64 pid = 0;
    {
        QObject owner;
        // Made with new and given a parent: the owner deletes it at the end of this block.
        auto *runner = new ZelkShellExecute(&owner, elevate);
        QCOMPARE(runner->start(program, QString()), 0);
        pid = waitForPid(pidFile);
        QVERIFY(pid > 0);
        // Signal 0 sends nothing and just asks whether the process exists.
        QCOMPARE(::kill(pid_t(pid), 0), 0);
    }
    // ESRCH means there is no such process. One that has ended but has not been collected still
    // answers signal 0, so this waits until it is gone altogether.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0 && errno == ESRCH, ZelkTestHangMs);
}

void TestShellExecute::destructionDoesNotWaitForTheProgram_data()
{
    QTest::addColumn<bool>("elevate");
    QTest::newRow("plain") << false;
    QTest::newRow("elevated") << true;
}

// A program that does not take the request to end (as one run elevated may
// not take this user's signal): the runner goes at once, the owner's thread
// goes on, and the program is killed later.
void TestShellExecute::destructionDoesNotWaitForTheProgram()
{
    QFETCH(bool, elevate);
    const QString pidFile = m_env->path(QStringLiteral("pid"));
    // A signal ignored by the shell stays ignored across exec, so sleep does not react to TERM
    // either and has to be killed.
    const QString program =
        script(QStringLiteral("stubborn.sh"), "trap '' TERM\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 60");
    qint64 pid = 0;
    {
        QObject owner;
        auto *runner = new ZelkShellExecute(&owner, elevate);
        QCOMPARE(runner->start(program, QString()), 0);
        pid = waitForPid(pidFile);
        QVERIFY(pid > 0);
    }
    // Still alive right after the block, which shows that the runner's destruction did not wait
    // for the program's end.
    QCOMPARE(::kill(pid_t(pid), 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0 && errno == ESRCH, ZelkTestHangMs);
}

// Waits until the script has written its id and returns 0 when it does not in time or the text is
// no number. Callers must check for that before using kill(), where 0 means the caller's own
// process group and the test for a vanished process would never come true.
qint64 TestShellExecute::waitForPid(const QString &pidFile)
{
    QFile f(pidFile);
    if (!QTest::qWaitFor([&f] { return f.exists() && f.size() > 0; }, ZelkTestHangMs) || !f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}

ZELK_TEST_MAIN(TestShellExecute)
#include "tst_shellexecute.moc"
