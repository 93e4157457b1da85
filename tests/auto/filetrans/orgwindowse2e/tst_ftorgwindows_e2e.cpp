/*
 * Installs the program, starts two agents, A and B, as separate processes with real windows, and
 * drives both by JSON commands. A sends from the organisation panel, from the recipient chooser
 * and from a prepared send window; receive lets B accept, compares the files by digest and checks
 * in the message server's trace that every byte was relayed. The agents, servers and files made in
 * initTestCase are shared by all tests. The tests build on one another: the history must hold
 * exactly the two transfers made before it.
 */
#include "../rig/ZelkRigAgent.h"
#include "../support/ZelkTransferTestFiles.h"
#include "ZelkHeldPort.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestMessageServer.h"
#include "ZelkTestWebServices.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QtTest>

namespace {

// An upper limit, not a delay: the waits return as soon as their condition holds.
constexpr int WaitMs = 60000;

// A and B in one department of company C1.
QByteArray organisation()
{
    // Both the message server's roster and the web service read this text. The ids and names must
    // match those the agents are started with.
    return R"({"success":true,"rightBackJson":{"employeeList":[
        {"employeeId":"A","realName":"甲","mobilePhone":"13800000001","organization":{"organizationId":"dep"}},
        {"employeeId":"B","realName":"乙","mobilePhone":"13800000002","organization":{"organizationId":"dep"}}],
        "orgTree":[{"id":"dep","text":"研发部"}]}})";
}

// File bytes the server relayed from A since trace line `since`.
qint64 relayedFromA(const QList<QJsonObject> &trace, int since)
{
    // Starting at since leaves out earlier transfers. Only lines coming in from A count, so a
    // chunk passed on to B is not added a second time.
    qint64 total = 0;
    for (int i = since; i < trace.size(); ++i) {
        const QJsonObject &line = trace.at(i);
        if (line.value("dir").toString() == "in" && line.value("id").toString() == "A"
            && line.value("innerName").toString() == "TYPE_TRANSFERFILEDATA_REQUEST")
            total += line.value("innerPayload").toInt();
    }
    return total;
}

QByteArray digest(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Md5);
    // An unreadable file gives a word that no hex digest can equal, so a file that never arrived
    // differs from its readable source.
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result().toHex() : QByteArray("missing");
}

} // namespace

// The organisation panel, the recipient chooser and the history window as a
// user drives them, between two agents whose transfers go through the
// message server's relay (neither can reach the address the other
// announces).
class tst_FtOrgWindowsE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs these in the order of declaration, and that order matters: the history test
    // expects two transfers, and the folder test would add a third if it came earlier.
    void dropOnTheOrganisationPanel();
    void chooserPicksByInitials();
    void historyListsBothTransfers();
    void folderAndFilesThroughTheRelay();

private:
    bool waitForWindow(ZelkRigAgent &agent, const QString &className, int timeoutMs = WaitMs);
    bool shot(ZelkRigAgent &agent, const QString &window, const QString &name);
    bool click(ZelkRigAgent &agent, const QString &window, const QString &object);
    QJsonArray table(ZelkRigAgent &agent, const QString &window, const QString &object);
    // B accepts the offer in its window; true when every file below the
    // sources arrived whole, all of it through the relay.
    bool receive(const QString &source) { return receive(QStringList{source}); }
    bool receive(const QStringList &sources);

    // Made in initTestCase and deleted only after both agents are killed, since they work inside
    // its folder.
    ZelkTestEnvironment *m_env = nullptr;
    // The numbers every agent binds at its own address.
    ZelkHeldPort m_peerPort;
    ZelkHeldPort m_lanPort;
    ZelkTestMessageServer m_server;
    ZelkTestWebServices m_web;
    // Declared last and so destroyed first, before the servers and the held ports they use.
    ZelkRigAgent m_a, m_b;
    QString m_shots;
    QString m_source;
};

