#include "ZelkTestEnvironment.h"

#include "../support/ZelkScriptedSender.h"

#include "Common/system/ZelkSettingsValues.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int WaitMs = ZelkTestHangMs;

QByteArray zelkBytes(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

// The test agent as a receiver: started signed in as ME, its listen port
// read from its events.
class Agent
{
public:
    ~Agent()
    {
        if (m_process.state() != QProcess::NotRunning) {
            send({{"cmd", "quit"}});
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // extra: variables of this agent's own environment.
    bool start(ZelkTestEnvironment &env, const QMap<QString, QString> &extra = {})
    {
        const QString account = env.writeFile(
            "account-ME.json",
            QJsonDocument(QJsonObject{{"account", "ME"},
                                      {"employeeId", "ME"},
                                      {"loginCode", "L-ME"},
                                      {"organizationId", "G-ME"},
                                      {"companies", QJsonArray{QJsonObject{{"id", "C1"}, {"name", "Firm"}}}},
                                      {"messageServerHost", "127.0.0.1"},
                                      {"messageServerPort", "1"}})
                .toJson());
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert("ZELK_LOGIN_ACCOUNT", account);
        pe.insert("ZELK_LOCAL_IPV4", "127.0.0.1");
        pe.insert("ZELK_LAN_BROADCAST", "127.255.255.255");
        pe.insert("ZELK_LAN_PORT", "1");
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            pe.insert(it.key(), it.value());
        m_process.setProcessEnvironment(pe);
        if (errorFile.isEmpty()) {
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            m_process.setProcessChannelMode(QProcess::SeparateChannels);
            m_process.setStandardErrorFile(errorFile);
        }
        m_process.start(qEnvironmentVariable("ZELK_FT_AGENT"), QStringList());
        QJsonObject line;
        if (!waitFor("listening", &line))
            return false;
        port = quint16(line.value("port").toInt());
        return port != 0 && waitFor("ready");
    }

    void send(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(1000);
    }

    // The next line with this event; lines before it are kept in seen.
    bool waitFor(const QString &event, QJsonObject *line = nullptr, int timeoutMs = WaitMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QJsonObject o = QJsonDocument::fromJson(m_process.readLine()).object();
                seen << o;
                if (o.value("event").toString() == event) {
                    if (line)
                        *line = o;
                    return true;
                }
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // The scripted sender lives in this process's event loop.
            QTest::qWait(10);
            m_process.waitForReadyRead(10);
        }
        return false;
    }

    // Visible windows of that class, asked of the agent.
    int windows(const QString &className)
    {
        send({{"cmd", "windows"}});
        QJsonObject line;
        if (!waitFor("windows", &line))
            return -1;
        int count = 0;
        for (const QJsonValue &w : line.value("list").toArray())
            count += w.toObject().value("class").toString() == className ? 1 : 0;
        return count;
    }

    QProcess m_process;
    quint16 port = 0;
    QList<QJsonObject> seen;
    // Where the agent's standard error goes, when set before start.
    QString errorFile;
};

QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot be read>");
}

} // namespace

// The agent's receiving commands and events, against a scripted sender.
class tst_ReceiveAgent : public QObject
{
    Q_OBJECT

private slots:
    void acceptAndReport();
    void refuse();
    void senderOutsideTheTableIsNotAutoAccepted();
    void questionsWithoutWindowGoToTheRules();
    void nameThatCannotBeSavedIsExplained_data();
    void nameThatCannotBeSavedIsExplained();
    void offersNotTakenWhileABoxIsUpShareTheNextBox_data();
    void offersNotTakenWhileABoxIsUpShareTheNextBox();
    void twoProgramsReceiveOneNameIntoOneFolder_data();
    void twoProgramsReceiveOneNameIntoOneFolder();
    void receptionOfAProgramThatDiedIsResumed_data();
    void receptionOfAProgramThatDiedIsResumed();
    void reofferWhileAnotherProgramReceivesTheSend_data();
    void reofferWhileAnotherProgramReceivesTheSend();
    void folderSwappedForALinkDuringAFolderSend();
};

