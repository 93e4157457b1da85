/*
 * Tests two services: closing companion programs through VekAppRegistry, and opening support chat
 * or web links. For the first, start() runs copies of the message tool under companion names, each
 * logging what it receives; a test passes arguments to killApps() and checks the logs and which
 * copies still run. For the second, opened links land in a file that capture() reads back. init()
 * gives each row a fresh environment, and registry or config values must be written before the
 * call that reads them. Message 2027 is the close request here, 2032 the question whether a
 * program agrees to exit.
 */
#include "App/Service/VekAppRegistry.h"
#include "App/Service/VekSupportChat.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkConfigIni.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QFile>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

// A running copy of the message tool under a companion's executable name,
// acting as a window with the property (or none of interest).
struct Companion
{
    std::unique_ptr<ZelkTestProcess> process = std::make_unique<ZelkTestProcess>();
    // May be shared: registryPriorityReordersClosing() lets three companions write to one file.
    QString log;

    // QProcess notices an exit only while it waits or while events are processed, so a check that
    // something still runs should follow a qWait().
    bool running() const { return process->process().state() == QProcess::Running; }
    QByteArray received() const
    {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Empty when nothing was opened, since the file then does not exist. The path comes from the
// variable set in init().
QByteArray capture()
{
    QFile f(qEnvironmentVariable("ZELK_SHELL_CAPTURE"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCompanionApps : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void builtInRowsAndRegistryGroups();
    void closeAppOfTwoRegisteredNames();
    void closeAppRefusesUnregisteredNames();
    void closeAllExceptIgnoresCase();
    void modeMustFollowTheCommand_data();
    void modeMustFollowTheCommand();
    void tryExitStopsAtARefusal();
    void tryExitEndsAllWhenEveryoneAgrees();
    void registryPriorityReordersClosing();
    void windowThatDoesNotAnswerIsEnded();
    void chatClientInstalled_data();
    void chatClientInstalled();
    void supportChatLinks_data();
    void supportChatLinks();
    void openLinkOnlyWebLinks_data();
    void openLinkOnlyWebLinks();

private:
    // Starts a copy of the tool named exeName (without ".exe") that acts as
    // a window with the property; log is the file of what it receives.
    Companion &start(const QString &exeName, const QString &property, const QStringList &extra = {},
                     const QString &log = QString());
    // Returns false if the program is still running after ZelkTestHangMs.
    static bool waitEnded(Companion &c);

    // Declared before m_companions and therefore destroyed after it, as the companions run from
    // this environment's folder and log there.
    std::unique_ptr<ZelkTestEnvironment> m_env;
    // Holds pointers so that the references handed out by start() stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<Companion>> m_companions;
};

void TestCompanionApps::init()
{
    m_env = std::make_unique<ZelkTestEnvironment>();
    m_env->setEnv("ZELK_SHELL_CAPTURE", QFile::encodeName(m_env->path(QStringLiteral("shell.txt"))));
    // Makes config.ini live in the row's own work folder, where supportChatLinks() writes its
    // setting.
    ZelkConfigIni::setBaseDir(m_env->workDir());
}

void TestCompanionApps::cleanup()
{
    // The companions go first because their programs and logs lie in the folder of m_env, which is
    // released last.
    m_companions.clear();
    ZelkConfigIni::setBaseDir(QString());
    m_env.reset();
}

// The copy's file name is what matters: the registry finds programs by executable name, so one
// tool can play them all. References returned here are valid until cleanup().
Companion &TestCompanionApps::start(const QString &exeName, const QString &property, const QStringList &extra,
                                    const QString &log)
{
    const QString program = m_env->path(QStringLiteral("bin/") + exeName);
    // The tool is copied once per name and environment; starting the same name again reuses the
    // copy.
    if (!QFile::exists(program)) {
        QDir().mkpath(m_env->path(QStringLiteral("bin")));
        QFile::copy(qEnvironmentVariable("ZELK_MSG_TOOL"), program);
    }
    auto c = std::make_unique<Companion>();
    c->log = log.isEmpty() ? m_env->path(exeName + QStringLiteral(".log")) : log;
    // A failed start only warns, because QVERIFY returns without a value and cannot be used in a
    // function that returns a reference. The test's later checks then show the failure.
    if (!c->process->start(program, QStringList{QStringLiteral("listen"), property, QStringLiteral("--log"), c->log}
                                        + extra,
                           QStringLiteral("ready")))
        qWarning() << "companion did not start:" << exeName;
    // After the move c is empty, so the reference has to come from the vector.
    m_companions.push_back(std::move(c));
    return *m_companions.back();
}

bool TestCompanionApps::waitEnded(Companion &c)
{
    return c.process->waitForFinished(ZelkTestHangMs);
}

void TestCompanionApps::builtInRowsAndRegistryGroups()
{
    const QString group = ZelkRegPaths::Apps + QStringLiteral("\\a");
    // Group a sets only ProcName, so the checks on Extra.exe further down show the defaults:
    // killed directly, priority 0. Group b sets a priority but no program name.
    PlatformRegistry::setString(group, QStringLiteral("ProcName"), QStringLiteral("Extra.exe"));
    PlatformRegistry::setString(ZelkRegPaths::Apps + QStringLiteral("\\b"), QStringLiteral("priority"), QStringLiteral("3"));
    VekAppRegistry registry;
    const QHash<QString, VekAppEntry> entries = registry.entries();
    // The count includes Extra.exe along with the built-in rows.
    QCOMPARE(entries.size(), 19);
    const VekAppEntry tip = entries.value(QStringLiteral("TvMsgTip.exe"));
    QVERIFY(tip.mainFormProp.isEmpty());
    QVERIFY(tip.canBeKilledDirectly);
    QCOMPARE(entries.value(QStringLiteral("Vek.exe")).priority, 10000);
    QCOMPARE(entries.value(QStringLiteral("Vek.exe")).mainFormProp, QStringLiteral("ZELK_MAIN_FRAME"));
    const VekAppEntry extra = entries.value(QStringLiteral("Extra.exe"));
    QCOMPARE(extra.procName, QStringLiteral("Extra.exe"));
    QVERIFY(extra.canBeKilledDirectly);
    QCOMPARE(extra.priority, 0);
    // Names are looked up in their exact letter case, which closeAppRefusesUnregisteredNames()
    // relies on.
    QVERIFY(!entries.contains(QStringLiteral("extra.exe")));
}

void TestCompanionApps::closeAppOfTwoRegisteredNames()
{
    Companion &manager = start(QStringLiteral("TvSoftMgr"), QStringLiteral("TVSOFTMGR_MAIN_FRAME"));
    // The registry does not look for this property, so Volscan counts as a program without a
    // window and is ended by name rather than asked.
    Companion &scanner = start(QStringLiteral("Volscan"), QStringLiteral("NOT_LOOKED_AT"));
    Companion &bystander = start(QStringLiteral("Seekwell"), QStringLiteral("NOT_LOOKED_AT_2"));
    VekAppRegistry registry;
    // The split yields two arguments, "-closeapp" and "TvSoftMgr.exe;Volscan.exe"; the program
    // names themselves are separated by semicolons.
    QVERIFY(registry.killApps(QString("-closeapp:TvSoftMgr.exe;Volscan.exe").split(QLatin1Char(':'))));
    // The window was asked to close; the program without one was ended.
    QCOMPARE(manager.received(), QByteArray("message 2027 0 0\n"));
    // The tool logs the close request and answers but does not quit. A window that answers is left
    // to close by itself, so the process is still there.
    QVERIFY(manager.running());
    QVERIFY(waitEnded(scanner));
    QVERIFY(bystander.running());
}

void TestCompanionApps::closeAppRefusesUnregisteredNames()
{
    Companion &stranger = start(QStringLiteral("Stranger"), QStringLiteral("STRANGER_FRAME"));
    Companion &other = start(QStringLiteral("Volscan"), QStringLiteral("NOT_LOOKED_AT"));
    VekAppRegistry registry;
    // ignoreMessage() also demands that the message appears, so these three lines check that every
    // refused name is reported, including the empty one.
    QTest::ignoreMessage(QtWarningMsg, "KillApp: not a companion program, left running: \"Stranger.exe\"");
    QTest::ignoreMessage(QtWarningMsg, "KillApp: not a companion program, left running: \"\"");
    QTest::ignoreMessage(QtWarningMsg, "KillApp: not a companion program, left running: \"volscan.exe\"");
    // The double semicolon gives an empty name between the two others. The mode is accepted in
    // mixed case, and the result is true although no program was closed.
    QVERIFY(registry.killApps({QStringLiteral("-CloseApp"), QStringLiteral("Stranger.exe;;volscan.exe")}));
    // Leaves time for an unwanted ending to show before the checks that both programs still run.
    QTest::qWait(300);
    QVERIFY(stranger.running());
    QVERIFY(stranger.received().isEmpty());
    // Registered names compare in their letter case.
    QVERIFY(other.running());
    // Refusing a name must not add it to the entries either.
    QVERIFY(!registry.entries().contains(QStringLiteral("Stranger.exe")));
}

// Unlike the names after -closeapp, the exceptions ignore letter case: "vek.exe" spares Vek.exe.
// Of the other two, the one with a known window is asked and the one without is ended.
void TestCompanionApps::closeAllExceptIgnoresCase()
{
    Companion &main = start(QStringLiteral("Vek"), QStringLiteral("ZELK_MAIN_FRAME"));
    Companion &project = start(QStringLiteral("VekProject"), QStringLiteral("VEKPROJECT_MAIN_FRAME"));
    Companion &viewer = start(QStringLiteral("VekProjViewer"), QStringLiteral("NOT_LOOKED_AT"));
    VekAppRegistry registry;
    QVERIFY(registry.killApps(QString("-closeappexcept:vek.exe").split(QLatin1Char(':'))));
    QVERIFY(main.received().isEmpty());
    QCOMPARE(project.received(), QByteArray("message 2027 0 0\n"));
    QVERIFY(waitEnded(viewer));
    QVERIFY(main.running());
}

void TestCompanionApps::modeMustFollowTheCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("result");
    // Splits into an empty text and "-closeallapp". The mode is expected in the first place, so
    // the second argument is not taken for it and nothing is closed.
    QTest::newRow("colon before the mode") << QString(":-closeallapp").split(QLatin1Char(':')) << true;
    QTest::newRow("unknown mode") << QStringList{QStringLiteral("-closeall")} << true;
    // The only row that returns false. An unknown mode or missing names still count as handled.
    QTest::newRow("no arguments") << QStringList() << false;
    QTest::newRow("except without names") << QStringList{QStringLiteral("-closeappexcept")} << true;
    QTest::newRow("closeapp without names") << QStringList{QStringLiteral("-closeapp")} << true;
}

void TestCompanionApps::modeMustFollowTheCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, result);
    // One companion would be ended directly and the other asked by message, so a wrongly accepted
    // mode would show on either route.
    Companion &viewer = start(QStringLiteral("VekProjViewer"), QStringLiteral("NOT_LOOKED_AT"));
    Companion &manager = start(QStringLiteral("TvSoftMgr"), QStringLiteral("TVSOFTMGR_MAIN_FRAME"));
    VekAppRegistry registry;
    QCOMPARE(registry.killApps(arguments), result);
    QTest::qWait(200);
    QVERIFY(viewer.running());
    QVERIFY(manager.received().isEmpty());
}

void TestCompanionApps::tryExitStopsAtARefusal()
{
    // An answer of 1 to message 2032 is a refusal.
    Companion &manager = start(QStringLiteral("TvSoftMgr"), QStringLiteral("TVSOFTMGR_MAIN_FRAME"),
                               {QStringLiteral("--answer"), QStringLiteral("1")});
    Companion &viewer = start(QStringLiteral("VekProjViewer"), QStringLiteral("NOT_LOOKED_AT"));
    VekAppRegistry registry;
    // One refusal makes the whole call return false, and it has to come before any program is
    // ended: the viewer, which has no window to ask, must survive too.
    QVERIFY(!registry.killApps({QStringLiteral("-TryExitVek")}));
    QCOMPARE(manager.received(), QByteArray("message 2032 0 0\n"));
    QTest::qWait(200);
    QVERIFY(manager.running());
    QVERIFY(viewer.running());
}

void TestCompanionApps::tryExitEndsAllWhenEveryoneAgrees()
{
    // An answer of 0 means that the program agrees to exit.
    Companion &manager = start(QStringLiteral("TvSoftMgr"), QStringLiteral("TVSOFTMGR_MAIN_FRAME"),
                               {QStringLiteral("--answer"), QStringLiteral("0")});
    Companion &viewer = start(QStringLiteral("VekProjViewer"), QStringLiteral("NOT_LOOKED_AT"));
    VekAppRegistry registry;
    QVERIFY(registry.killApps({QStringLiteral("-tryexitvek")}));
    // Asked once, then ended by name without a close request.
    QVERIFY(waitEnded(manager));
    QVERIFY(waitEnded(viewer));
    // The log holds the question alone. A line with 2027 would mean that the program had also been
    // asked to close.
    QCOMPARE(manager.received(), QByteArray("message 2032 0 0\n"));
}

// Overrides two built-in rows through the registry and checks the order of the close requests: the
// lower number goes first, so Vek with 5 comes before TvSoftMgr with 8. With its built-in 10000 it
// would come after.
void TestCompanionApps::registryPriorityReordersClosing()
{
    const QString vekGroup = ZelkRegPaths::Apps + QStringLiteral("\\vek");
    PlatformRegistry::setString(vekGroup, QStringLiteral("ProcName"), QStringLiteral("Vek.exe"));
    PlatformRegistry::setDWord(vekGroup, QStringLiteral("priority"), 5);
    // Has to be written out, because a group that gives only a name is killed directly, as
    // Extra.exe shows, and would then receive no message to log.
    PlatformRegistry::setString(vekGroup, QStringLiteral("canBeKilledDirectly"), QStringLiteral("false"));
    PlatformRegistry::setString(vekGroup, QStringLiteral("mainFormProp"), QStringLiteral("ZELK_MAIN_FRAME"));
    const QString mgrGroup = ZelkRegPaths::Apps + QStringLiteral("\\mgr");
    PlatformRegistry::setString(mgrGroup, QStringLiteral("ProcName"), QStringLiteral("TvSoftMgr.exe"));
    PlatformRegistry::setDWord(mgrGroup, QStringLiteral("priority"), 8);
    PlatformRegistry::setString(mgrGroup, QStringLiteral("canBeKilledDirectly"), QStringLiteral("false"));
    PlatformRegistry::setString(mgrGroup, QStringLiteral("mainFormProp"), QStringLiteral("TVSOFTMGR_MAIN_FRAME"));

    // All three write to one log, each line tagged, in the order they are asked.
    const QString log = m_env->path(QStringLiteral("order.log"));
    // The programs are started in the reverse of the expected order, so the order of starting
    // cannot produce the right log by chance.
    start(QStringLiteral("TvSoftMgr"), QStringLiteral("TVSOFTMGR_MAIN_FRAME"), {QStringLiteral("--tag"), QStringLiteral("mgr")}, log);
    start(QStringLiteral("Vek"), QStringLiteral("ZELK_MAIN_FRAME"), {QStringLiteral("--tag"), QStringLiteral("vek")}, log);
    Companion &knowledge = start(QStringLiteral("Lorevault"), QStringLiteral("VekKnowledge_Main_Frame"),
                                 {QStringLiteral("--tag"), QStringLiteral("lore")}, log);
    VekAppRegistry registry;
    QCOMPARE(registry.entries().value(QStringLiteral("Vek.exe")).priority, 5);
    QVERIFY(registry.killApps({QStringLiteral("-exitvek")}));
    // The log is shared, so reading it through one companion shows the lines of all three.
    // Lorevault keeps its built-in priority and is asked ahead of both.
    QCOMPARE(knowledge.received(),
             QByteArray("lore message 2027 0 0\nvek message 2027 0 0\nmgr message 2027 0 0\n"));
}

void TestCompanionApps::windowThatDoesNotAnswerIsEnded()
{
    // The registry waits 300 ms for an answer that the window holds back for 5000 ms, so the wait
    // runs out and the program is ended. The request is still in the log.
    m_env->setEnv("ZELK_APP_CLOSE_WAIT_MS", "300");
    Companion &manager = start(QStringLiteral("TvSoftMgr"), QStringLiteral("TVSOFTMGR_MAIN_FRAME"),
                               {QStringLiteral("--delay"), QStringLiteral("5000")});
    VekAppRegistry registry;
    QVERIFY(registry.killApps({QStringLiteral("-closeapp"), QStringLiteral("TvSoftMgr.exe")}));
    QVERIFY(waitEnded(manager));
    QCOMPARE(manager.received(), QByteArray("message 2027 0 0\n"));
}

void TestCompanionApps::chatClientInstalled_data()
{
    QTest::addColumn<QString>("command"); // "@" stands for an existing program
    QTest::addColumn<bool>("installed");
    QTest::newRow("quoted with argument") << QStringLiteral("\"@\" \"%1\"") << true;
    QTest::newRow("plain path") << QStringLiteral("@") << true;
    // Becomes the program's path with "-gone" appended, a file that does not exist. A registered
    // command alone is not enough.
    QTest::newRow("missing program") << QStringLiteral("\"@-gone\" \"%1\"") << false;
    QTest::newRow("argument only") << QStringLiteral("\"%1\"") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestCompanionApps::chatClientInstalled()
{
    QFETCH(QString, command);
    QFETCH(bool, installed);
    const QString program = m_env->writeFile(QStringLiteral("chat/ChatClient"), "#!/bin/sh\n");
    // Filled in here because the path depends on the row's environment, which does not exist yet
    // when the data function runs.
    command.replace(QLatin1Char('@'), program);
    const QString key = QStringLiteral("HKEY_CLASSES_ROOT\\Tencent\\shell\\open\\command");
    // The empty row leaves the key out altogether. The command is otherwise stored under an empty
    // name, the key's default value.
    if (!command.isEmpty())
        PlatformRegistry::setString(key, QString(), command);
    QCOMPARE(isChatClientInstalled(), installed);
}

// An empty opened column means that no link is opened and that openSupportChat() returns false.
void TestCompanionApps::supportChatLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("client");
    QTest::addColumn<QString>("setting"); // written to config.ini when not empty
    QTest::addColumn<QByteArray>("opened");
    // The word is found anywhere in the text and in any letter case; whether a client is installed
    // decides between the client and the web address.
    QTest::newRow("support chat, web")
        << "x TENCENT_TUCAO y" << false << QString()
        << QByteArray("open-url\thttp://127.0.0.1/chat/web/contact?uin=800000001\n");
    QTest::newRow("support chat, client")
        << "tencent_tucao" << true << QString()
        << QByteArray("open-url\thttp://127.0.0.1/chat/client/message?uin=800000001\n");
    QTest::newRow("user group, web")
        << "Tencent_RuQun" << false << QString()
        << QByteArray("open-url\thttp://127.0.0.1/chat/web/join?idkey="
                      "3f5c1b0e9a7d2c4e6f8a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e\n");
    QTest::newRow("both words: support chat first")
        << "tencent_ruqun tencent_tucao" << false << QString()
        << QByteArray("open-url\thttp://127.0.0.1/chat/web/contact?uin=800000001\n");
    QTest::newRow("setting wins") << "tencent_tucao" << false << "https://chat.test/c?uin=42"
                                  << QByteArray("open-url\thttps://chat.test/c?uin=42\n");
    // A setting that is not a web link is refused, and the built-in address is not used in its
    // place.
    QTest::newRow("setting not a web link") << "tencent_tucao" << false << "file:///etc/passwd" << QByteArray();
    QTest::newRow("neither word") << "tencent" << false << QString() << QByteArray();
}

void TestCompanionApps::supportChatLinks()
{
    QFETCH(QString, text);
    QFETCH(bool, client);
    QFETCH(QString, setting);
    QFETCH(QByteArray, opened);
    // Makes isChatClientInstalled() true: the program file exists and the registered command names
    // it in quotes.
    if (client) {
        const QString program = m_env->writeFile(QStringLiteral("chat/ChatClient"), "#!/bin/sh\n");
        PlatformRegistry::setString(QStringLiteral("HKEY_CLASSES_ROOT\\Tencent\\shell\\open\\command"), QString(),
                                    QLatin1Char('"') + program + QStringLiteral("\" \"%1\""));
    }
    if (!setting.isEmpty())
        QVERIFY(ZelkConfigIni::setValue(QStringLiteral("SupportChat/ChatWebLink"), setting));
    // Expected only where a setting is refused. The row with neither word has no link to refuse,
    // and waiting for a warning there would fail the test.
    if (opened.isEmpty() && !setting.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("only http and https")));
    QCOMPARE(openSupportChat(text), !opened.isEmpty());
    QCOMPARE(capture(), opened);
}