void tst_FtOrgWindowsE2e::initTestCase()
{
    // The agents run with the xcb platform, so they need an X display, if only a virtual one.
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
    m_env = new ZelkTestEnvironment;
    const QString build = qEnvironmentVariable("ZELK_BUILD_DIR");
    const QString prefix = m_env->path("install/Zelk");
    // The agents run from a fresh install inside the test's own folder, so the install rules are
    // tested along the way. The second call adds the demo component to the same prefix.
    QCOMPARE(QProcess::execute("cmake", {"--install", build, "--prefix", prefix}), 0);
    QCOMPARE(QProcess::execute("cmake", {"--install", build, "--prefix", prefix, "--component", "demo"}), 0);
    const QString agent = prefix + "/Core/Bin/zelk_ft_agent";
    // Checked before anything starts, so that a hole in the install is reported by its path and
    // not as a window that never came.
    QVERIFY2(QFileInfo(agent).isExecutable(), qPrintable(agent));
    QVERIFY(QFileInfo::exists(prefix + "/Core/Bin/Skin/FileTransfer/ChooseRecipientForm.qss"));
    QVERIFY(QFileInfo::exists(prefix + "/Core/Bin/loading.gif"));
    // Kept in the build folder, since the environment's own folder is not meant to hold results.
    m_shots = build + "/screenshots";
    QDir().mkpath(m_shots);

    const QString world = m_env->path("world");
    zelkWriteFile(world + "/world.json", "{}");
    zelkWriteFile(world + "/companies/C1/org.json", organisation());
    // The roster file has to be written before this start, as its path is passed on the command
    // line.
    QVERIFY(m_server.start({"--roster", "C1=" + world + "/companies/C1/org.json"}));
    const quint16 peerPort = m_peerPort.port();
    const quint16 lanPort = m_lanPort.port();
    QVERIFY(peerPort && lanPort);
    // Takes the options by value and fills in what both agents share. The log paths are built from
    // the id, so that the two do not write into each other's files.
    auto options = [&](ZelkRigAgent::Options o) {
        o.program = agent;
        o.arguments = QStringList{"--windows"};
        const QString root = m_env->root() + "/" + o.id;
        o.environment = QStringList{"QT_QPA_PLATFORM=xcb", "ZELK_UI_LOG=" + root + "/ui.log",
                                    "ZELK_SHELL_CAPTURE=" + root + "/shell.log", "ZELK_FT_PEER_WAIT_MS=3000"};
        return o;
    };
    ZelkRigAgent::Options a = options({"A", QStringLiteral("甲"), "jia", "127.0.0.2", "127.0.0.251", peerPort, lanPort,
                                       m_server.port(), "0"});
    ZelkRigAgent::Options b = options({"B", QStringLiteral("乙"), "yi", "127.0.0.3", "127.0.0.250", peerPort, lanPort,
                                       m_server.port(), "0"});
    // Prepared twice because of a circle: the web service needs the account files at its start,
    // while its address, which the agents need, is known only afterwards. The second round passes
    // that address on.
    m_a.prepare(m_env->root(), a);
    m_b.prepare(m_env->root(), b);
    QVERIFY(m_web.start({"--data", world, "--account", m_a.accountFile(), "--account", m_b.accountFile()}));
    a.cloudWebsite = b.cloudWebsite = m_web.url(QString());
    m_a.prepare(m_env->root(), a);
    m_b.prepare(m_env->root(), b);
    QVERIFY(m_b.restart());
    QVERIFY(m_a.restart());
    // Nothing is asked of the user but what a test shows and answers.
    m_a.writeFile("answers.json", "{}");
    // B is asked whether to open the folder after receiving. The prepared answer keeps that
    // question from waiting for a user.
    m_b.writeFile("answers.json", QJsonDocument(QJsonObject{{"是否打开所在目录", 0}}).toJson());
    for (ZelkRigAgent *agent : {&m_a, &m_b}) {
        QJsonObject org;
        // Loading goes on in the agent by itself, so each round asks again until the answer says
        // loaded. The tests need the organisation for the panel and the chooser.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                agent->send({{"cmd", "org"}});
                return agent->waitFor("org", &org, 5000) && org.value("loaded").toBool();
            }(),
            WaitMs);
    }
    m_source = m_env->path("source");
}

