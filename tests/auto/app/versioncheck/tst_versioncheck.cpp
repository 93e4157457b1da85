// The main program's version questions against the web-services stand-in:
// the start-up check, its thread and the on-demand thread.
#include "App/Update/ZelkCheckVersionThread.h"
#include "App/Update/ZelkForUpdateThread.h"
#include "Platform/PlatformVersionBlock.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkSettingsValues.h"

#include "ZelkTestEnvironment.h"
#include "ZelkTestInstallation.h"
#include "ZelkTestWebServices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using ZelkTestInstallation::programWithVersion;

// Both routes to the version question are asked in turn: the free CheckUpdate() and the method of
// the same name on the one ZelkForUpdateThread. Each test builds its own environment and service
// on the stack, so request counts start from nothing, while the thread object is shared by the
// tests.
class tst_versioncheck : public QObject
{
    Q_OBJECT

private:
    // An installation whose main program carries localVersion (none when
    // empty) and a service that offers serviceVersion, with faults on the
    // update path.
    bool setUp(ZelkTestEnvironment &env, ZelkTestWebServices &web, const QString &localVersion,
               const QString &serviceVersion, const QStringList &faults = {})
    {
        // An empty localVersion leaves the installation without a main program; versions() relies
        // on that and then writes a program file of its own.
        ZelkTestInstallation::install(env, localVersion);
        const QJsonObject entry{{QStringLiteral("fileVersion"), serviceVersion},
                                {QStringLiteral("fileDescription"), QStringLiteral("更快的传输")},
                                {QStringLiteral("updateType"), 1},
                                {QStringLiteral("id"), QStringLiteral("777")},
                                {QStringLiteral("fileMD5"), QStringLiteral("0123456789abcdef0123456789abcdef")},
                                {QStringLiteral("file"), QStringLiteral("update/setup.bin")}};
        QStringList args{QStringLiteral("--data"), ZelkTestInstallation::offerUpdate(env, entry)};
        for (const QString &fault : faults)
            args << QStringLiteral("--fault") << QStringLiteral("/api/client/updateFile/info/0=") + fault;
        if (!web.start(args))
            return false;
        // The address is read only after start() has succeeded. The short time-out is what ends
        // the silent case of serviceFaults(). The first failed write makes setUp() false, and the
        // caller's QVERIFY then stops the test.
        return setConfigIniValue(QStringLiteral("cloudWebsite"), web.url(QString()))
               && setConfigIniValue(QStringLiteral("Network/ServerTimeout"), 3);
    }

