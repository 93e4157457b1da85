/*
 * Runs the loading of a company's organisation tree against a local web server and checks the
 * resulting tree, the cache file and the log. Each test that loads sets up a World, which points
 * the configuration at the server and signs a user in, then starts a ZelkGetOrganizationThread and
 * waits for it. The trees are flattened to one line of text, so a whole structure is compared at
 * once. The login, the configuration and the transfer options are shared by the process, so World
 * must exist before the thread does. The last test replays stored fuzzer inputs.
 */
#include "OrganizationFuzz.h"
#include "ZelkFuzzReplay.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkConfigIni.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Connection/ZelkGetOrganizationThread.h"
#include "FileTrans/Connection/ZelkManagerServerOperation.h"

#include <QFile>
#include <QtTest>

namespace {

// Bounds the wait for a load, so a thread that hangs fails the test instead of blocking the run.
constexpr int WaitMs = ZelkTestHangMs;
const QByteArray Path = "/api/org/getOrgTreeAndEmployeeForPC";

// Every fixture carries this phone number: it must never reach a log line.
const QByteArray Tree = R"({"success":true,"rightBackJson":{"employeeList":[
 {"employeeId":"E1","realName":"Ann","mobilePhone":"SECRET-13800","organization":{"organizationId":"A"}},
 {"employeeId":"E2","realName":"Bo","mobilePhone":"2","organization":{"organizationId":"A1"}},
 {"employeeId":"E3","realName":"Cy","mobilePhone":"3","organization":{"organizationId":"B"}},
 {"employeeId":"E4","realName":"Di","mobilePhone":"4"},
 {"employeeId":"E5","realName":"Ed","organization":{"organizationId":"Z"}},
 {"employeeId":"E6","realName":"Fay","organization":null},
 {"employeeId":"E7","realName":"Gus","organization":{}}],
 "orgTree":[{"id":"A","text":"部门A","children":[{"id":"A1","text":"组"}]},{"id":"B","text":"B"},
            {"id":"A","text":"again"},5]}})";
// The company heads the list and takes E4 and E6, who have no organization. E5, whose id Z matches
// no department, and E7, whose organization is empty, appear nowhere in the tree. A list of
// children starts with a nameless node, shown as ":[]". Of the two departments with id A the first
// gets E1, and the entry 5, which is not an object, yields no node.
const QString TreeShape = "C1:Firm[E4,E6] | A:部门A[E1]{:[] | A1:组[E2]} | B:B[E3] | A:again[]";

const QByteArray Other = R"({"success":true,"rightBackJson":{"employeeList":[{"employeeId":"X1",
 "realName":"Old","mobilePhone":"SECRET-13800"}]}})";
// X1 names no organization and the reply has no orgTree, so the company node is the whole tree.
const QString OtherShape = "C1:Firm[X1]";

// The company id and line become the id and text of the root node, "C1:Firm", and the employee id
// U1 becomes a folder in the cache path.
void setLogin()
{
    VekLoginRecord record;
    record.employeeId = "U1";
    record.companyId = "C1";
    record.companyLine = "Firm";
    record.userName = "me";
    VekLoginLibrary::loginOptionIntf()->setCurrentUser(record);
}

// Declared ahead because item and shape call each other: shape follows next along one level, and
// item follows children down to the level below.
QString item(const ST_OrganizationNode *n);

// "id:text[employees]{children}" for each node of a list, head first.
QString shape(const ST_OrganizationNode *head)
{
    QStringList items;
    for (const ST_OrganizationNode *n = head; n; n = n->next)
        items << item(n);
    return items.join(" | ");
}

QString item(const ST_OrganizationNode *n)
{
    QStringList ids;
    for (const ST_EmployeeInfo *e : n->employees)
        ids << e->employeeId;
    QString out = n->id + ":" + n->text + "[" + ids.join(",") + "]";
    if (n->children)
        out += "{" + shape(n->children) + "}";
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// One world per test: the web service, config.ini naming it, a signed-in user.
struct World
{
    // Declared first, so it is created before the server and destroyed after it.
    ZelkTestEnvironment env;
    ZelkTestHttpServer server;

    World()
    {
        // The base directory has to be set first, so that the address written next goes into this
        // test's own config.ini.
        ZelkConfigIni::setBaseDir(env.workDir());
        ZelkConfigIni::setValue("cloudWebsite", server.baseUrl());
        setLogin();
    }
    // Runs before the members are destroyed, so the configuration stops pointing at the work
    // directory before env goes.
    ~World() { ZelkConfigIni::setBaseDir(QString()); }
};

// Runs one load to its end and lets the GUI thread take the result.
bool load(ZelkGetOrganizationThread &thread)
{
    thread.start();
    if (!thread.wait(WaitMs))
        return false;
    // wait() blocks this thread's event loop, so whatever the worker queued for it is handled
    // here. Without this call the checks could run before the result has arrived.
    QCoreApplication::processEvents();
    return true;
}

} // namespace