void tst_FtOrgWindowsE2e::cleanupTestCase()
{
    // The agents go before the folder they run from and write to.
    m_a.kill9();
    m_b.kill9();
    delete m_env;
}

bool tst_FtOrgWindowsE2e::waitForWindow(ZelkRigAgent &agent, const QString &className, int timeoutMs)
{
    return agent.waitForWindow(className, timeoutMs);
}

bool tst_FtOrgWindowsE2e::shot(ZelkRigAgent &agent, const QString &window, const QString &name)
{
    return agent.shot(window, m_shots + "/" + name, WaitMs);
}

bool tst_FtOrgWindowsE2e::click(ZelkRigAgent &agent, const QString &window, const QString &object)
{
    return agent.click(window, object);
}

QJsonArray tst_FtOrgWindowsE2e::table(ZelkRigAgent &agent, const QString &window, const QString &object)
{
    agent.send({{"cmd", "table"}, {"window", window}, {"object", object}});
    QJsonObject line;
    // The outcome of the wait is not looked at: a line without rows simply gives an empty table,
    // and callers compare the row count.
    agent.waitFor("table", &line, 5000);
    return line.value("rows").toArray();
}

bool tst_FtOrgWindowsE2e::receive(const QStringList &sources)
{
    // Both marks are taken before B accepts, because file data may flow from that moment on.
    const int since = m_server.trace().size();
    const int results = m_b.lines("result").size();
    if (!m_b.waitFor("offer", nullptr, WaitMs) || !waitForWindow(m_b, "ZelkRecieveFileForm"))
        return false;
    if (!click(m_b, "ZelkRecieveFileForm", "pushButton_OK"))
        return false;
    QJsonObject result;
    QElapsedTimer t;
    t.start();
    // Lines of earlier transfers stay in the list, so a new result shows as a higher count: in the
    // second test it starts at one and must reach two.
    while (m_b.lines("result").size() <= results && t.elapsed() < WaitMs)
        m_b.waitFor("result", &result, 1000);
    // The newest result must carry state 4; any other outcome fails the transfer.
    if (m_b.lines("result").size() <= results || m_b.lines("result").last().value("state").toInt() != 4)
        return false;
    // The subfolder is named after the sender: A's name with the account name in brackets.
    const QString target = m_b.receiveFolder() + QStringLiteral("/甲(jia)/");
    qint64 size = 0;
    for (const QString &source : sources) {
        const QFileInfo info(source);
        QStringList files{source};
        // A folder is replaced by the files at any depth below it. Empty folders are therefore not
        // checked.
        if (info.isDir()) {
            files.clear();
            QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        }
        for (const QString &file : qAsConst(files)) {
            // Relative to the parent of the source, so a sent folder keeps its own name:
            // 项目资料/图纸/平面.bin. For a single file just the file name is left.
            const QString received = target + QDir(info.absolutePath()).relativeFilePath(file);
            if (digest(received) != digest(file)) {
                qWarning() << "not received whole:" << received;
                return false;
            }
            // Adds up the size of the sources, which the relayed bytes are compared with.
            size += QFileInfo(file).size();
        }
    }
    // Neither reaches the other directly: every byte came through the relay.
    const qint64 relayed = relayedFromA(m_server.trace(), since);
    // Must match exactly: fewer bytes would mean that some took another way, more that some were
    // sent twice.
    if (relayed != size)
        qWarning() << "relayed" << relayed << "of" << size;
    return relayed == size;
}