void tst_ReceiveAgent::acceptAndReport()
{
    ZelkTestEnvironment env;
    Agent agent;
    QVERIFY(agent.start(env));
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(agent.port));
    QCOMPARE(sender.request(ZelkScriptedSender::verify("ME", "S"))->result, 0);
    sender.write(ZelkScriptedSender::offer("S", "Sam", {{"a.txt", "FILE", 1, 5}}, "说明"));
    QJsonObject offer;
    QVERIFY(agent.waitFor("offer", &offer));
    QCOMPARE(offer.value("sender").toString(), QString("S"));
    QCOMPARE(offer.value("description").toString(), QString("说明"));
    QCOMPARE(offer.value("items").toArray().size(), 1);
    const QString folder = env.path("inbox");
    agent.send({{"cmd", "accept"}, {"job", offer.value("job")}, {"folder", folder}});
    QVERIFY(sender.waitAnswers(2));
    QCOMPARE(sender.answers.last().result, 0);
    QCOMPARE(sender.sendFile(1, "a.txt", "hello", 1600000000), 1);
    QJsonObject line;
    QVERIFY(agent.waitFor("file start", &line));
    QCOMPARE(line.value("offset").toInt(), 0);
    QVERIFY(agent.waitFor("file end", &line));
    QCOMPARE(line.value("md5").toString(), ZelkScriptedSender::md5("hello").toUpper());
    QVERIFY(line.value("ok").toBool());
    QVERIFY(agent.waitFor("history", &line));
    QVERIFY(line.value("transId").toInt() > 0);
    QVERIFY(agent.waitFor("result", &line));
    QCOMPARE(line.value("state").toInt(), 4);
    QFile received(folder + "/a.txt");
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), QByteArray("hello"));
}

void tst_ReceiveAgent::refuse()
{
    ZelkTestEnvironment env;
    Agent agent;
    QVERIFY(agent.start(env));
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(agent.port));
    QVERIFY(sender.request(ZelkScriptedSender::verify("ME", "S")));
    sender.write(ZelkScriptedSender::offer("S", "Sam", {{"a.txt", "FILE", 1, 5}}));
    QJsonObject offer;
    QVERIFY(agent.waitFor("offer", &offer));
    agent.send({{"cmd", "refuse"}, {"job", offer.value("job")}});
    QVERIFY(sender.waitAnswers(2));
    QCOMPARE(sender.answers.last().type, QString("offer"));
    QCOMPARE(sender.answers.last().result, 1);
    QJsonObject line;
    QVERIFY(agent.waitFor("result", &line));
    QCOMPARE(line.value("state").toInt(), 6);
}

void tst_ReceiveAgent::senderOutsideTheTableIsNotAutoAccepted()
{
    ZelkTestEnvironment env;
    setConfigIniValue("FileTransfer/ReceiveMode", "1");
    Agent agent;
    QVERIFY(agent.start(env));
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(agent.port));
    QVERIFY(sender.request(ZelkScriptedSender::verify("ME", "S")));
    sender.write(ZelkScriptedSender::offer("S", "Sam", {{"a.txt", "FILE", 1, 5}}));
    QVERIFY(agent.waitFor("offer"));
    // Auto-acceptance would answer 10 ms after the offer.
    QVERIFY(!sender.waitAnswers(2, 1000));
    QCOMPARE(sender.answers.size(), 1);
}

void tst_ReceiveAgent::questionsWithoutWindowGoToTheRules()
{
    // The agent opens no receive window: the module answers the reception's
    // questions through the installed rules, which say overwrite (the job
    // alone would keep the file and receive under a stamped name).
    ZelkTestEnvironment env;
    env.setEnv("ZELK_UI_ANSWERS", QFile::encodeName(env.writeFile("answers.json", R"({"是否覆盖": 0})")));
    const QString log = env.path("ui.log");
    env.setEnv("ZELK_UI_LOG", QFile::encodeName(log));
    const QString folder = env.path("inbox");
    QVERIFY(QDir().mkpath(folder));
    env.writeFile("inbox/a.txt", "old");
    Agent agent;
    QVERIFY(agent.start(env));
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(agent.port));
    QVERIFY(sender.request(ZelkScriptedSender::verify("ME", "S")));
    sender.write(ZelkScriptedSender::offer("S", "Sam", {{"a.txt", "FILE", 1, 5}}));
    QJsonObject offer;
    QVERIFY(agent.waitFor("offer", &offer));
    agent.send({{"cmd", "accept"}, {"job", offer.value("job")}, {"folder", folder}});
    QVERIFY(sender.waitAnswers(2));
    QCOMPARE(sender.answers.last().result, 0);
    QCOMPARE(sender.sendFile(1, "a.txt", "hello", 1600000000), 1);
    QJsonObject line;
    QVERIFY(agent.waitFor("file end", &line));
    QCOMPARE(line.value("target").toString(), folder + "/a.txt");
    QFile received(folder + "/a.txt");
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), QByteArray("hello"));
    QFile asked(log);
    QVERIFY(asked.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = asked.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject question = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(question.value("kind").toString(), QString("questionAll"));
    QCOMPARE(question.value("title").toString(), QStringLiteral("文件传输"));
    QCOMPARE(question.value("text").toString(), QStringLiteral("文件a.txt已存在，是否覆盖？"));
}

