/*
 * Drives whole file transfers through the real windows of two installed agents, A sending and B
 * receiving, with commands, clicks and waits for windows. A test usually sets the answers to
 * expected questions, lets A offer paths to B, and then checks B's result, the files received, the
 * texts logged from message boxes and a set of screenshots. The agents, B's receive folder and any
 * window left open are shared, and the tests run in the order of their slots. Later tests lean on
 * earlier ones: the overwrite test needs the files the first one delivered.
 */
#include "../rig/ZelkRigAgent.h"
#include "../rig/ZelkSlowForwarder.h"
#include "ZelkHeldPort.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestMessageServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

namespace {

constexpr int WaitMs = 60000;

// Makes missing parent folders and replaces an existing file. Returns the path, so the call can
// stand inside a list of paths, or an empty string if the file cannot be opened.
QString writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(data);
    return path;
}

// The same seed gives the same bytes on each run. Sizes must be multiples of 4, as whole 32-bit
// words are filled: 4000 bytes take 1000 words.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    return out;
}

// An unreadable file gives "missing", which no MD5 in hex can equal, so a file that never arrived
// fails the comparison with its source.
QByteArray digest(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Md5);
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result().toHex() : QByteArray("missing");
}

// Reads the whole log again on each call, one JSON object per line, so it can be polled. A log
// that does not exist yet is an empty list, not an error.
QStringList logTexts(const QString &path)
{
    QStringList out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd())
        out << QJsonDocument::fromJson(f.readLine()).object().value("text").toString();
    return out;
}

} // namespace

// Sender A and receiver B, each the test agent from the install tree with
// its windows on an X server; B is reached through a slow forwarder so a
// transfer can be watched and cut.
class tst_FtWindowsE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sendFromTheOrganisationPanelPath();
    void overwriteQuestionIsShown();
    void refusedOfferIsSummed();
    void cancelInTheMiddleShowsOnBothSides();
    void tooManyFilesAreRefusedAtOnce();
    void sendAgainAfterTheLinkDropped();
    void nameTheReceiverCannotSaveIsShownOnBothSides();

private:
    // A drops paths on B; B's window shows the offer.
    bool offer(const QStringList &paths);
    // Waits until the agent shows a window of that class.
    bool waitForWindow(ZelkRigAgent &agent, const QString &className, int timeoutMs = WaitMs);
    bool shot(ZelkRigAgent &agent, const QString &window, const QString &name);
    bool click(ZelkRigAgent &agent, const QString &window, const QString &object, const QString &text = QString());
    // Replaces all of the agent's rules. A key is a part of the question's text; "show" leaves the
    // box open for the test to click, and a number answers it without a click.
    void answers(ZelkRigAgent &agent, const QJsonObject &rules);

    ZelkTestEnvironment *m_env = nullptr;
    // The numbers every agent binds at its own address.
    ZelkHeldPort m_peerPort;
    ZelkHeldPort m_lanPort;
    ZelkTestMessageServer m_server;
    ZelkRigAgent m_a, m_b;
    ZelkSlowForwarder *m_forwarder = nullptr;
    QString m_shots;
    QString m_source;
    QStringList m_paths;
};