void TestCompanionApps::openLinkOnlyWebLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QByteArray>("opened");
    QTest::newRow("http") << "http://127.0.0.1/a?b=c" << QByteArray("open-url\thttp://127.0.0.1/a?b=c\n");
    // The scheme is matched in any letter case and passed on in lower case.
    QTest::newRow("https, upper case") << "HTTPS://chat.test/x" << QByteArray("open-url\thttps://chat.test/x\n");
    QTest::newRow("host only") << "chat.test/x" << QByteArray("open-url\thttp://chat.test/x\n");
    QTest::newRow("file") << "file:///etc/passwd" << QByteArray();
    QTest::newRow("local path") << "/usr/bin/xterm" << QByteArray();
    QTest::newRow("script") << "javascript:alert(1)" << QByteArray();
    QTest::newRow("other scheme") << "ftp://chat.test/x" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
}

void TestCompanionApps::openLinkOnlyWebLinks()
{
    QFETCH(QString, link);
    QFETCH(QByteArray, opened);
    // Each refusal must warn, the empty link included.
    if (opened.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("only http and https")));
    QCOMPARE(openLink(link), !opened.isEmpty());
    // Checks the address as it was passed on, after the scheme was added or lowered; for a refused
    // link the capture must be empty.
    QCOMPARE(capture(), opened);
}

ZELK_TEST_MAIN(TestCompanionApps)
#include "tst_companionapps.moc"