void tst_ReceiveAgent::nameThatCannotBeSavedIsExplained_data()
{
    // ErrorMsg of the refusal (empty: the offer is shown and arrives) and
    // why the user reads in the box.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("why");
    QTest::newRow("drive prefix") << "c:notes.txt" << "drive-prefix:c:notes.txt"
                                  << QStringLiteral("无法保存“c:notes.txt”，名称以盘符开头");
    QTest::newRow("backslash") << "a\\b.txt" << "path-separator:a\\b.txt"
                               << QStringLiteral("无法保存“a\\b.txt”，名称含有“/”或“\\”");
    QTest::newRow("slash") << "a/b.txt" << "path-separator:a/b.txt"
                           << QStringLiteral("无法保存“a/b.txt”，名称含有“/”或“\\”");
    QTest::newRow("control character") << "a\tb.txt" << "control-character:a\tb.txt"
                                       << QStringLiteral("无法保存“a\uFFFDb.txt”，名称含有控制字符");
    QTest::newRow("parent folder") << ".." << "not-a-name:.."
                                   << QStringLiteral("无法保存“..”，这不是有效的文件名");
    QTest::newRow("the reception's partial suffix")
        << "notes.zelktmp" << "reserved-name:notes.zelktmp"
        << QStringLiteral("无法保存“notes.zelktmp”，这个名称留作接收中的文件和接收记录使用");
    QTest::newRow("the saved names' record, other case")
        << "SettingTrans.cfgS" << "reserved-name:SettingTrans.cfgS"
        << QStringLiteral("无法保存“SettingTrans.cfgS”，这个名称留作接收中的文件和接收记录使用");
    QTest::newRow("a colon inside a name arrives") << QStringLiteral("会议 10:30.txt") << QString() << QString();
}

void tst_ReceiveAgent::nameThatCannotBeSavedIsExplained()
{
    // The offer names "ok.txt" and then the name. One the receiving side
    // cannot save is refused before anyone sees the offer, with the name and
    // the reason for the sender, and a box for the receiving user that says
    // from whom and why.
    QFETCH(QString, name);
    QFETCH(QString, wire);
    QFETCH(QString, why);
    ZelkTestEnvironment env;
    // No rule: a box is answered as closed, and listed.
    env.setEnv("ZELK_UI_ANSWERS", QFile::encodeName(env.writeFile("answers.json", "{}")));
    const QString log = env.path("ui.log");
    env.setEnv("ZELK_UI_LOG", QFile::encodeName(log));
    const QString folder = env.path("inbox");
    Agent agent;
    QVERIFY(agent.start(env));
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(agent.port));
    QVERIFY(sender.request(ZelkScriptedSender::verify("ME", "S")));
    sender.write(ZelkScriptedSender::offer("S", "Sam", {{"ok.txt", "FILE", 1, 2}, {name, "FILE", 1, 5}}));
    if (wire.isEmpty()) {
        QJsonObject offer;
        QVERIFY(agent.waitFor("offer", &offer));
        agent.send({{"cmd", "accept"}, {"job", offer.value("job")}, {"folder", folder}});
        QVERIFY(sender.waitAnswers(2));
        QCOMPARE(sender.answers.last().result, 0);
        QCOMPARE(sender.sendFile(1, "ok.txt", "ok", 1600000000), 1);
        QCOMPARE(sender.sendFile(2, name, "hello", 1600000000), 1);
        QVERIFY(agent.waitFor("result"));
        QCOMPARE(readAllOf(folder + "/" + name), QByteArray("hello"));
        QVERIFY(!QFileInfo::exists(log));
        return;
    }
    QVERIFY(sender.waitAnswers(2));
    QCOMPARE(sender.answers.last().type, QString("offer"));
    QCOMPARE(sender.answers.last().result, 1);
    QCOMPARE(sender.answers.last().error, wire);
    const QString text = QStringLiteral("未接收Sam发送的文件：") + why + QStringLiteral("。");
    QJsonObject line;
    QVERIFY(agent.waitFor("not taken", &line));
    QCOMPARE(line.value("text").toString(), text);
    for (const QJsonObject &seen : qAsConst(agent.seen))
        QVERIFY(seen.value("event").toString() != "offer");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 0, WaitMs);
    const QList<QByteArray> lines = readAllOf(log).trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject box = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(box.value("kind").toString(), QString("information"));
    QCOMPARE(box.value("title").toString(), QStringLiteral("文件传输"));
    QCOMPARE(box.value("text").toString(), text);
}