    int updateRequests(ZelkTestWebServices &web)
    {
        const QJsonObject answer = web.control({{QStringLiteral("cmd"), QStringLiteral("requests")}});
        return answer.value(QStringLiteral("requests")).toObject().value(QStringLiteral("/api/client/updateFile/info/0")).toInt();
    }

private slots:
    void versions_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("newer");
        QTest::newRow("one more in the last part") << "1.0.0.0" << "1.0.0.1" << true;
        QTest::newRow("major part") << "1.9.9.9" << "2.0.0.0" << true;
        // 2.0 would win on its first part, yet a version with fewer parts than the local one is
        // expected to lose: the number of parts matters as well as their values.
        QTest::newRow("fewer parts is never newer") << "1.0.0.0" << "2.0" << false;
        QTest::newRow("same") << "1.0.0.1" << "1.0.0.1" << false;
        QTest::newRow("older") << "1.0.0.2" << "1.0.0.1" << false;
        QTest::newRow("no version block counts as 0.0.0.0") << "" << "0.0.0.1" << true;
    }

    void versions()
    {
        QFETCH(QString, local);
        QFETCH(QString, service);
        QFETCH(bool, newer);
        ZelkTestEnvironment env;
        ZelkTestWebServices web;
        QVERIFY(setUp(env, web, QString(), service));
        // A program file without a block still counts as installed.
        env.writeFile(QStringLiteral("Zelk/Core/Bin/Zelk"),
                      local.isEmpty() ? QByteArray(300, 'z') : programWithVersion(local));

        ZelkNewVersionInfo info;
        QCOMPARE(CheckUpdate(info), newer);
        QCOMPARE(info.hasNewVersion, newer);
        QCOMPARE(info.fileVersion, service);
        QCOMPARE(info.fileDescription, QStringLiteral("更快的传输"));
        QCOMPARE(info.updateType, 1);
        QCOMPARE(info.id, QStringLiteral("777"));
        QCOMPARE(info.fileMD5, QStringLiteral("0123456789abcdef0123456789abcdef"));

        ZelkNewVersionInfo onDemand;
        QCOMPARE(ZelkForUpdateThread::instance()->CheckUpdate(onDemand), newer);
        // One request per route: the second check asks the service again instead of reusing the
        // first answer.
        QCOMPARE(updateRequests(web), 2);
    }

    // Only the product numbers count, as in the updater's check: a text that
    // says otherwise changes nothing.
    void versionTextPlaysNoPart()
    {
        ZelkTestEnvironment env;
        ZelkTestWebServices web;
        QVERIFY(setUp(env, web, QString(), QStringLiteral("1.0.0.1")));
        PlatformVersionBlock::Info block;
        block.product[0] = block.file[0] = 1;
        block.fileVersion = QStringLiteral("1.0.0.1");
        block.language = 0x0804;
        block.codePage = 0x04b0;
        // The block sits behind 300 filler bytes, so it has to be found inside the file and not at
        // its start.
        env.writeFile(QStringLiteral("Zelk/Core/Bin/Zelk"), QByteArray(300, 'z') + PlatformVersionBlock::encode(block));
        ZelkNewVersionInfo info;
        QVERIFY(CheckUpdate(info));
        QVERIFY(ZelkForUpdateThread::instance()->CheckUpdate(info));
    }

    void noMainProgramSendsNothing()
    {
        ZelkTestEnvironment env;
        ZelkTestWebServices web;
        QVERIFY(setUp(env, web, QString(), QStringLiteral("9.0.0.0")));
        ZelkNewVersionInfo info;
        QVERIFY(!CheckUpdate(info));
        QVERIFY(!ZelkForUpdateThread::instance()->CheckUpdate(info));
        QVERIFY(!info.hasNewVersion);
        QCOMPARE(updateRequests(web), 0);
    }

    // A row is either a short keyword or a JSON object whose body member holds the whole reply as
    // text. That reply is JSON inside a JSON string, hence the doubled escapes.
    void serviceFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("status 500") << "status:500";
        QTest::newRow("broken json") << "badjson";
        QTest::newRow("empty body") << "empty";
        QTest::newRow("no success")
            << "{\"body\":\"{\\\"success\\\":false,\\\"rightBackJson\\\":{\\\"fileVersion\\\":\\\"9.0.0.0\\\"}}\"}";
        QTest::newRow("success as text") << "{\"body\":\"{\\\"success\\\":\\\"true\\\",\\\"rightBackJson\\\":{\\\"fileVersion\\\":\\\"9.0.0.0\\\"}}\"}";
        QTest::newRow("null data") << "{\"body\":\"{\\\"success\\\":true,\\\"rightBackJson\\\":null}\"}";
        // Read as the updater reads the same reply: an offer it could not
        // download is no new version here either.
        QTest::newRow("offer without its package")
            << "{\"body\":\"{\\\"success\\\":true,\\\"rightBackJson\\\":{\\\"fileVersion\\\":\\\"9.0.0.0\\\","
               "\\\"fileDescription\\\":\\\"x\\\",\\\"updateType\\\":2,\\\"id\\\":\\\"1\\\"}}\"}";
        QTest::newRow("package on another host")
            << "{\"body\":\"{\\\"success\\\":true,\\\"rightBackJson\\\":{\\\"fileVersion\\\":\\\"9.0.0.0\\\","
               "\\\"fileDescription\\\":\\\"x\\\",\\\"updateType\\\":2,\\\"id\\\":\\\"1\\\","
               "\\\"fileName\\\":\\\"9.0.0.0.exe\\\",\\\"fileSize\\\":100,"
               "\\\"downloadUrl\\\":\\\"//elsewhere.example/9.0.0.0.exe\\\"}}\"}";
        QTest::newRow("silent") << "silent";
    }

    void serviceFaults()
    {
        QFETCH(QString, fault);
        ZelkTestEnvironment env;
        ZelkTestWebServices web;
        QVERIFY(setUp(env, web, QStringLiteral("1.0.0.0"), QStringLiteral("9.0.0.0"), {fault}));
        QElapsedTimer clock;
        clock.start();
        ZelkNewVersionInfo info;
        QVERIFY(!CheckUpdate(info));
        QVERIFY(!info.hasNewVersion);
        // Bounded by the configured time-out (3 s), with room for a loaded machine.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    void threadsSignalANewerVersion()
    {
        ZelkTestEnvironment env;
        ZelkTestWebServices web;
        QVERIFY(setUp(env, web, QStringLiteral("1.0.0.0"), QStringLiteral("1.2.0.0")));
        // The signal carries this type as its argument; QSignalSpy can record it, and a queued
        // connection can pass it on, only when the type is registered.
        qRegisterMetaType<ZelkNewVersionInfo>("ZelkNewVersionInfo");

        ZelkCheckVersionThread startup;
        QSignalSpy need(&startup, &ZelkCheckVersionThread::sigNeedUpdate);
        startup.start();
        QVERIFY(need.wait(ZelkTestHangMs));
        const auto info = need.first().first().value<ZelkNewVersionInfo>();
        QVERIFY(info.hasNewVersion);
        QCOMPARE(info.fileVersion, QStringLiteral("1.2.0.0"));

        QSignalSpy checked(ZelkForUpdateThread::instance(), &ZelkForUpdateThread::sigCheckedNew);
        ZelkForUpdateThread::instance()->start();
        QVERIFY(checked.wait(ZelkTestHangMs));
        // The signal can arrive while run() is still finishing, and QThread::start() does nothing
        // on a running thread. Without this wait the second start could be lost.
        QVERIFY(ZelkForUpdateThread::instance()->wait(ZelkTestHangMs));
        // Restartable: a second start asks again.
        ZelkForUpdateThread::instance()->start();
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 2, ZelkTestHangMs);
    }

    // Equal versions mean no signal. Absence can be judged only once both checks are known to have
    // happened, so the test first waits for two requests at the service, then for the on-demand
    // thread to end, and then delivers pending events.
    void threadsStaySilentWithoutNewVersion()
    {
        ZelkTestEnvironment env;
        ZelkTestWebServices web;
        QVERIFY(setUp(env, web, QStringLiteral("1.2.0.0"), QStringLiteral("1.2.0.0")));
        ZelkCheckVersionThread startup;
        QSignalSpy need(&startup, &ZelkCheckVersionThread::sigNeedUpdate);
        QSignalSpy checked(ZelkForUpdateThread::instance(), &ZelkForUpdateThread::sigCheckedNew);
        startup.start();
        ZelkForUpdateThread::instance()->start();
        QTRY_COMPARE_WITH_TIMEOUT(updateRequests(web), 2, ZelkTestHangMs);
        QVERIFY(ZelkForUpdateThread::instance()->wait(ZelkTestHangMs));
        QCoreApplication::processEvents();
        QCOMPARE(need.count(), 0);
        QCOMPARE(checked.count(), 0);
    }
};

ZELK_TEST_MAIN(tst_versioncheck)
#include "tst_versioncheck.moc"