void tst_FtWindowsE2e::initTestCase()
{
    // The agents run with the xcb platform and need an X server.
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
    m_env = new ZelkTestEnvironment;
    const QString build = qEnvironmentVariable("ZELK_BUILD_DIR");
    const QString prefix = m_env->path("install/Zelk");
    // Both installs go to one prefix, so the agent runs from a tree laid out as installed, with
    // its Skin pictures, and not from the build directory.
    QCOMPARE(QProcess::execute("cmake", {"--install", build, "--prefix", prefix}), 0);
    QCOMPARE(QProcess::execute("cmake", {"--install", build, "--prefix", prefix, "--component", "demo"}), 0);
    const QString agent = prefix + "/Core/Bin/zelk_ft_agent";
    QVERIFY2(QFileInfo(agent).isExecutable(), qPrintable(agent));
    QVERIFY(QFileInfo::exists(prefix + "/Core/Bin/Skin/FileTransfer/wendang.png"));
    // Kept under the build directory, apart from the test environment's own files.
    m_shots = build + "/screenshots";
    QDir().mkpath(m_shots);

    // Comes before the agents, whose options carry the server's port.
    QVERIFY(m_server.start());
    const quint16 peerPort = m_peerPort.port();
    const quint16 lanPort = m_lanPort.port();
    QVERIFY(peerPort && lanPort);
    // Adds to an agent's options what both need for their windows. The logs go to a folder named
    // after the id, the same place where the tests later look through root().
    const auto withWindows = [&](ZelkRigAgent::Options o) {
        o.program = agent;
        o.arguments = QStringList{"--windows"};
        const QString root = m_env->root() + "/" + o.id;
        o.environment = QStringList{"QT_QPA_PLATFORM=xcb", "ZELK_UI_LOG=" + root + "/ui.log",
                                    "ZELK_SHELL_CAPTURE=" + root + "/shell.log", "ZELK_FT_PEER_WAIT_MS=60000"};
        return o;
    };
    // B binds 127.0.0.3 and reports 127.0.0.5, where the forwarder lets A's
    // bytes through at 4 MiB/s.
    QVERIFY(m_b.start(m_env->root(), withWindows({"B", QStringLiteral("乙"), "yi", "127.0.0.3", "127.0.0.5",
                                                  peerPort, lanPort, m_server.port(), "0"})));
    QVERIFY(m_a.start(m_env->root(), withWindows({"A", QStringLiteral("甲"), "jia", "127.0.0.2", "127.0.0.2",
                                                  peerPort, lanPort, m_server.port(), "0"})));
    // Listens on B's port number at the address B reports. At this rate the 12 MiB files below
    // take about three seconds, which leaves time for pictures and for a cancel in the middle.
    m_forwarder = new ZelkSlowForwarder(QHostAddress("127.0.0.5"), peerPort, QHostAddress("127.0.0.2"),
                                        QHostAddress("127.0.0.3"), 4 * 1024 * 1024);
    QVERIFY(m_forwarder->isListening());

    m_source = m_env->path("source");
    // The entry is the folder 项目资料, not the text file in it: absolutePath() drops the file name.
    // The bin file written next lies inside that folder and travels with it. Tests pick from this
    // list by position, so keep its order: folder, spreadsheet, model.bin.
    m_paths << QFileInfo(writeFile(m_source + QStringLiteral("/项目资料/说明.txt"),
                                   QStringLiteral("你好，世界").toUtf8()))
                   .absolutePath();
    writeFile(m_source + QStringLiteral("/项目资料/图纸/平面.bin"), randomBytes(300000, 1));
    m_paths << writeFile(m_source + QStringLiteral("/报价单.xlsx"), randomBytes(120000, 2));
    m_paths << writeFile(m_source + "/model.bin", randomBytes(12 * 1024 * 1024, 3));
}

// Also runs when initTestCase stopped early; the pointers are null then, which delete accepts.
void tst_FtWindowsE2e::cleanupTestCase()
{
    m_a.kill9();
    m_b.kill9();
    delete m_forwarder;
    delete m_env;
}

void tst_FtWindowsE2e::answers(ZelkRigAgent &agent, const QJsonObject &rules)
{
    agent.writeFile("answers.json", QJsonDocument(rules).toJson());
}

bool tst_FtWindowsE2e::waitForWindow(ZelkRigAgent &agent, const QString &className, int timeoutMs)
{
    return agent.waitForWindow(className, timeoutMs);
}

bool tst_FtWindowsE2e::shot(ZelkRigAgent &agent, const QString &window, const QString &name)
{
    return agent.shot(window, m_shots + "/" + name, WaitMs);
}

// A button is named either by its object name, as in the transfer windows, or by its text with an
// empty object name, as in the message boxes.
bool tst_FtWindowsE2e::click(ZelkRigAgent &agent, const QString &window, const QString &object, const QString &text)
{
    return agent.click(window, object, text);
}