class tst_Organization : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadTable_data();
    void loadTable();
    void requestIsTheSignedPost();
    void unsafeEmployeeIdHasNoCache();
    void oldTreeFreedWithLastHolder();
    void fuzzFixtures_data();
    void fuzzFixtures();
};

void tst_Organization::initTestCase()
{
    // The helpers use this pointer unchecked. When this function fails, QTest skips the remaining
    // tests, so the message appears in place of a crash.
    QVERIFY2(VekLoginLibrary::loginOptionIntf(), "login stand-in not found beside the test");
}

void tst_Organization::loadTable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("cache");    // before the load; empty: no file
    QTest::addColumn<bool>("fromService");    // the reply is taken (and cached)
    QTest::addColumn<QString>("expected");    // tree shape; empty: null root
    QTest::addColumn<QString>("firstName");   // realName of the first record, when fromService

    const QByteArray none;
    QTest::newRow("tree") << 200 << Tree << none << true << TreeShape << "Ann";
    QTest::newRow("tree replaces an older cache") << 200 << Tree << Other << true << TreeShape << "Ann";
    QByteArray feeds = Tree;
    // Puts raw line feeds into a string, which JSON does not permit, and after every comma. The
    // expected name is still "Ann", so the loader has to drop them, while the cache must keep the
    // reply byte for byte.
    feeds.replace("\"Ann\"", "\"A\nn\nn\"").replace(",", ",\n");
    QTest::newRow("line feeds inside strings") << 200 << feeds << none << true << TreeShape << "Ann";
    // An id or text of the wrong JSON type reads as empty: department 9 becomes ":T[]". The
    // employee with the number 7 is left out of the tree but still heads the employee list, which
    // is why the first name is "X".
    QTest::newRow("numbers where strings belong")
        << 200
        << QByteArray(R"({"success":true,"rightBackJson":{"employeeList":[{"employeeId":7,"realName":"X",)"
                      R"("mobilePhone":"SECRET-13800","organization":{"organizationId":3}},{"employeeId":"E9",)"
                      R"("realName":[1]}],"orgTree":[{"id":9,"text":"T"},{"id":"E","text":false}]}})")
        << none << true << "C1:Firm[E9] | :T[] | E:[]" << "X";
    QTest::newRow("only the company") << 200 << Other << none << true << OtherShape << "Old";

    // From here on the reply is refused. With a cached file the old tree is shown and the file
    // stays as it was; without one there is no tree at all.
    QTest::newRow("success false, cached") << 200 << QByteArray(Tree).replace("\"success\":true", "\"success\":false")
                                           << Other << false << OtherShape << "";
    // The text "true" does not count as success; the value must be a JSON boolean.
    QTest::newRow("success as text") << 200 << QByteArray(Tree).replace("\"success\":true", "\"success\":\"true\"")
                                     << none << false << "" << "";
    QTest::newRow("empty list") << 200
                                << QByteArray(R"({"success":true,"rightBackJson":{"employeeList":[],"orgTree":[]}})")
                                << Other << false << OtherShape << "";
    QTest::newRow("null employee list")
        << 200 << QByteArray(R"({"success":true,"rightBackJson":{"employeeList":null}})") << none << false << ""
        << "";
    QTest::newRow("null rightBackJson") << 200 << QByteArray(R"({"success":true,"rightBackJson":null})") << none
                                        << false << "" << "";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>SECRET-13800</html>") << Other << false << OtherShape
                              << "";
    QTest::newRow("truncated JSON") << 200 << Tree.left(Tree.size() / 2) << none << false << "" << "";
    QTest::newRow("Error") << 200 << QByteArray("eRRor") << Other << false << OtherShape << "";
    QTest::newRow("empty") << 200 << QByteArray() << none << false << "" << "";
    // The body is a valid tree, so the status code alone must cause the refusal.
    QTest::newRow("server error") << 500 << Tree << Other << false << OtherShape << "";
    QByteArray large = Tree;
    // Spaces after the closing brace leave the JSON valid, so this reply is refused for its size
    // and not for its content.
    large.append(QByteArray(int(ZelkManagerServerOperation::MaxReplyBytes), ' '));
    QTest::newRow("over 16 MiB") << 200 << large << Other << false << OtherShape << "";
}

