// The update prompt and the hand-over to the updater, in an installation
// below a temporary root, with a stand-in updater (zelk_msg_tool copied as
// ZelkUpdate) that logs how it was started and answers 3032 and 3027.
#include "App/Update/ZelkUpdateDialog.h"
#include "App/Update/ZelkUpdaterLauncher.h"
#include "App/Update/ZelkCommonFolder.h"
#include "Controls/TvCustomDlgTitle.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Base/ZelkConstants.h"
#include "Base/ZelkProcessMessages.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkSettingsValues.h"

#include "ZelkModalAnswerer.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"
#include "ZelkWithoutFileOverride.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

// A file that cannot be opened reads as empty. A log that is not written yet therefore makes a
// polling check try again instead of failing, and a "does not contain" check passes on it.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool copyExecutable(const QString &from, const QString &to)
{
    // QFile::copy() creates no folders and refuses to overwrite, so the target folder is made and
    // an old target removed first. The owner's execute bit is added to whatever permissions the
    // copy received, so the result can be started even if the source lacked that bit.
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner);
}

} // namespace

// Each test builds its own World, usually clicks a button of the dialog, and then judges by three
// traces: the dialog result, the boxes shown, and what the updater logged or the launcher left in
// Common. The results run against the usual reading: Rejected means the updater took over and the
// program is to quit, Accepted means it keeps running.
class tst_updateprompt : public QObject
{
    Q_OBJECT

private:
    // The paths mean nothing until makeWorld() has filled core and log, as the helpers below only
    // append to core. World is a local of each test, so it is destroyed before cleanup() runs.
    struct World
    {
        ZelkTestEnvironment env;
        QString core;
        QString log;
        QString updater() const { return core + QStringLiteral("/Update/ZelkUpdate"); }
        QString downloader() const { return core + QStringLiteral("/Update/libTvDownloadForUpdate.so"); }
        QString shared() const { return core + QStringLiteral("/Bin/libZelkCommonFunc.so"); }
        // makeWorld() does not create the Common folder. A file found there was put there by the
        // code under test, and its absence shows that no copy was made.
        QString common(const QString &name) const { return core + QStringLiteral("/Common/") + name; }
        QByteArray updaterLog() const { return readAll(log); }
    };

    // A complete installation: the stand-in updater and the real libraries.
    void makeWorld(World &w)
    {
        // Comes before setConfigIniValue() at the end of this function. A QVERIFY that fails in
        // here returns from this helper only: the test counts as failed, but its body carries on.
        ZelkConfigIni::setBaseDir(w.env.workDir());
        w.core = w.env.path(QStringLiteral("Zelk/Core"));
        w.log = w.env.path(QStringLiteral("updater.log"));
        w.env.setEnv("ZELK_APP_DIR", QFile::encodeName(w.core + QStringLiteral("/Bin")));
        w.env.setEnv("ZELK_FAKE_UPDATER_LOG", QFile::encodeName(w.log));
        w.env.setEnv("ZELK_FAKE_UPDATER_SECONDS", "30");
        // The three source files are named by environment variables that must be set from outside.
        // An unset one gives an empty path, the copy fails, and the setup stops at that line.
        QVERIFY(copyExecutable(qEnvironmentVariable("ZELK_MSG_TOOL"), w.updater()));
        QVERIFY(copyExecutable(qEnvironmentVariable("ZELK_TEST_DOWNLOADER"), w.downloader()));
        QVERIFY(copyExecutable(qEnvironmentVariable("ZELK_TEST_COMMONFUNC"), w.shared()));
        QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath, w.core));
        // An updater asked to end is waited for as long as it takes.
        QVERIFY(setConfigIniValue(QStringLiteral("Update/StopWaitMs"), ZelkTestHangMs));
    }

    // Runs a stand-in updater from the installation as if it were running
    // already, and waits until it holds the mutex.
    void startRunningUpdater(World &w, QProcess &process, const QByteArray &busy)
    {
        // Must be set before start(), because the child receives its environment when it is
        // launched.
        w.env.setEnv("ZELK_FAKE_UPDATER_BUSY", busy);
        // Started from Update with -ShowWizard, whereas the dialog's updater gets
        // -ShowWizardStart. The tests can so tell the two apart in the one log they share.
        process.start(w.updater(), {QStringLiteral("-ShowWizard")});
        QVERIFY(process.waitForStarted(ZelkTestHangMs));
        QTRY_VERIFY_WITH_TIMEOUT(w.updaterLog().contains("ready"), ZelkTestHangMs);
        QVERIFY(VekMutexUtils::isMutexExist(ZelkCommonConstants::UpdateMutexName));
    }

    // Ends the stand-in updaters of this test's world (never by name: other
    // programs of that name may run beside the test).
    static void endUpdaters()
    {
        // Windows are found by their property, so any window carrying it is asked to close,
        // including those of the "listen" helpers.
        for (PlatformWindowHandle window : PlatformMessageSender::findWindowsByProp(ZelkUpdaterLauncher::WindowProperty)) {
            PlatformWindowMessage close;
            close.message = ZelkWindowMessages::Close;
            PlatformMessageSender::postMessage(window, close);
        }
        // Posting does not wait for the receiver. The mutex has one fixed name for all tests, so
        // it must be gone before the next one starts, or that test would meet a running updater it
        // did not ask for.
        QTRY_VERIFY_WITH_TIMEOUT(!VekMutexUtils::isMutexExist(ZelkCommonConstants::UpdateMutexName), ZelkTestHangMs);
    }