void tst_FtOrgWindowsE2e::dropOnTheOrganisationPanel()
{
    const QString file = zelkWriteFile(m_source + QStringLiteral("/周报.docx"), zelkRandomBytes(300000, 11));
    m_a.send({{"cmd", "orgwindow"}, {"x", 60}, {"y", 60}});
    QVERIFY(waitForWindow(m_a, "ZelkOrgForm"));
    // B's tile takes drops once the server has reported B online; a drop
    // without files only probes it.
    const QJsonObject probe{{"cmd", "drop"}, {"window", "ZelkOrgForm"}, {"class", "ZelkDragLable"},
                            {"label", QStringLiteral("乙")}, {"paths", QJsonArray()}};
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QJsonObject line;
            m_a.send(probe);
            return m_a.waitFor("dropped", &line, 5000) && line.value("active").toBool();
        }(),
        WaitMs);
    QVERIFY(shot(m_a, "ZelkOrgForm", "filetrans-org-panel.png"));
    // The same command as the probe, now with a path, so it reaches the very tile that has just
    // been found active.
    QJsonObject drop = probe;
    drop.insert("paths", QJsonArray{file});
    m_a.send(drop);
    QVERIFY(m_a.waitFor("dropped", nullptr, WaitMs));
    QVERIFY(waitForWindow(m_a, "ZelkChooseFileForm"));
    // No click on Send comes before this: a drop on a tile starts the transfer by itself, unlike
    // the chooser's way below.
    QVERIFY(receive(file));
}

void tst_FtOrgWindowsE2e::chooserPicksByInitials()
{
    const QString file = zelkWriteFile(m_source + "/plan.bin", zelkRandomBytes(200000, 12));
    // The window of the last Send closes after its summary.
    QTest::qWait(500);
    m_a.send({{"cmd", "sendfiles"}, {"paths", QJsonArray{file}}});
    QVERIFY(waitForWindow(m_a, "ZelkChooseFileForm"));
    QVERIFY(click(m_a, "ZelkChooseFileForm", "btn_AddPerson"));
    QVERIFY(waitForWindow(m_a, "ChooseRecipientForm"));
    // Has no text yet; each use adds its own to a copy.
    const QJsonObject search{{"cmd", "type"}, {"window", "ChooseRecipientForm"}, {"class", "ZelkEmployeeSearchEdit"}};
    QJsonObject typed = search;
    typed.insert("text", "y");
    m_a.send(typed);
    QJsonObject line;
    QVERIFY(m_a.waitFor("typed", &line, WaitMs));
    // Typed without Return at first, so that the screenshot shows the hits before one is picked.
    QCOMPARE(line.value("text").toString(), QStringLiteral("y"));
    QVERIFY(shot(m_a, "ChooseRecipientForm", "filetrans-chooser-search.png"));
    // Return picks the hit once B's presence is known (checked, listed).
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QJsonObject pick = search;
            pick.insert("text", "y");
            pick.insert("return", true);
            m_a.send(pick);
            m_a.waitFor("typed", nullptr, 5000);
            // Gives the chooser time to act on Return before its table is read. The loop ends with
            // the first row, so B is not picked again.
            QTest::qWait(300);
            return table(m_a, "ChooseRecipientForm", "tableWidget").size() == 1;
        }(),
        WaitMs);
    // Column 0 holds the name and column 2 the department, which shows that the initial y found 乙
    // (yi).
    const QJsonArray row = table(m_a, "ChooseRecipientForm", "tableWidget").at(0).toArray();
    QCOMPARE(row.at(0).toString(), QStringLiteral("乙"));
    QCOMPARE(row.at(2).toString(), QStringLiteral("研发部"));
    QVERIFY(shot(m_a, "ChooseRecipientForm", "filetrans-chooser-picked.png"));
    // OK hands the choice back to the send window; the transfer starts only with Send there.
    QVERIFY(click(m_a, "ChooseRecipientForm", "pushButtonOK"));
    QVERIFY(click(m_a, "ZelkChooseFileForm", "btn_Send"));
    QVERIFY(receive(file));
}

