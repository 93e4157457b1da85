/*
 * Checks how ZelkFileTransfer loads the organisation, with a test HTTP server and a message server
 * on loopback. The module tests first build an OrganizationWorld, then let startServer point the
 * login at the message server, and build the module last, since it signs in by itself. Loads are
 * followed through isOrganizationLoaded, the requests the web server has counted and the message
 * server's trace. Login, configuration folder and ZelkFileTransferOptionIntf belong to the whole
 * process, so one test's leftovers would reach the next. The last test drives ZelkTestTCPManager
 * without the module.
 */
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"
#include "ZelkTestMessageServer.h"

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkConfigIni.h"
#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Module/ZelkFileTransfer.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Connection/ZelkGetOrganizationThread.h"
#include "FileTrans/Connection/ZelkTestTCPManager.h"

#include <QJsonObject>
#include <QSemaphore>
#include <QScopeGuard>
#include <QtTest>

#include <chrono>
#include <thread>

namespace {

constexpr int WaitMs = ZelkTestHangMs;
const QByteArray Path = "/api/org/getOrgTreeAndEmployeeForPC";
// E3 has no organization on purpose: it still counts as a colleague, so a full load gives three.
const QByteArray Tree = R"({"success":true,"rightBackJson":{"employeeList":[
 {"employeeId":"E1","realName":"Me","organization":{"organizationId":"A"}},
 {"employeeId":"E2","realName":"Bo","organization":{"organizationId":"A"}},
 {"employeeId":"E3","realName":"Cy"}],"orgTree":[{"id":"A","text":"Dept"}]}})";

void setLogin(quint16 port)
{
    VekLoginRecord record;
    record.employeeId = "E1";
    record.cloudAccountId = "G-E1";
    record.companyId = "C1";
    record.companyLine = "Firm";
    record.loginCode = "L-E1";
    record.userName = "Me";
    record.messageServerHost = "127.0.0.1";
    record.messageServerPort = QString::number(port);
    VekLoginLibrary::loginOptionIntf()->setCurrentUser(record);
}

// Adds one for each matching trace line. Under the key "name" a line must also have come in, so
// what the server sends is left out; other keys, such as "event", match in either direction.
int count(const ZelkTestMessageServer &server, const QString &key, const QString &value)
{
    int n = 0;
    for (const QJsonObject &line : server.trace())
        n += line.value(key).toString() == value && (key != "name" || line.value("dir").toString() == "in");
    return n;
}

// The module's world: presence on loopback, the organisation service giving
// reply, a message server the login points at. The configuration folder
// goes back when it ends, however the test ends.
struct OrganizationWorld
{
    // Members go in reverse order after the destructor's body, so the configuration has let go of
    // the work folder before env ends.
    ZelkTestEnvironment env;
    ZelkTestHttpServer web;
    ZelkTestMessageServer server;

    explicit OrganizationWorld(const ZelkTestHttpServer::Reply &reply)
    {
        web.setReply(Path, reply);
        ZelkConfigIni::setBaseDir(env.workDir());
        ZelkConfigIni::setValue("cloudWebsite", web.baseUrl());
    }
    ~OrganizationWorld() { ZelkConfigIni::setBaseDir(QString()); }

    // Kept out of the constructor so that a test can check the result and print the server's error
    // output. The login is set after the start because the port is known only then.
    bool startServer()
    {
        if (!server.start({"--no-status-push"}))
            return false;
        setLogin(server.port());
        return true;
    }
};

} // namespace

class tst_OrganizationModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadAndReload();
    void failedFetchLoadsNothing();
    void reloadAsTheLoadEnds();
    void loadTestSignsInColleagues();
};

void tst_OrganizationModule::initTestCase()
{
    qputenv("ZELK_LOCAL_IPV4", "127.0.0.9");
    // setLogin uses this pointer unchecked. A failure here makes Qt Test skip the other test
    // functions.
    QVERIFY2(VekLoginLibrary::loginOptionIntf(), "login stand-in not found beside the test");
}