void tst_ReceiveAgent::offersNotTakenWhileABoxIsUpShareTheNextBox_data()
{
    // Offers refused while the first one's box is up.
    QTest::addColumn<int>("waiting");
    QTest::newRow("3") << 3;
    QTest::newRow("10") << 10;
    QTest::newRow("15") << 15;
}

void tst_ReceiveAgent::offersNotTakenWhileABoxIsUpShareTheNextBox()
{
    // The first refusal's box, one line as ever, is up while more offers
    // are refused: the next box lists ten at most, says how many more
    // there were, and the program log holds those at its default level
    // (not a warning, which it drops). Both are real boxes on the screen.
    QFETCH(int, waiting);
    ZelkTestEnvironment env;
    env.setEnv("ZELK_UI_ANSWERS",
               QFile::encodeName(env.writeFile("answers.json", QStringLiteral("{\"未接收\": \"show\"}").toUtf8())));
    const QString log = env.path("ui.log");
    env.setEnv("ZELK_UI_LOG", QFile::encodeName(log));
    QString shots = qEnvironmentVariable("ZELK_BUILD_DIR");
    shots = shots.isEmpty() ? env.path("shots") : shots + "/screenshots";
    QDir().mkpath(shots);
    Agent agent;
    agent.errorFile = env.path("agent-errors.log");
    QVERIFY(agent.start(env, {{"QT_MESSAGE_PATTERN", "%{type}: %{message}"}}));
    const auto lineOf = [](int i) {
        return QStringLiteral("未接收Sam发送的文件：无法保存“c:%1.txt”，名称以盘符开头。").arg(i);
    };
    // One link per offer: a refusal ends its link.
    std::vector<std::unique_ptr<ZelkScriptedSender>> senders;
    const auto offer = [&](int i) {
        senders.push_back(std::make_unique<ZelkScriptedSender>());
        ZelkScriptedSender &sender = *senders.back();
        if (!sender.connectTo(agent.port) || !sender.request(ZelkScriptedSender::verify("ME", "S")))
            return false;
        sender.write(ZelkScriptedSender::offer("S", "Sam", {{QStringLiteral("c:%1.txt").arg(i), "FILE", 1, 5}}));
        QJsonObject line;
        return agent.waitFor("not taken", &line) && line.value("text").toString() == lineOf(i);
    };
    // The box's picture; false unless it lies inside the work area and its
    // texts have room.
    const auto shotOfBox = [&](const QString &name, QImage *picture) {
        agent.send({{"cmd", "shot"}, {"window", "TvMessageBox"}, {"path", shots + "/" + name}});
        QJsonObject line;
        if (!agent.waitFor("shot", &line) || !line.value("ok").toBool())
            return false;
        *picture = QImage(shots + "/" + name);
        const QRect frame(line.value("x").toInt(), line.value("y").toInt(), line.value("width").toInt(),
                          line.value("height").toInt());
        const QRect area(line.value("areaX").toInt(), line.value("areaY").toInt(), line.value("areaWidth").toInt(),
                         line.value("areaHeight").toInt());
        if (!area.contains(frame) || !line.value("cramped").toArray().isEmpty()) {
            qWarning() << "box" << frame << "work area" << area << line.value("cramped");
            return false;
        }
        return picture->size() == frame.size();
    };

    QVERIFY(offer(0));
    QTRY_COMPARE_WITH_TIMEOUT(agent.windows("TvMessageBox"), 1, WaitMs);
    QImage first;
    QVERIFY(shotOfBox("receive-not-taken-1.png", &first));
    QCOMPARE(first.size(), QSize(411, 200));
    for (int i = 1; i <= waiting; ++i)
        QVERIFY2(offer(i), qPrintable(QString::number(i)));
    agent.send({{"cmd", "click"}, {"window", "TvMessageBox"}, {"text", QStringLiteral("确定")}});
    QVERIFY(agent.waitFor("clicked"));
    // The first box has answered; the next one comes at once.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 0, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(agent.windows("TvMessageBox"), 1, WaitMs);
    QImage next;
    QVERIFY(shotOfBox(QStringLiteral("receive-not-taken-%1.png").arg(waiting), &next));
    agent.send({{"cmd", "click"}, {"window", "TvMessageBox"}, {"text", QStringLiteral("确定")}});
    QVERIFY(agent.waitFor("clicked"));
    QTRY_COMPARE_WITH_TIMEOUT(readAllOf(log).trimmed().split('\n').size(), 2, WaitMs);

    QStringList listed;
    for (int i = 1; i <= qMin(waiting, 10); ++i)
        listed << lineOf(i);
    if (waiting > 10)
        listed << QStringLiteral("另有%1次发送的文件未接收，详见日志。").arg(waiting - 10);
    const QList<QByteArray> boxes = readAllOf(log).trimmed().split('\n');
    QCOMPARE(QJsonDocument::fromJson(boxes.at(0)).object().value("text").toString(), lineOf(0));
    const QJsonObject second = QJsonDocument::fromJson(boxes.at(1)).object();
    QCOMPARE(second.value("kind").toString(), QString("information"));
    QCOMPARE(second.value("title").toString(), QStringLiteral("文件传输"));
    QCOMPARE(second.value("text").toString().split(QLatin1Char('\n')), listed);
    // The agent ends with its last window, or now.
    if (agent.m_process.state() != QProcess::NotRunning)
        agent.send({{"cmd", "quit"}});
    agent.m_process.waitForFinished(WaitMs);
    QCOMPARE(agent.m_process.state(), QProcess::NotRunning);
    const QString errors = QString::fromUtf8(readAllOf(agent.errorFile));
    for (int i = 1; i <= waiting; ++i) {
        const bool logged = errors.contains(QStringLiteral("info: offer not taken, not shown: \"%1\"").arg(lineOf(i)));
        QVERIFY2(logged == (i > 10), qPrintable(QString::number(i)));
    }
}