// Opens A's send window for B with the paths. Success needs both B's "offer" event and its receive
// window, so a caller can click there right away.
bool tst_FtWindowsE2e::offer(const QStringList &paths)
{
    // A send window that has just closed leaves the module's list first.
    QTest::qWait(300);
    m_a.send({{"cmd", "sendwindow"}, {"id", "B"}, {"name", QStringLiteral("乙")},
              {"paths", QJsonArray::fromStringList(paths)}});
    if (m_b.waitFor("offer", nullptr, WaitMs) && waitForWindow(m_b, "ZelkRecieveFileForm"))
        return true;
    // What the sender shows and was asked, for the log.
    m_a.send({{"cmd", "windows"}});
    // From here on only a report for a failed test, hence the short limit.
    QJsonObject line;
    m_a.waitFor("windows", &line, 5000);
    qWarning() << "no offer; sender's windows" << QJsonDocument(line).toJson(QJsonDocument::Compact)
               << "asked" << logTexts(m_a.root() + "/ui.log");
    return false;
}

void tst_FtWindowsE2e::sendFromTheOrganisationPanelPath()
{
    // Both boxes are left open, because this test takes their pictures and clicks them itself.
    answers(m_a, {{"被成功接收", "show"}});
    answers(m_b, {{"是否打开所在目录", "show"}});
    QVERIFY(offer(m_paths));
    QVERIFY(waitForWindow(m_a, "ZelkChooseFileForm"));
    QVERIFY(shot(m_b, "ZelkRecieveFileForm", "filetrans-receive-waiting.png"));
    QVERIFY(shot(m_a, "ZelkChooseFileForm", "filetrans-send-sending.png"));
    QVERIFY(click(m_b, "ZelkRecieveFileForm", "pushButton_OK"));
    // model.bin is the large file, so the progress pictures are taken while its bytes are still on
    // the way.
    QVERIFY(m_b.waitFor("file start", nullptr, WaitMs,
                        [](const QJsonObject &o) { return o.value("path").toString() == "model.bin"; }));
    QTest::qWait(1200); // a refresh with the speed of a whole second
    QVERIFY(shot(m_b, "ZelkRecieveFileForm", "filetrans-receive-progress.png"));
    QVERIFY(shot(m_a, "ZelkChooseFileForm", "filetrans-send-progress.png"));
    QJsonObject result;
    QVERIFY(m_b.waitFor("result", &result, WaitMs));
    // State 4 is a completed transfer; the cancelled one further down ends with 8.
    QCOMPARE(result.value("state").toInt(), 4);
    // B's window, done, under its question; "是" opens the folder.
    QVERIFY(waitForWindow(m_b, "TvMessageBox"));
    QVERIFY(shot(m_b, "ZelkRecieveFileForm", "filetrans-receive-done.png"));
    QVERIFY(shot(m_b, QString(), "filetrans-receive-done-question.png"));
    QVERIFY(click(m_b, "TvMessageBox", QString(), QStringLiteral("是")));
    // The summary box on A, shown for its picture, then closed.
    QVERIFY(waitForWindow(m_a, "TvMessageBox"));
    QVERIFY(shot(m_a, "TvMessageBox", "filetrans-summary.png"));
    QVERIFY(click(m_a, "TvMessageBox", QString(), QStringLiteral("确定")));

    // B files what it receives under a folder named after the sender, as name(login code).
    const QString target = m_b.receiveFolder() + QStringLiteral("/甲(jia)");
    int files = 0;
    // Walks the source tree and looks for each file at the same relative path under the target, so
    // nested folders such as 图纸 are checked as well.
    QDirIterator it(m_source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString received = target + "/" + QDir(m_source).relativeFilePath(source);
        QCOMPARE(digest(received), digest(source));
        ++files;
    }
    // Two files in the folder plus the two single ones. The count also keeps an empty walk from
    // passing as a success.
    QCOMPARE(files, 4);
    QVERIFY(logTexts(m_b.root() + "/ui.log").contains(QStringLiteral("文件接收完毕,是否打开所在目录？")));
    QFile capture(m_b.root() + "/shell.log");
    QVERIFY(capture.open(QIODevice::ReadOnly));
    const QString selected = QString::fromUtf8(capture.readAll());
    // The agent logs what it would show in the file manager. A dropped file is selected itself, a
    // dropped folder as the folder and not as the files in it.
    QVERIFY2(selected.contains("select\t" + target + "/model.bin"), qPrintable(selected));
    QVERIFY(selected.contains("select\t" + target + QStringLiteral("/项目资料")));
    QVERIFY(logTexts(m_a.root() + "/ui.log").contains(QStringLiteral("发送给[乙]的文件被成功接收！")));
}