private slots:
    // Qt Test calls this after every test function and data row, also after a failed one, so an
    // updater left over from a failure does not reach the next row.
    void cleanup() { endUpdaters(); }

    void upgradeStartsTheCopyAndQuits()
    {
        World w;
        makeWorld(w);
        ZelkUpdateDialog dialog;
        ZelkNewVersionInfo info;
        info.fileVersion = QStringLiteral("5.3.0.0");
        info.fileDescription = QStringLiteral("新的传输窗口");
        dialog.setVersionInfo(info);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_newVersion"))->text(), QStringLiteral("5.3.0.0"));

        // Has to exist before the click: a modal box runs its own event loop, and click() would
        // not return until somebody answered it. An empty shown() means that no box came up.
        ZelkModalAnswerer boxes;
        // The dialog is never shown or executed. click() calls the connected slot directly, so the
        // result can be read as soon as it returns.
        dialog.findChild<QPushButton *>(QStringLiteral("pushButton_update"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.updaterStarted());
        QCOMPARE(boxes.shown(), QStringList());
        // The sources lie in two folders. qstrcmp() gives 0 for equal names, so
        // libZelkCommonFunc.so is compared with the file in Bin and the other two with those in
        // Update.
        for (const char *name : {"ZelkUpdate", "libTvDownloadForUpdate.so", "libZelkCommonFunc.so"})
            QCOMPARE(readAll(w.common(QLatin1String(name))).size(), QFileInfo(w.core + (qstrcmp(name, "libZelkCommonFunc.so") ? "/Update/" : "/Bin/") + QLatin1String(name)).size());
        QVERIFY(QFileInfo(w.common(QStringLiteral("ZelkUpdate"))).isExecutable());
        QTRY_VERIFY_WITH_TIMEOUT(w.updaterLog().contains("ready"), ZelkTestHangMs);
        // startsWith() also proves that no other updater wrote to this log earlier.
        QVERIFY(w.updaterLog().startsWith("start -ShowWizardStart\n"));
        // It is the copy in Common that runs.
        QVERIFY(w.updaterLog().contains("path " + QFile::encodeName(w.common(QStringLiteral("ZelkUpdate"))) + '\n'));
    }

    // An installation for all users, which this user cannot write: the
    // updater and its libraries run from a folder of the user's own, and the
    // installation is left as it was.
    void unwritableInstallationRunsTheUpdaterFromTheUsersFolder()
    {
        World w;
        makeWorld(w);
        // Write bits do not hold back a process with root's rights, so ok() must be true before
        // the read-only folder below proves anything.
        ZelkWithoutFileOverride asUser;
        QVERIFY(asUser.ok());
        const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther;
        // Only Core itself loses its write bit. That is enough to prevent a new Common folder
        // inside it, while the read and execute bits keep Update and Bin reachable as sources for
        // the copies.
        QVERIFY(QFile::setPermissions(w.core, readOnly));
        const ZelkUpdaterLauncher::Result result = ZelkUpdaterLauncher::start(QStringLiteral("-ShowWizardStart"));
        // Write access is given back before the result is compared. A failing QCOMPARE leaves the
        // function at once, and a folder still read-only could not be emptied when the temporary
        // root is removed.
        QVERIFY(QFile::setPermissions(w.core, readOnly | QFileDevice::WriteOwner));
        QCOMPARE(result, ZelkUpdaterLauncher::Started);
        QVERIFY(!QFileInfo::exists(w.core + QStringLiteral("/Common")));
        const QString copy = userCommonFolder() + QStringLiteral("/ZelkUpdate");
        QVERIFY(QFileInfo(copy).isExecutable());
        QCOMPARE(readAll(userCommonFolder() + QStringLiteral("/libTvDownloadForUpdate.so")), readAll(w.downloader()));
        QCOMPARE(readAll(userCommonFolder() + QStringLiteral("/libZelkCommonFunc.so")), readAll(w.shared()));
        QTRY_VERIFY_WITH_TIMEOUT(w.updaterLog().contains("ready"), ZelkTestHangMs);
        QVERIFY(w.updaterLog().startsWith("start -ShowWizardStart\n"));
        QVERIFY(w.updaterLog().contains("path " + QFile::encodeName(copy) + '\n'));
    }

    void laterKeepsRunning()
    {
        World w;
        makeWorld(w);
        ZelkUpdateDialog dialog;
        dialog.findChild<QPushButton *>(QStringLiteral("pushButton_later"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // No copy in Common shows that "later" did not even begin the hand-over.
        QVERIFY(!QFileInfo::exists(w.common(QStringLiteral("ZelkUpdate"))));
    }

    // Only the two buttons decide: Escape and closing the window are "later".
    void escapeAndCloseMeanLater_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("window closed") << QStringLiteral("close");
        QTest::newRow("title bar close") << QStringLiteral("title");
    }

    void escapeAndCloseMeanLater()
    {
        QFETCH(QString, how);
        World w;
        makeWorld(w);
        ZelkUpdateDialog dialog;
        // exec() blocks, so the action is queued first and runs once the dialog's own event loop
        // turns. The dialog is also the timer's context object, so the lambda cannot run after the
        // dialog is gone.
        QTimer::singleShot(0, &dialog, [&dialog, how] {
            if (how == QLatin1String("escape")) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else if (how == QLatin1String("close")) {
                dialog.close();
            } else {
                // Emits the title bar's signal directly, which tests the connection to the dialog
                // without depending on where the close button is drawn.
                emit dialog.findChild<TvCustomDlgTitle *>()->signalClickClose();
            }
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(!dialog.updaterStarted());
        QVERIFY(!QFileInfo::exists(w.common(QStringLiteral("ZelkUpdate"))));
    }

    void failuresShowABoxAndKeepRunning_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<int>("result");
        // The result is stored as int, so that the same column serves for comparing with start()
        // and, cast back, for looking up the message text.
        QTest::newRow("no updater") << "updater" << int(ZelkUpdaterLauncher::FilesMissing);
        QTest::newRow("no download library") << "downloader" << int(ZelkUpdaterLauncher::FilesMissing);
        QTest::newRow("no installation folder") << "installpath" << int(ZelkUpdaterLauncher::NoInstallPath);
        // Here the file is present but has lost its execute bit. It is therefore reported as
        // StartFailed and not as FilesMissing.
        QTest::newRow("updater does not start") << "notexecutable" << int(ZelkUpdaterLauncher::StartFailed);
    }

    void failuresShowABoxAndKeepRunning()
    {
        QFETCH(QString, breakage);
        QFETCH(int, result);
        World w;
        makeWorld(w);
        if (breakage == QLatin1String("updater"))
            QVERIFY(QFile::remove(w.updater()));
        else if (breakage == QLatin1String("downloader"))
            QVERIFY(QFile::remove(w.downloader()));
        else if (breakage == QLatin1String("installpath"))
            QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath, QString()));
        else
            QVERIFY(QFile::setPermissions(w.updater(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // The breakage stays in place, so the launcher is tried twice: directly here for the exact
        // result, then through the dialog for the box. The log check at the end covers both
        // attempts.
        QCOMPARE(int(ZelkUpdaterLauncher::start(QStringLiteral("-ShowWizardStart"))), result);

        ZelkUpdateDialog dialog;
        ZelkModalAnswerer boxes;
        dialog.findChild<QPushButton *>(QStringLiteral("pushButton_update"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(boxes.shown().size(), 1);
        // The expected text is taken from message(), so rewording it does not break the test,
        // while a box giving the wrong reason does.
        QVERIFY2(boxes.shown().first().contains(ZelkUpdaterLauncher::message(ZelkUpdaterLauncher::Result(result))),
                 qPrintable(boxes.shown().first()));
        QVERIFY(!w.updaterLog().contains("start"));
    }

    void sharedLibraryMissingStillStarts()
    {
        World w;
        makeWorld(w);
        // Unlike the download library, whose absence gives FilesMissing, this library is optional
        // for the start.
        QVERIFY(QFile::remove(w.shared()));
        QCOMPARE(ZelkUpdaterLauncher::start(QStringLiteral("-ShowWizard")), ZelkUpdaterLauncher::Started);
        QTRY_VERIFY_WITH_TIMEOUT(w.updaterLog().startsWith("start -ShowWizard\n"), ZelkTestHangMs);
    }

    void runningUpdater_data()
    {
        QTest::addColumn<QByteArray>("busy");
        QTest::newRow("installing: left alone") << QByteArray("1");
        QTest::newRow("not installing: ended by 3027 and replaced") << QByteArray("0");
    }

    void runningUpdater()
    {
        QFETCH(QByteArray, busy);
        World w;
        makeWorld(w);
        // Declared after w and so destroyed before it. QProcess kills a child that is still
        // running when it is destroyed, which ends the updater that was left alone in the
        // "installing" row.
        QProcess running;
        startRunningUpdater(w, running, busy);
        const bool installing = busy == "1";

        ZelkModalAnswerer boxes;
        ZelkUpdateDialog dialog;
        dialog.findChild<QPushButton *>(QStringLiteral("pushButton_update"))->click();
        // Not polled: the busy query has to be answered before click() returns, as the decision
        // depends on it.
        QVERIFY(w.updaterLog().contains("3032"));
        if (installing) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(boxes.shown().size(), 1);
            QVERIFY(boxes.shown().first().contains(ZelkUpdaterLauncher::message(ZelkUpdaterLauncher::UpdaterBusy)));
            QVERIFY(running.state() == QProcess::Running);
            QVERIFY(!w.updaterLog().contains("3027"));
            // The busy answer must stop the hand-over before any file is copied.
            QVERIFY(!QFileInfo::exists(w.common(QStringLiteral("ZelkUpdate"))));
        } else {
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            // The hand-over ran beside the event loop, which may have seen
            // the old updater end already.
            QVERIFY(running.state() == QProcess::NotRunning || running.waitForFinished(ZelkTestHangMs));
            QCOMPARE(running.exitCode(), 0);
            QVERIFY(w.updaterLog().contains("3027"));
            // Old and new updater write to the same log. The joined text proves the order: the old
            // one received 3027, and the next line is already the start of its replacement.
            QTRY_VERIFY_WITH_TIMEOUT(w.updaterLog().contains("3027\nstart -ShowWizardStart\n"), ZelkTestHangMs);
            // The old updater's "ready" is still in the log, so contains() would pass too early;
            // the new one's must be the last line. Waiting for it also ensures that cleanup()
            // finds a window to close and a mutex to wait for.
            QTRY_VERIFY_WITH_TIMEOUT(w.updaterLog().endsWith("ready\n"), ZelkTestHangMs);
        }
    }

    // A running updater is ended by name only when it still holds its mutex
    // after 3027. The name is one no other test uses: processes of the
    // real name belong to other tests.
    void runningUpdaterEndedByNameOnlyWhenItHoldsOn_data()
    {
        QTest::addColumn<bool>("letsGo");
        QTest::newRow("lets go after 3027: nothing ended") << true;
        QTest::newRow("holds on after 3027: ended by name") << false;
    }

    void runningUpdaterEndedByNameOnlyWhenItHoldsOn()
    {
        QFETCH(bool, letsGo);
        const QString name = QStringLiteral("updPromptTest");
        World w;
        makeWorld(w);
        // The setting carries ".exe" while the helper processes are named without it. The holder
        // can only be ended by name if the suffix is dropped for the comparison.
        QVERIFY(setConfigIniValue(QStringLiteral("Update/ProcessName"), name + QStringLiteral(".exe")));
        // Only the one that holds on is waited for until the wait runs out.
        QVERIFY(setConfigIniValue(QStringLiteral("Update/StopWaitMs"), letsGo ? ZelkTestHangMs : 1500));
        QCOMPARE(ZelkUpdaterLauncher::processName(), name + QStringLiteral(".exe"));

        // Only one side is used per row: running when the updater lets go, holder and window when
        // it holds on. In the second case mutex and window belong to separate processes, so the
        // window can receive 3027 while the mutex stays taken.
        QProcess running;
        ZelkTestProcess holder;
        ZelkTestProcess window;
        const QString windowLog = w.env.path(QStringLiteral("window.log"));
        if (letsGo) {
            startRunningUpdater(w, running, "0");
        } else {
            // Holds the mutex under the name; its window answers 3032 with 0
            // and stays on 3027.
            QVERIFY(holder.startHelper({QStringLiteral("mutex"), ZelkCommonConstants::UpdateMutexName,
                                        QStringLiteral("60"), name}));
            QVERIFY(window.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
                                 {QStringLiteral("listen"), ZelkUpdaterLauncher::WindowProperty, QStringLiteral("--answer"),
                                  QStringLiteral("0"), QStringLiteral("--log"), windowLog},
                                 QStringLiteral("ready")));
        }
        // Processes of the same name without the mutex, and of a similar name.
        ZelkTestProcess sameName;
        QVERIFY(sameName.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), name}));
        // Its name is the searched one plus an "x". It must survive in both rows, which rules out
        // matching by the beginning of the name.
        ZelkTestProcess similar;
        QVERIFY(similar.startHelper({QStringLiteral("sleep"), QStringLiteral("60"), name + QStringLiteral("x")}));

        ZelkModalAnswerer boxes;
        ZelkUpdateDialog dialog;
        dialog.findChild<QPushButton *>(QStringLiteral("pushButton_update"))->click();
        QCOMPARE(boxes.shown(), QStringList());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QTRY_VERIFY_WITH_TIMEOUT(w.updaterLog().contains("start -ShowWizardStart\n"), ZelkTestHangMs);
        // Checked only after the new updater has logged its start, when any ending by name is
        // already over.
        QCOMPARE(similar.process().state(), QProcess::Running);
        if (letsGo) {
            // QProcess notices the end of its child through the event loop, so the state is
            // polled. NormalExit then shows that the updater left by itself and was not ended by a
            // signal.
            QTRY_COMPARE_WITH_TIMEOUT(running.state(), QProcess::NotRunning, ZelkTestHangMs);
            QCOMPARE(running.exitStatus(), QProcess::NormalExit);
            QCOMPARE(sameName.process().state(), QProcess::Running);
        } else {
            const QByteArray asked = readAll(windowLog);
            QVERIFY2(asked.contains("message 3032 ") && asked.contains("message 3027 "), asked.constData());
            QVERIFY(holder.waitForFinished(ZelkTestHangMs));
            QCOMPARE(holder.process().exitStatus(), QProcess::CrashExit); // ended by a signal
            // Every process of the name is ended, as the name is all it goes by.
            QVERIFY(sameName.waitForFinished(ZelkTestHangMs));
            // The window's process has another name. That it still runs shows that the name
            // decided, not the window that had answered.
            QCOMPARE(window.process().state(), QProcess::Running);
        }
    }

    // An updater that holds its mutex and gives no answer to the busy query
    // (no window, or one that does not reply) may be installing: it is
    // never ended from outside, and no second updater starts beside it.
    void updaterWithoutAnswerIsLeftAlone_data()
    {
        QTest::addColumn<bool>("withWindow");
        QTest::newRow("no window") << false;
        QTest::newRow("a window that does not reply") << true;
    }

    void updaterWithoutAnswerIsLeftAlone()
    {
        QFETCH(bool, withWindow);
        const QString name = QStringLiteral("updSilentTest");
        World w;
        makeWorld(w);
        QVERIFY(setConfigIniValue(QStringLiteral("Update/ProcessName"), name + QStringLiteral(".exe")));
        // Replaces the long wait set by makeWorld(), because this mutex is not released and any
        // wait for it would run to its end.
        QVERIFY(setConfigIniValue(QStringLiteral("Update/StopWaitMs"), 300));
        ZelkTestProcess holder;
        QVERIFY(holder.startHelper({QStringLiteral("mutex"), ZelkCommonConstants::UpdateMutexName,
                                    QStringLiteral("60"), name}));
        ZelkTestProcess window;
        if (withWindow) {
            QVERIFY(window.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
                                 {QStringLiteral("listen"), ZelkUpdaterLauncher::WindowProperty},
                                 QStringLiteral("ready")));
            // Stopped: its socket takes the query and nothing answers.
            QCOMPARE(::kill(pid_t(window.pid()), SIGSTOP), 0);
        }

        QCOMPARE(ZelkUpdaterLauncher::start(QStringLiteral("-ShowWizardStart")), ZelkUpdaterLauncher::UpdaterBusy);
        QCOMPARE(holder.process().state(), QProcess::Running);
        // The mutex must still be held at this point. Otherwise the result above could have come
        // from a holder that was already gone.
        QVERIFY(VekMutexUtils::isMutexExist(ZelkCommonConstants::UpdateMutexName));
        QVERIFY(!w.updaterLog().contains("start"));
        // A stopped process handles neither messages nor a termination request, so it is woken
        // before its ZelkTestProcess is destroyed on return.
        if (withWindow)
            ::kill(pid_t(window.pid()), SIGCONT);
    }

    void copyToCommonKeepsOldFileOnFailure()
    {
        World w;
        makeWorld(w);
        QString target;
        // The name is given with ".exe", but the copy is expected as Common/ZelkUpdate, without
        // the suffix.
        QVERIFY(copyFileToCommonDir(w.updater(), QStringLiteral("ZelkUpdate.exe"), &target));
        QCOMPARE(target, w.common(QStringLiteral("ZelkUpdate")));
        QVERIFY(QFileInfo(target).isExecutable());
        const QByteArray before = readAll(target);
        QVERIFY(!copyFileToCommonDir(w.core + QStringLiteral("/missing"), QStringLiteral("ZelkUpdate.exe"), &target));
        // target was passed to the failed call as well. Had that call cleared it, readAll() would
        // return nothing and the comparison would fail, so both the old file and its path are
        // covered.
        QCOMPARE(readAll(target), before);
        // A name with a folder part is refused. Joined to Common, "../ZelkUpdate.exe" would land
        // in Core itself.
        QVERIFY(!copyFileToCommonDir(w.updater(), QStringLiteral("../ZelkUpdate.exe"), &target));
        QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath, QString()));
        // Still holds the path from the first copy. Cleared so that the last check proves that a
        // call without an installation path reports no target.
        target.clear();
        QVERIFY(!copyFileToCommonDir(w.updater(), QStringLiteral("ZelkUpdate.exe"), &target));
        QVERIFY(target.isEmpty());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included after the
// class, as the last line does.
ZELK_TEST_GUI_MAIN(tst_updateprompt)
#include "tst_updateprompt.moc"