void tst_ReceiveAgent::twoProgramsReceiveOneNameIntoOneFolder_data()
{
    // The runtime folder of each program: the same, one each (a desktop
    // session and a remote shell), or none usable for the second (a path
    // that cannot be made stands for one that is full or not writable).
    QTest::addColumn<QString>("runtime");
    QTest::newRow("one runtime folder") << "shared";
    QTest::newRow("a runtime folder each") << "own";
    QTest::newRow("no usable runtime folder") << "unusable";
}

void tst_ReceiveAgent::twoProgramsReceiveOneNameIntoOneFolder()
{
    // Two programs of the same user receive report.xlsx into one folder at
    // the same time, their frames interleaved: each file answered as
    // finished lies whole under the name its program reports.
    QFETCH(QString, runtime);
    ZelkTestEnvironment env;
    const QString folder = env.path("inbox");
    Agent agents[2];
    ZelkScriptedSender senders[2];
    const QByteArray contents[2] = {QByteArray(200000, 'a'), QByteArray(200000, 'b')};
    const QString blocked = env.writeFile("not-a-folder", "");
    for (int i = 0; i < 2; ++i) {
        QMap<QString, QString> extra;
        if (runtime == "own")
            extra.insert("ZELK_RUNTIME_DIR", env.path(QStringLiteral("run%1").arg(i)));
        else if (runtime == "unusable" && i == 1)
            extra.insert("ZELK_RUNTIME_DIR", blocked + "/run");
        QVERIFY(agents[i].start(env, extra));
        QVERIFY(senders[i].connectTo(agents[i].port));
        QCOMPARE(senders[i].request(ZelkScriptedSender::verify("ME", "S"))->result, 0);
        senders[i].write(ZelkScriptedSender::offer("S", "Sam", {{"report.xlsx", "FILE", 1, 200000}}));
        QJsonObject offer;
        QVERIFY(agents[i].waitFor("offer", &offer));
        agents[i].send({{"cmd", "accept"}, {"job", offer.value("job")}, {"folder", folder}});
        QVERIFY(senders[i].waitAnswers(2));
        QCOMPARE(senders[i].answers.last().result, 0);
    }
    for (int i = 0; i < 2; ++i) {
        const ZelkScriptedSender::Answer *a = senders[i].request(
            ZelkScriptedSender::start(1, "report.xlsx", 200000, ZelkScriptedSender::md5(contents[i])));
        QVERIFY(a && a->type == "start" && a->result == 0);
    }
    for (int at = 0; at < 200000; at += 50000) {
        for (int i = 0; i < 2; ++i)
            QVERIFY(senders[i].request(ZelkScriptedSender::data(1, quint64(at), contents[i].mid(at, 50000))));
    }
    QStringList targets;
    for (int i = 0; i < 2; ++i) {
        const ZelkScriptedSender::Answer *a = senders[i].request(ZelkScriptedSender::end(1, 1600000000));
        QVERIFY(a && a->type == "end");
        QCOMPARE(a->result, 1);
        QJsonObject line;
        QVERIFY(agents[i].waitFor("file end", &line));
        QVERIFY(line.value("ok").toBool());
        QCOMPARE(line.value("md5").toString(), ZelkScriptedSender::md5(contents[i]).toUpper());
        targets << line.value("target").toString();
        QFile received(targets.last());
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), contents[i]);
    }
    QCOMPARE(targets.first(), folder + "/report.xlsx");
    QVERIFY(targets.last() != targets.first());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void tst_ReceiveAgent::receptionOfAProgramThatDiedIsResumed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("report.xlsx") << "report.xlsx";
    // As long as a folder holds: what the program keeps beside it has
    // shorter names of its own.
    QTest::newRow("255 bytes") << "ab" + QString(83, QChar(0x4e2d)) + ".txt";
}