void tst_Organization::loadTable()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, cache);
    QFETCH(bool, fromService);
    QFETCH(QString, expected);
    QFETCH(QString, firstName);

    World world;
    world.server.setReply(Path, ZelkTestHttpServer::Reply::text(status, reply, "application/json;charset=UTF-8"));
    // Must exist before the load, as the lines it collects are searched at the end for personal
    // data.
    ZelkMessageCapture capture;
    ZelkGetOrganizationThread thread;
    const QString cacheFile = thread.cacheFilePath();
    QCOMPARE(cacheFile, world.env.dataDir() + "/Zelk/U1/Organization/Organizationlist.json");
    if (!cache.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(cacheFile).absolutePath()));
        // writeFile is given a path relative to the environment's root, so the absolute cache path
        // is converted first.
        world.env.writeFile(QDir(world.env.root()).relativeFilePath(cacheFile), cache);
    }
    QSignalSpy delivered(&thread, &ZelkGetOrganizationThread::sigServerOrganization);
    QSignalSpy checked(&thread, &ZelkGetOrganizationThread::sigChecked);
    QVERIFY(load(thread));

    QCOMPARE(checked.count(), 1);
    // A plain pointer is enough here because the thread keeps holding the result while the checks
    // run.
    ZelkOrganizationLoad *result = thread.organization().data();
    // The shared options must hold the same object as the thread. They outlive a row, so a failed
    // load also has to clear the tree an earlier row left there.
    QCOMPARE(ZelkFileTransferOptionIntf::instance()->organization().data(), result);
    if (expected.isEmpty()) {
        QVERIFY(!result);
        QCOMPARE(delivered.count(), 0);
        QVERIFY(!ZelkFileTransferOptionIntf::instance()->organizationRoot());
    } else {
        QVERIFY(result);
        // The signal is sent once whether the tree came from the service or from the cache, and
        // its argument is the root node owned by the load object.
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(delivered.at(0).at(0).value<ST_OrganizationNode *>(), result->root());
        QCOMPARE(shape(result->root()), expected);
    }
    if (fromService) {
        QCOMPARE(readAll(cacheFile), reply);
        QCOMPARE(thread.employeeList(), result->employees());
        QCOMPARE(thread.employeeList().first()->realName, firstName);
    } else {
        // A refused reply must leave the cache alone, and a tree read from the cache does not fill
        // the thread's employee list.
        QCOMPARE(readAll(cacheFile), cache.isEmpty() ? QByteArray("<none>") : cache);
        QVERIFY(thread.employeeList().isEmpty());
    }
    for (const QString &line : capture.texts())
        QVERIFY2(!line.contains("SECRET") && !line.contains("Ann"), qPrintable(line));
}

void tst_Organization::requestIsTheSignedPost()
{
    World world;
    world.server.setReply(Path, ZelkTestHttpServer::Reply::text(200, Tree, "application/json;charset=UTF-8"));
    ZelkGetOrganizationThread thread;
    QVERIFY(load(thread));
    const auto requests = world.server.requestsFor(Path);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    // The customer id is the signed-in user's company id. For the signature, presence of the
    // header is checked, not its value.
    QCOMPARE(requests.at(0).body, QByteArray("customerId=C1"));
    QVERIFY(requests.at(0).hasHeader("sign"));
    QVERIFY(requests.at(0).header("Content-Type").startsWith("application/x-www-form-urlencoded"));
}

void tst_Organization::unsafeEmployeeIdHasNoCache()
{
    World world;
    VekLoginRecord record;
    // The cache path has the form data directory, Zelk, employee id, Organization, so this id
    // would climb out of the Zelk folder. The path must come back empty, and the tree must still
    // load from the service.
    record.employeeId = "..";
    record.companyId = "C1";
    VekLoginLibrary::loginOptionIntf()->setCurrentUser(record);
    world.server.setReply(Path, ZelkTestHttpServer::Reply::text(200, Tree, "application/json;charset=UTF-8"));
    ZelkGetOrganizationThread thread;
    QVERIFY(thread.cacheFilePath().isEmpty());
    QVERIFY(load(thread));
    QVERIFY(thread.organization());
    // ".." would have put it beside the application data.
    QVERIFY(!QFileInfo::exists(world.env.dataDir() + "/Organization"));
}

void tst_Organization::oldTreeFreedWithLastHolder()
{
    World world;
    world.server.setReply(Path, ZelkTestHttpServer::Reply::text(200, Tree, "application/json;charset=UTF-8"));
    ZelkGetOrganizationThread thread;
    QVERIFY(load(thread));
    // The weak pointer watches the first tree without keeping it alive, while window plays the
    // part of a dialog that still holds it.
    QWeakPointer<ZelkOrganizationLoad> first = thread.organization();
    QSharedPointer<ZelkOrganizationLoad> window = thread.organization();
    QVERIFY(load(thread));
    QVERIFY(thread.organization() != window);
    // A window still showing the first tree keeps it.
    QVERIFY(first);
    // Reads through the old tree after the second load: the node after the root is department A,
    // whose first employee is E1.
    QCOMPARE(window->root()->next->employees.first()->realName, QString("Ann"));
    // Dropping the last holder must free the tree. Should the thread or the shared options still
    // refer to it, the weak pointer would stay valid and the next check would fail.
    window.reset();
    QVERIFY(!first);
}

void tst_Organization::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("organization"));
}

void tst_Organization::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    // Inputs that are not seeds merely have to run through without a crash, whatever count comes
    // back; a seed must yield at least one employee.
    const int employees = OrganizationFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed is an organisation the service could send.
    if (seed)
        QVERIFY(employees > 0);
}

ZELK_TEST_MAIN(tst_Organization)
#include "tst_organization.moc"