void tst_FtWindowsE2e::overwriteQuestionIsShown()
{
    answers(m_a, QJsonObject());
    answers(m_b, {{"是否覆盖", "show"}, {"是否打开所在目录", 0}});
    // The folder and the spreadsheet, both at B's target since the first test, so the question has
    // to come.
    QVERIFY(offer(m_paths.mid(0, 2)));
    QVERIFY(click(m_b, "ZelkRecieveFileForm", "pushButton_OK"));
    QVERIFY(waitForWindow(m_b, "TvMessageBox"));
    QVERIFY(shot(m_b, "TvMessageBox", "filetrans-overwrite-question.png"));
    // 全部是 answers for all files at once; the test does not click a second time.
    QVERIFY(click(m_b, "TvMessageBox", QString(), QStringLiteral("全部是")));
    QJsonObject result;
    QVERIFY(m_b.waitFor("result", &result, WaitMs));
    QCOMPARE(result.value("state").toInt(), 4);
    // Identical targets were skipped, not sent again.
    QVERIFY(m_b.lines("file start").size() >= 2);
    // The size is checked first because last() must not be called on an empty list. The last entry
    // belongs to this transfer.
    QVERIFY(m_b.lines("file start").last().value("skipped").toBool());
}

void tst_FtWindowsE2e::refusedOfferIsSummed()
{
    answers(m_b, QJsonObject());
    QVERIFY(offer({m_paths.at(1)}));
    QVERIFY(click(m_b, "ZelkRecieveFileForm", "pushButton_Cancel"));
    // The summary holds more than this phrase, so the texts are joined and searched for a part;
    // contains() on the list would need the whole text to match.
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(m_a.root() + "/ui.log").join('\n').contains(QStringLiteral("乙：拒绝了接收您发送的文件；")),
                             WaitMs);
    // The window is back in its selection layout, ready to send again.
    QVERIFY(waitForWindow(m_a, "ZelkChooseFileForm"));
    QVERIFY(shot(m_a, "ZelkChooseFileForm", "filetrans-send-selection.png"));
    // Closed so that the next test's drop opens a new window, which sends by itself.
    QVERIFY(click(m_a, "ZelkChooseFileForm", "btn_Cancel"));
    QTest::qWait(300);
}

void tst_FtWindowsE2e::cancelInTheMiddleShowsOnBothSides()
{
    // Answer 1 confirms the cancel. Without this rule A's question would not be answered by the
    // test.
    answers(m_a, {{"文件正在传输", 1}});
    answers(m_b, QJsonObject());
    // A new file, because one that B already has would be skipped and leave nothing to cancel.
    const QString fresh = writeFile(m_source + "/fresh.bin", randomBytes(12 * 1024 * 1024, 9));
    QVERIFY(offer({fresh}));
    QVERIFY(click(m_b, "ZelkRecieveFileForm", "pushButton_OK"));
    QVERIFY(m_b.waitFor("file start", nullptr, WaitMs,
                        [](const QJsonObject &o) { return o.value("path").toString() == "fresh.bin"; }));
    // Half a second into a transfer of about three, so the cancel falls in the middle.
    QTest::qWait(500);
    QVERIFY(click(m_a, "ZelkChooseFileForm", "btn_CancelSend"));
    QJsonObject result;
    QVERIFY(m_b.waitFor("result", &result, WaitMs));
    QCOMPARE(result.value("state").toInt(), 8);
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(m_b.root() + "/ui.log").contains(QStringLiteral("对方取消了文件传输。")), WaitMs);
    QVERIFY(logTexts(m_a.root() + "/ui.log").contains(QStringLiteral("文件正在传输，确定要取消吗？")));
    // What arrived before the cancel must not remain under the file's final name.
    QVERIFY(!QFileInfo::exists(m_b.receiveFolder() + QStringLiteral("/甲(jia)/fresh.bin")));
}