void tst_ReceiveAgent::receptionOfAProgramThatDiedIsResumed()
{
    // A program dies in the middle of a file. Its hold on the name dies
    // with it: the next program of the user resumes the partial file under
    // the offered name, and the reception leaves nothing behind in the
    // runtime folder.
    QFETCH(QString, name);
    ZelkTestEnvironment env;
    const QString folder = env.path("inbox");
    const QByteArray content = zelkBytes(300000);
    const QVector<ZelkScriptedSender::Item> items{{name, "FILE", 1, quint64(content.size())}};
    const QString md5 = ZelkScriptedSender::md5(content);
    const auto runtimeEntries = [&env] {
        return QDir(env.runtimeDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    {
        Agent agent;
        QVERIFY(agent.start(env));
        const QStringList runtimeStarted = runtimeEntries();
        ZelkScriptedSender sender;
        QVERIFY(sender.connectTo(agent.port));
        QCOMPARE(sender.request(ZelkScriptedSender::verify("ME", "S"))->result, 0);
        sender.write(ZelkScriptedSender::offer("S", "Sam", items));
        QJsonObject offer;
        QVERIFY(agent.waitFor("offer", &offer));
        agent.send({{"cmd", "accept"}, {"job", offer.value("job")}, {"folder", folder}});
        QVERIFY(sender.waitAnswers(2));
        const ZelkScriptedSender::Answer *a =
            sender.request(ZelkScriptedSender::start(1, name, quint64(content.size()), md5));
        QVERIFY(a && a->result == 0);
        QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content.left(100000))));
        agent.m_process.kill();
        QVERIFY(agent.m_process.waitForFinished(WaitMs));
        QCOMPARE(runtimeEntries(), runtimeStarted);
    }
    QCOMPARE(QDir(folder).entryList({"*.zelktmp"}, QDir::Files | QDir::Hidden).size(), 1);
    Agent agent;
    QVERIFY(agent.start(env));
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(agent.port));
    QCOMPARE(sender.request(ZelkScriptedSender::verify("ME", "S"))->result, 0);
    sender.write(ZelkScriptedSender::offer("S", "Sam", items));
    QJsonObject offer;
    QVERIFY(agent.waitFor("offer", &offer));
    agent.send({{"cmd", "accept"}, {"job", offer.value("job")}, {"folder", folder}});
    QVERIFY(sender.waitAnswers(2));
    QCOMPARE(sender.answers.last().result, 0);
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, name, content, 1600000000, &started), 1);
    QCOMPARE(started.fileAddr, quint64(100000));
    QFile received(folder + "/" + name);
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), content);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({name}));
}