void tst_OrganizationModule::loadAndReload()
{
    OrganizationWorld world(ZelkTestHttpServer::Reply::text(200, Tree, "application/json;charset=UTF-8"));
    QVERIFY2(world.startServer(), world.server.standardError().constData());
    const ZelkTestMessageServer &server = world.server;
    ZelkTestHttpServer &web = world.web;

    {
        // The inner block ends the module early, so that the state it leaves behind can be checked
        // below.
        ZelkFileTransfer module;
        QTRY_VERIFY_WITH_TIMEOUT(module.tcpConnection()->isSignedIn(), WaitMs);
        // Signing in alone loads nothing; startService begins the load.
        QVERIFY(!module.isOrganizationLoaded());
        module.startService();
        QTRY_VERIFY_WITH_TIMEOUT(module.isOrganizationLoaded(), WaitMs);
        QCOMPARE(module.colleagues().size(), 3);
        ST_OrganizationNode *first = ZelkFileTransferOptionIntf::instance()->organizationRoot();
        QVERIFY(first);
        QCOMPARE(first->text, QString("Firm"));
        // Marked, because a new root may well get the freed one's address.
        first->text = QStringLiteral("first load");
        // Each load is followed by one such request: one here, three after the third load.
        QTRY_COMPARE_WITH_TIMEOUT(count(server, "name", "TYPE_IP_REQUEST"), 1, WaitMs);
        // The server's answer reaches the records the module holds.
        QCOMPARE(module.colleagues().at(0)->employeeId, QString("E1"));
        // The status arrives by the message server, later than the load itself, so it has to be
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(module.colleagues().at(0)->status, 0, WaitMs);

        // A second start loads again; a reload while that runs is left alone.
        module.startService();
        module.reloadOrganization();
        QTRY_VERIFY_WITH_TIMEOUT(module.isOrganizationLoaded(), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(web.requestsFor(Path).size(), 2, WaitMs);
        // Had the reload above not been ignored, the web server would count four requests below
        // instead of three.
        module.reloadOrganization();
        // Checked before the event loop runs again: the reload must drop the loaded state at once,
        // or the next wait would pass on the old load.
        QVERIFY(!module.isOrganizationLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(module.isOrganizationLoaded(), WaitMs);
        QCOMPARE(web.requestsFor(Path).size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(count(server, "name", "TYPE_IP_REQUEST"), 3, WaitMs);
        // The mark set after the first load is gone, so this is a newly built root.
        QCOMPARE(ZelkFileTransferOptionIntf::instance()->organizationRoot()->text, QString("Firm"));
    }
    // The module's end ends the thread and clears the root.
    QVERIFY(!ZelkFileTransferOptionIntf::instance()->organizationRoot());
}

void tst_OrganizationModule::failedFetchLoadsNothing()
{
    // No reply and no cache: nothing is loaded, and the gate of automatic
    // acceptance lets nobody through.
    OrganizationWorld world(ZelkTestHttpServer::Reply::text(500, "", "text/plain"));
    QVERIFY2(world.startServer(), world.server.standardError().constData());
    ZelkTestHttpServer &web = world.web;
    {
        ZelkFileTransfer module;
        // The spy must exist before the start, or it could miss the report of a quick load.
        QSignalSpy checked(module.organizationThread(), &ZelkGetOrganizationThread::sigChecked);
        module.startService();
        QVERIFY(checked.wait(WaitMs));
        // The spy may wake before the module has handled the report. The short wait lets a wrongly
        // accepted load show itself.
        QTest::qWait(20);
        QVERIFY(!module.isOrganizationLoaded());
        QVERIFY(!ZelkFileTransferOptionIntf::instance()->organizationRoot());
        QVERIFY(!ZelkFileTransferOptionIntf::instance()->isInOrganization("E2"));

        // A good load, then a failed one: the good one stays.
        web.setReply(Path, ZelkTestHttpServer::Reply::text(200, Tree, "application/json;charset=UTF-8"));
        module.reloadOrganization();
        QVERIFY(checked.wait(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(module.isOrganizationLoaded(), WaitMs);
        QVERIFY(ZelkFileTransferOptionIntf::instance()->isInOrganization("E2"));
        web.setReply(Path, ZelkTestHttpServer::Reply::text(500, "", "text/plain"));
        // The good load may be read back from its cache file. Without the removal the failed reply
        // would not be a failed load.
        QFile::remove(module.organizationThread()->cacheFilePath());
        module.reloadOrganization();
        QVERIFY(checked.wait(WaitMs));
        // Loaded means that an organisation is held, not that the last fetch succeeded.
        QTRY_VERIFY_WITH_TIMEOUT(module.isOrganizationLoaded(), WaitMs);
        QVERIFY(ZelkFileTransferOptionIntf::instance()->isInOrganization("E2"));
    }
}

void tst_OrganizationModule::reloadAsTheLoadEnds()
{
    // The load has reported, its thread has not yet returned: a reload then
    // still loads again (it was once lost, and after a second start the
    // module stayed without organisation).
    OrganizationWorld world(ZelkTestHttpServer::Reply::text(200, Tree, "application/json;charset=UTF-8"));
    QVERIFY2(world.startServer(), world.server.standardError().constData());
    ZelkFileTransfer module;
    ZelkGetOrganizationThread *thread = module.organizationThread();
    QSemaphore letGo;
    // Runs on the load's thread, after its report.
    connect(thread, &ZelkGetOrganizationThread::sigChecked, thread, [&] { letGo.tryAcquire(1, WaitMs); },
            Qt::DirectConnection);
    module.startService();
    QTRY_VERIFY_WITH_TIMEOUT(module.isOrganizationLoaded(), WaitMs);
    // The state under test: the report is out, but the slot above still holds the thread on the
    // semaphore.
    QVERIFY(thread->isRunning());
    // The release comes from a thread of its own, so it happens even while reloadOrganization
    // blocks the test's thread waiting for the load to end.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        letGo.release(2); // this load and the next
    });
    // A failed check returns early, and destroying a std::thread that is still joinable ends the
    // process. The guard joins on each way out.
    const auto joined = qScopeGuard([&] { releaser.join(); });
    module.reloadOrganization();
    QVERIFY(!module.isOrganizationLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(module.isOrganizationLoaded(), WaitMs);
    QCOMPARE(world.web.requestsFor(Path).size(), 2);
}

void tst_OrganizationModule::loadTestSignsInColleagues()
{
    ZelkTestEnvironment env;
    ZelkConfigIni::setBaseDir(env.workDir());
    ZelkConfigIni::setValue("TestTCPSwitch", 1);
#ifndef ZELK_FT_LOAD_TEST
    // The configuration value alone does not switch the load test on; the build must define
    // ZELK_FT_LOAD_TEST too.
    QVERIFY(!ZelkTestTCPManager::isSwitchedOn());
#else
    QVERIFY(ZelkTestTCPManager::isSwitchedOn());
#endif
    ZelkTestMessageServer server;
    QVERIFY2(server.start(), server.standardError().constData());
    setLogin(server.port());

    // The map holds bare pointers to these records, so they must outlive the manager, which the
    // inner block below ensures.
    ST_EmployeeInfo me, b, c;
    me.employeeId = "E1";
    b.employeeId = "E2";
    b.realName = "Bo";
    c.employeeId = "E3";
    QMap<QString, ST_EmployeeInfo *> colleagues{{"E1", &me}, {"E2", &b}, {"E3", &c}};
    {
        ZelkTestTCPManager manager(colleagues);
        manager.start();
        // Two sign in out of three entries: E1 is the logged-in user and gets no connection here.
        QTRY_COMPARE_WITH_TIMEOUT(count(server, "event", "signed in"), 2, WaitMs);
        QCOMPARE(manager.connectionCount(), 2);
    }
    ZelkConfigIni::setBaseDir(QString());
}

// The class has Q_OBJECT in a .cpp file, so the moc output must be included after it.
ZELK_TEST_MAIN(tst_OrganizationModule)
#include "tst_organizationmodule.moc"