void tst_FtWindowsE2e::tooManyFilesAreRefusedAtOnce()
{
    // 900 pictures dropped one by one make an offer too large for one
    // message: A says so at once and B hears nothing.
    const QString text =
        QStringLiteral("文件个数过多或文件说明过长，无法发送。请减少文件个数（可先将文件放入一个文件夹），或缩短文件说明。");
    answers(m_a, {{"文件个数过多", "show"}});
    answers(m_b, QJsonObject());
    QStringList pictures;
    // The number is padded to six digits, so i = 7 gives IMG_20260314_000007.jpg.
    for (int i = 0; i < 900; ++i)
        pictures << writeFile(m_env->path("pictures/IMG_20260314_%1.jpg").arg(i, 6, 10, QChar('0')), "jpeg");
    // Counted before the drop and compared at the end, to show that no offer reached B.
    const int offersBefore = m_b.lines("offer").size();
    // A window left open takes dropped files in without sending: closed first.
    if (waitForWindow(m_a, "ZelkChooseFileForm", 3000))
        QVERIFY(click(m_a, "ZelkChooseFileForm", "btn_Cancel"));
    QTest::qWait(300);
    m_a.send({{"cmd", "sendwindow"}, {"id", "B"}, {"name", QStringLiteral("乙")},
              {"paths", QJsonArray::fromStringList(pictures)}});
    QVERIFY(waitForWindow(m_a, "TvMessageBox"));
    QVERIFY(shot(m_a, QString(), "filetrans-send-offer-too-large.png"));
    QVERIFY(click(m_a, "TvMessageBox", QString(), QStringLiteral("确定")));
    // The box's line is written once its loop has returned, after the click.
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(m_a.root() + "/ui.log").contains(text), WaitMs);
    // Still the selection layout, ready for fewer files.
    QVERIFY(waitForWindow(m_a, "ZelkChooseFileForm"));
    QVERIFY(click(m_a, "ZelkChooseFileForm", "btn_Cancel"));
    QTest::qWait(300);
    // Checked last, after the box and the window are gone, so an offer sent in spite of the
    // message has had time to arrive.
    QCOMPARE(m_b.lines("offer").size(), offersBefore);
}

void tst_FtWindowsE2e::sendAgainAfterTheLinkDropped()
{
    // The server holds A's ask for B; A's link drops and comes back; A's
    // user presses 发送 again and B's window shows the offer.
    answers(m_a, {{"被成功接收", 0}});
    answers(m_b, {{"是否打开所在目录", 0}});
    // An open window is possible here, not required: its absence within three seconds is no
    // failure.
    if (waitForWindow(m_a, "ZelkChooseFileForm", 3000))
        QVERIFY(click(m_a, "ZelkChooseFileForm", "btn_Cancel"));
    QTest::qWait(300);
    // A name B does not have yet, so no overwrite question comes up, for which B has no rule here.
    const QString path = writeFile(m_source + QStringLiteral("/断线后.txt"), randomBytes(4000, 10));
    // Must be in place before the window opens, since A asks for B as soon as the files are
    // dropped.
    QCOMPARE(m_server.control(QJsonObject{{"cmd", "hold-look-up"}, {"id", "A"}}).value("ok"), QJsonValue(true));
    // Not through offer(), which would wait for an offer that cannot come while the look-up is
    // held.
    m_a.send({{"cmd", "sendwindow"}, {"id", "B"}, {"name", QStringLiteral("乙")}, {"paths", QJsonArray{path}}});
    QVERIFY(waitForWindow(m_a, "ZelkChooseFileForm"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            // The trace is read anew on each poll. The link may be dropped only once the server
            // really holds A's ask; dropped earlier, the test would not cover a request lost on
            // its way.
            for (const QJsonObject &line : m_server.trace()) {
                if (line.value("event").toString() == "held" && line.value("id").toString() == "A")
                    return true;
            }
            return false;
        }(),
        WaitMs);
    QCOMPARE(m_server.control(QJsonObject{{"cmd", "drop"}, {"id", "A"}}).value("ok"), QJsonValue(true));
    QVERIFY(m_a.waitFor("signed in", nullptr, WaitMs));
    QVERIFY(shot(m_a, "ZelkChooseFileForm", "filetrans-send-after-drop.png"));
    // The same window is used again, so this also shows that the lost ask did not leave it stuck.
    QVERIFY(click(m_a, "ZelkChooseFileForm", "btn_Send"));
    QVERIFY(m_b.waitFor("offer", nullptr, WaitMs));
    QVERIFY(waitForWindow(m_b, "ZelkRecieveFileForm"));
    QVERIFY(shot(m_a, "ZelkChooseFileForm", "filetrans-send-after-drop-sending.png"));
    QVERIFY(click(m_b, "ZelkRecieveFileForm", "pushButton_OK"));
    QJsonObject result;
    QVERIFY(m_b.waitFor("result", &result, WaitMs));
    QCOMPARE(result.value("state").toInt(), 4);
    QCOMPARE(digest(m_b.receiveFolder() + QStringLiteral("/甲(jia)/断线后.txt")), digest(path));
}