void tst_ReceiveAgent::reofferWhileAnotherProgramReceivesTheSend_data()
{
    // firstRuns: the first program still receives when the second gets its
    // Send; else it died. otherSend: the second gets another Send of the
    // sender into the folder, while eight records of other Sends, each
    // newer than the first's, leave the first's the oldest beyond the
    // limit; else the first's Send again.
    QTest::addColumn<bool>("firstRuns");
    QTest::addColumn<bool>("otherSend");
    QTest::newRow("first program receives") << true << false;
    QTest::newRow("first program receives, another Send and eight newer records") << true << true;
    QTest::newRow("first program died") << false << false;
}

void tst_ReceiveAgent::reofferWhileAnotherProgramReceivesTheSend()
{
    // The user keeps his report.xlsx, so the first program receives the Send
    // under a stamped name it saves for a resume. A second program of the
    // user gets the Send again (or another Send, which keeps a record of its
    // own). While the first runs, its saved names stay its own, neither
    // taken nor thrown out: the second receives the whole file under a name
    // of its own, and once the first has died, a later program resumes the
    // first's file under the first's name. A program that died holds nothing.
    QFETCH(bool, firstRuns);
    QFETCH(bool, otherSend);
    ZelkTestEnvironment env;
    const QString folder = env.path("inbox");
    env.writeFile("inbox/report.xlsx", "mine");
    const QByteArray content = zelkBytes(300000);
    const QVector<ZelkScriptedSender::Item> items{{"report.xlsx", "FILE", 1, quint64(content.size())}};
    const QString md5 = ZelkScriptedSender::md5(content);
    const auto acceptOffer = [&](Agent &agent, ZelkScriptedSender &sender,
                                 const QVector<ZelkScriptedSender::Item> &offered) {
        if (!agent.start(env) || !sender.connectTo(agent.port))
            return false;
        const ZelkScriptedSender::Answer *a = sender.request(ZelkScriptedSender::verify("ME", "S"));
        if (!a || a->result != 0)
            return false;
        sender.write(ZelkScriptedSender::offer("S", "Sam", offered));
        QJsonObject offer;
        if (!agent.waitFor("offer", &offer))
            return false;
        agent.send({{"cmd", "accept"}, {"job", offer.value("job")}, {"folder", folder}});
        return sender.waitAnswers(2) && sender.answers.last().result == 0;
    };
    const auto savedName = [](const QString &record) {
        return QSettings(record, QSettings::IniFormat).value("realNamelst").toString().section('|', 0, 0);
    };
    const QString namesFolder = QFileInfo(ZelkReceiveRecords::legacySavedNamesPath(folder, "S")).path();

    auto first = std::make_unique<Agent>();
    ZelkScriptedSender firstSender;
    QVERIFY(acceptOffer(*first, firstSender, items));
    const ZelkScriptedSender::Answer *a =
        firstSender.request(ZelkScriptedSender::start(1, "report.xlsx", quint64(content.size()), md5));
    QVERIFY(a && a->result == 0);
    QVERIFY(firstSender.request(ZelkScriptedSender::data(1, 0, content.left(100000))));
    QJsonObject line;
    QVERIFY(first->waitFor("file start", &line));
    const QString firstTarget = line.value("target").toString();
    QVERIFY2(QFileInfo(firstTarget).fileName().startsWith("report("), qPrintable(firstTarget));
    const QStringList firstRecords = ZelkReceiveRecords::savedNamesRecords(folder, "S");
    QCOMPARE(firstRecords.size(), 1);
    const QString record = firstRecords.first();
    QCOMPARE(savedName(record), QFileInfo(firstTarget).fileName());
    if (otherSend) {
        const QString prefix = QFileInfo(record).fileName().section('-', 0, 0);
        const QDateTime written = QFileInfo(record).lastModified();
        for (int i = 0; i < 8; ++i) {
            QFile other(namesFolder + QStringLiteral("/%1-%2-%3.ini").arg(prefix).arg(i, 32, 10, QChar('0')).arg(i));
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write(QStringLiteral("[General]\nnamelst=old%1.txt|\nrealNamelst=old%1.txt|\n").arg(i).toUtf8());
            QVERIFY(other.setFileTime(written.addSecs(i + 1), QFileDevice::FileModificationTime));
        }
    }
    if (!firstRuns) {
        first->m_process.kill();
        QVERIFY(first->m_process.waitForFinished(WaitMs));
    }

    {
        const QByteArray other = zelkBytes(5000);
        const QVector<ZelkScriptedSender::Item> secondItems =
            otherSend ? QVector<ZelkScriptedSender::Item>{{"other.txt", "FILE", 1, quint64(other.size())}} : items;
        const QByteArray &secondContent = otherSend ? other : content;
        Agent second;
        ZelkScriptedSender secondSender;
        QVERIFY(acceptOffer(second, secondSender, secondItems));
        ZelkScriptedSender::Answer started;
        QCOMPARE(secondSender.sendFile(1, secondItems.first().name, secondContent, 1600000000, &started), 1);
        QVERIFY(second.waitFor("file end", &line));
        QVERIFY(line.value("ok").toBool());
        const QString secondTarget = line.value("target").toString();
        QCOMPARE(readAllOf(secondTarget), secondContent);
        QVERIFY(second.waitFor("result", &line));
        QCOMPARE(line.value("state").toInt(), 4);
        if (!firstRuns) {
            // Free again: taken, and the first's file resumed.
            QCOMPARE(started.fileAddr, quint64(100000));
            QCOMPARE(secondTarget, firstTarget);
            QVERIFY(!QFileInfo::exists(record));
            QCOMPARE(QDir(namesFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
            return;
        }
        QCOMPARE(started.fileAddr, quint64(0));
        QVERIFY(secondTarget != firstTarget);
        // The first's names are as it saved them.
        QVERIFY(QFileInfo::exists(record));
        QCOMPARE(savedName(record), QFileInfo(firstTarget).fileName());
    }
    first->m_process.kill();
    QVERIFY(first->m_process.waitForFinished(WaitMs));
    first.reset();

    Agent third;
    ZelkScriptedSender thirdSender;
    QVERIFY(acceptOffer(third, thirdSender, items));
    ZelkScriptedSender::Answer started;
    QCOMPARE(thirdSender.sendFile(1, "report.xlsx", content, 1600000000, &started), 1);
    QCOMPARE(started.fileAddr, quint64(100000));
    QVERIFY(third.waitFor("file end", &line));
    QCOMPARE(line.value("target").toString(), firstTarget);
    QCOMPARE(readAllOf(firstTarget), content);
    QVERIFY(third.waitFor("result", &line));
    QCOMPARE(line.value("state").toInt(), 4);
    QCOMPARE(readAllOf(folder + "/report.xlsx"), QByteArray("mine"));
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!ZelkReceiveJob::isBookkeepingName(name), qPrintable(name));
    // Nothing is left of the Send's records, no lock file either; of the
    // older records, what the limit keeps.
    QVERIFY(!QFileInfo::exists(record));
    for (const QString &name : QDir(namesFolder).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(name.endsWith(".ini")
                     && QSettings(namesFolder + '/' + name, QSettings::IniFormat).value("namelst").toString().startsWith("old"),
                 qPrintable(name));
}

void tst_ReceiveAgent::folderSwappedForALinkDuringAFolderSend()
{
    // In a folder Send, after docs/a.txt arrived, docs is replaced by a link
    // to a folder outside the save folder: docs/b.txt fails and nothing
    // lands outside.
    ZelkTestEnvironment env;
    const QString folder = env.path("inbox");
    const QString outside = env.path("outside");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(outside));
    Agent agent;
    QVERIFY(agent.start(env));
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(agent.port));
    QCOMPARE(sender.request(ZelkScriptedSender::verify("ME", "S"))->result, 0);
    sender.write(ZelkScriptedSender::offer("S", "Sam", {{"docs", "DIR", 2, 10}}));
    QJsonObject offer;
    QVERIFY(agent.waitFor("offer", &offer));
    agent.send({{"cmd", "accept"}, {"job", offer.value("job")}, {"folder", folder}});
    QVERIFY(sender.waitAnswers(2));
    QCOMPARE(sender.answers.last().result, 0);
    QCOMPARE(sender.sendFile(1, "docs/a.txt", "first", 1600000000), 1);
    QVERIFY(QDir(folder + "/docs").removeRecursively());
    QVERIFY(QFile::link(outside, folder + "/docs"));
    QVERIFY(sender.sendFile(2, "docs/b.txt", "other", 1600000000) != 1);
    QJsonObject line;
    QVERIFY(agent.waitFor("result", &line));
    QCOMPARE(line.value("state").toInt(), 5);
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

ZELK_TEST_MAIN(tst_ReceiveAgent)
#include "tst_receiveagent.moc"