void tst_FtOrgWindowsE2e::historyListsBothTransfers()
{
    QTest::qWait(500);
    for (ZelkRigAgent *agent : {&m_a, &m_b}) {
        agent->send({{"cmd", "history"}});
        QVERIFY(waitForWindow(*agent, "ZelkTransHistoryForm"));
        const QJsonArray rows = table(*agent, "ZelkTransHistoryForm", "tableWidget");
        // Both sides keep their own history, and each must list exactly the two transfers of the
        // tests before.
        QCOMPARE(rows.size(), 2);
        // Newest first: the chooser's Send, then the panel's.
        QCOMPARE(rows.at(0).toArray().at(2).toString(), QStringLiteral("文件：plan.bin"));
        QCOMPARE(rows.at(1).toArray().at(2).toString(), QStringLiteral("文件：周报.docx"));
        // The same transfer reads as sent at A and as received at B.
        QCOMPARE(rows.at(0).toArray().at(1).toString(), agent == &m_a ? QStringLiteral("发送") : QStringLiteral("接收"));
    }
    QVERIFY(shot(m_a, "ZelkTransHistoryForm", "filetrans-history.png"));

    // Shown again, the panel lists B among the recent contacts too.
    m_a.send({{"cmd", "orgwindow"}, {"x", 80}, {"y", 80}});
    QVERIFY(waitForWindow(m_a, "ZelkOrgForm"));
    // The header is there only once somebody has been recorded. An answer to the drop is taken as
    // the sign that the tile was found; whether it is active does not matter for a header.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            m_a.send({{"cmd", "drop"}, {"window", "ZelkOrgForm"}, {"class", "ZelkDragLable"},
                      {"label", QStringLiteral("最近联系人")}, {"paths", QJsonArray()}});
            return m_a.waitFor("dropped", nullptr, 2000);
        }(),
        WaitMs);
    QVERIFY(shot(m_a, "ZelkOrgForm", "filetrans-org-panel-recent.png"));
}

void tst_FtOrgWindowsE2e::folderAndFilesThroughTheRelay()
{
    // The panel's path with a folder and two files, as the first part's
    // direct run sends them.
    QTest::qWait(500);
    // The nested folder and the Chinese names check that paths arrive unchanged, not just
    // contents.
    const QString folder = m_source + QStringLiteral("/项目资料");
    zelkWriteFile(folder + QStringLiteral("/说明.txt"), QStringLiteral("你好，世界").toUtf8());
    zelkWriteFile(folder + QStringLiteral("/图纸/平面.bin"), zelkRandomBytes(300000, 13));
    // Together 2517167 bytes: 15 for the text, 300000, 120000 and 2097152. The relay must show
    // exactly this sum.
    const QStringList sources{folder, zelkWriteFile(m_source + QStringLiteral("/报价单.xlsx"), zelkRandomBytes(120000, 14)),
                              zelkWriteFile(m_source + "/model.bin", zelkRandomBytes(2 * 1024 * 1024, 15))};
    // Names the recipient directly, without going through panel or chooser, and passes the folder
    // and both files as one offer.
    m_a.send({{"cmd", "sendwindow"}, {"id", "B"}, {"name", QStringLiteral("乙")},
              {"paths", QJsonArray::fromStringList(sources)}});
    QVERIFY(m_a.waitFor("send window", nullptr, WaitMs));
    QVERIFY(receive(sources));
}

// Agents and the message server end with the test.
int main(int argc, char *argv[])
{
    // Comes before anything is started, because a child process inherits its group from the parent
    // at its start.
    ZelkTestProcessGroup::lead();
    // No GUI application is needed, as all windows belong to the agents.
    QCoreApplication app(argc, argv);
    tst_FtOrgWindowsE2e tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_ftorgwindows_e2e.moc"