void tst_FtWindowsE2e::nameTheReceiverCannotSaveIsShownOnBothSides()
{
    // A sends "c:notes.txt": B's user is told in a box which offer from
    // whom was not taken and why, and A's summary says why B cannot save it.
    answers(m_a, {{"无法保存", "show"}});
    answers(m_b, {{"未接收", "show"}});
    if (waitForWindow(m_a, "ZelkChooseFileForm", 3000))
        QVERIFY(click(m_a, "ZelkChooseFileForm", "btn_Cancel"));
    QTest::qWait(300);
    // A colon is an ordinary character in a Linux file name, so the file can be made here, while
    // the receiver reads the start of the name as a drive letter.
    const QString path = writeFile(m_source + "/names/c:notes.txt", "notes");
    // Sent directly, because offer() waits for a receive window and B shows only a message box
    // this time.
    m_a.send({{"cmd", "sendwindow"}, {"id", "B"}, {"name", QStringLiteral("乙")}, {"paths", QJsonArray{path}}});
    QVERIFY(waitForWindow(m_b, "TvMessageBox"));
    QVERIFY(shot(m_b, "TvMessageBox", "filetrans-receive-not-taken.png"));
    QVERIFY(click(m_b, "TvMessageBox", QString(), QStringLiteral("确定")));
    QVERIFY(waitForWindow(m_a, "TvMessageBox"));
    QVERIFY(shot(m_a, "TvMessageBox", "filetrans-send-not-taken.png"));
    QVERIFY(click(m_a, "TvMessageBox", QString(), QStringLiteral("确定")));
    // Polled, since a box's text is logged only after the box has closed.
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(m_b.root() + "/ui.log")
                                 .contains(QStringLiteral("未接收甲(jia)发送的文件：无法保存“c:notes.txt”，名称以盘符开头。")),
                             WaitMs);
    // Here the list is searched for the whole text, line breaks included, so the summary must name
    // this one reason and nothing else.
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(m_a.root() + "/ui.log")
                                 .contains(QStringLiteral("\r\n乙：无法保存您发送的“c:notes.txt”，名称以盘符开头；\r\n")),
                             WaitMs);
    QVERIFY(waitForWindow(m_a, "ZelkChooseFileForm"));
    QVERIFY(shot(m_a, "ZelkChooseFileForm", "filetrans-send-not-taken-selection.png"));
    QVERIFY(click(m_a, "ZelkChooseFileForm", "btn_Cancel"));
    QTest::qWait(300);
}

// Agents and the message server end with the test.
int main(int argc, char *argv[])
{
    ZelkTestProcessGroup::lead();
    // No GUI application is needed in this process, because the windows belong to the agents.
    QCoreApplication app(argc, argv);
    tst_FtWindowsE2e tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_ftwindows_e2e.moc"
