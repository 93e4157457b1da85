#include "Common/log/ZelkProgramLog.h"
#include "ZelkTestEnvironment.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <thread>
#include <vector>

class TestProgramLog : public QObject
{
    Q_OBJECT

private slots:
    void levelFiltersAndContext_data();
    void levelFiltersAndContext();
    void fileNameAndDefaultLevel();
    void concurrentFirstMessages();
    void installedHandlerWritesBesideTheProgram();
    void cleanKeepsTheLastSevenDays_data();
    void cleanKeepsTheLastSevenDays();
    void cleanCreatesTheFolder();
    void fileIsTheOwnersOnly();
    void unwritableFolderFallsBackToTheUserFolder();

private:
    QString makeAppFolder(const QByteArray &configIni);
    static QStringList lines(const QString &path);
    ZelkTestEnvironment m_env;
    int m_count = 0;
};

QString TestProgramLog::makeAppFolder(const QByteArray &configIni)
{
    const QString folder = m_env.path(QStringLiteral("app%1").arg(++m_count));
    QDir().mkpath(folder + QLatin1String("/log"));
    if (!configIni.isNull())
        m_env.writeFile(folder + QLatin1String("/config.ini"), configIni);
    return folder;
}

QStringList TestProgramLog::lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    QStringList out = QString::fromUtf8(all).split(QStringLiteral("\r\n"));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

void TestProgramLog::levelFiltersAndContext_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("expected"); // regular expressions after the time

    const QString ctx = QStringLiteral("\\(src/a\\.cpp_12_void f\\(\\)\\)");
    QTest::newRow("0: all, with context")
        << 0
        << QStringList{"^Debug:\\[T " + ctx + "\\] 调试 $", "^Warni:\\[T " + ctx + "\\] warn $",
                       "^Criti:\\[T " + ctx + "\\] crit $", "^\\[T " + ctx + "\\] info $"};
    QTest::newRow("2: critical and up, one blank")
        << 2 << QStringList{"^Criti:\\[T  \\] crit $", "^\\[T  \\] info $"};
    QTest::newRow("4: only other types") << 4 << QStringList{"^\\[T  \\] info $"};
    QTest::newRow("5: nothing") << 5 << QStringList();
}

void TestProgramLog::levelFiltersAndContext()
{
    QFETCH(int, level);
    QFETCH(QStringList, expected);

    ZelkProgramLog log(makeAppFolder(QStringLiteral("[General]\nLogLevel=%1\n").arg(level).toUtf8()));
    const QMessageLogContext context("src/a.cpp", 12, "void f()", "default");
    log.write(QtDebugMsg, context, QStringLiteral("调试"));
    log.write(QtWarningMsg, context, QStringLiteral("warn"));
    log.write(QtCriticalMsg, context, QStringLiteral("crit"));
    log.write(QtInfoMsg, context, QStringLiteral("info"));
    QCOMPARE(log.level(), level);

    const QStringList got = lines(log.filePath());
    QCOMPARE(got.size(), expected.size());
    const QRegularExpression time(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"));
    for (int i = 0; i < got.size(); ++i) {
        QString line = got.at(i);
        line.replace(time, QStringLiteral("T"));
        QVERIFY2(QRegularExpression(expected.at(i)).match(line).hasMatch(), qPrintable(got.at(i)));
    }
}

void TestProgramLog::fileNameAndDefaultLevel()
{
    const QString folder = makeAppFolder(QByteArray());
    ZelkProgramLog log(folder);
    log.write(QtWarningMsg, QMessageLogContext(), QStringLiteral("dropped"));
    log.write(QtFatalMsg, QMessageLogContext(), QStringLiteral("kept"));
    QCOMPARE(log.level(), 2);
    QCOMPARE(log.filePath(),
             folder + QLatin1String("/log/Zelk.log") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    const QStringList got = lines(log.filePath());
    QCOMPARE(got.size(), 1);
    QVERIFY(got.first().startsWith(QLatin1String("Fatal:[")));
    QVERIFY(got.first().endsWith(QLatin1String("  ] kept ")));
}

void TestProgramLog::concurrentFirstMessages()
{
    ZelkProgramLog log(makeAppFolder("[General]\nLogLevel=0\n"));
    const int perThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&log, t] {
            const QString filler(200, QLatin1Char('a' + t));
            for (int i = 0; i < perThread; ++i)
                log.write(QtDebugMsg, QMessageLogContext(), QStringLiteral("t%1 %2 %3").arg(t).arg(i).arg(filler));
        });
    }
    for (auto &th : threads)
        th.join();
    const QStringList got = lines(log.filePath());
    QCOMPARE(got.size(), 4 * perThread);
    const QRegularExpression whole(QStringLiteral("^Debug:\\[\\S+ \\(_0_\\)\\] t(\\d) (\\d+) ([a-d]{200}) $"));
    for (const QString &line : got) {
        const auto m = whole.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(m.captured(3), QString(200, QLatin1Char('a' + m.captured(1).toInt())));
    }
}

void TestProgramLog::installedHandlerWritesBesideTheProgram()
{
    const QString folder = makeAppFolder("[General]\nLogLevel=1\n");
    m_env.setEnv("ZELK_APP_DIR", QFile::encodeName(folder));
    QtMessageHandler previous = qInstallMessageHandler(qtMessageHandler);
    qDebug("dropped at level 1");
    qWarning("kept at level 1");
    qInstallMessageHandler(previous);
    const QStringList got = lines(ZelkProgramLog::instance().filePath());
    QCOMPARE(ZelkProgramLog::instance().filePath().left(folder.size()), folder);
    QCOMPARE(got.size(), 1);
    QVERIFY(got.first().startsWith(QLatin1String("Warni:[")));
    QVERIFY(got.first().endsWith(QLatin1String(" kept at level 1 ")));
}

void TestProgramLog::cleanKeepsTheLastSevenDays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");
    // A fixed day that crosses a month and a year boundary within the week.
    const QDate today(2025, 1, 3);
    auto log = [&](int back) { return QStringLiteral("Zelk.log") + today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd")); };
    QTest::newRow("today") << log(0) << true;
    QTest::newRow("today-6") << log(6) << true;
    QTest::newRow("today-7") << log(7) << false;
    QTest::newRow("tomorrow") << log(-1) << false;
    QTest::newRow("no date") << QStringLiteral("Zelk.log") << false;
    QTest::newRow("other tail") << QStringLiteral("Zelk.logfoo") << false;
    QTest::newRow("kept date, other name") << QStringLiteral("Zelk.logx2025-01-03") << true;
    QTest::newRow("other file") << QStringLiteral("other.txt") << true;
    QTest::newRow("other file with an old date") << QStringLiteral("Tv.log2024-12-01") << true;
    QTest::newRow("letter case") << QStringLiteral("zelk.log2024-12-01") << true;
}

void TestProgramLog::cleanKeepsTheLastSevenDays()
{
    QFETCH(QString, name);
    QFETCH(bool, kept);
    const QString folder = makeAppFolder(QByteArray());
    const QString path = m_env.writeFile(folder + QLatin1String("/log/") + name, "line\r\n");
    // A folder with a log's name is never touched.
    QDir().mkpath(folder + QLatin1String("/log/Zelk.log2000-01-01"));
    ZelkProgramLog::cleanFolder(folder, QDate(2025, 1, 3));
    QCOMPARE(QFileInfo::exists(path), kept);
    QVERIFY(QFileInfo(folder + QLatin1String("/log/Zelk.log2000-01-01")).isDir());
}

void TestProgramLog::cleanCreatesTheFolder()
{
    const QString folder = m_env.path(QStringLiteral("fresh/app"));
    ZelkProgramLog::cleanFolder(folder, QDate::currentDate());
    QVERIFY(QFileInfo(folder + QLatin1String("/log")).isDir());
}

void TestProgramLog::fileIsTheOwnersOnly()
{
    const QString folder = makeAppFolder(QByteArray());
    // A file an earlier run left readable by all is narrowed too.
    const QString old = folder + QLatin1String("/log/Zelk.log") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    m_env.writeFile(old, "old\r\n");
    QVERIFY(QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
    ZelkProgramLog log(folder);
    log.write(QtCriticalMsg, QMessageLogContext(), QStringLiteral("employee E1"));
    QCOMPARE(log.filePath(), old);
    QCOMPARE(QFile::permissions(old) & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
             QFile::Permissions());
    QCOMPARE(lines(old).size(), 2);

    const QString fresh = makeAppFolder(QByteArray());
    ZelkProgramLog second(fresh);
    second.write(QtCriticalMsg, QMessageLogContext(), QStringLiteral("new"));
    QCOMPARE(QFile::permissions(second.filePath()) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

void TestProgramLog::unwritableFolderFallsBackToTheUserFolder()
{
    const QString folder = m_env.path(QStringLiteral("blocked"));
    QDir().mkpath(folder);
    // "log" is no folder here, so nothing can be written under it.
    m_env.writeFile(folder + QLatin1String("/log"), "a file");
    ZelkProgramLog log(folder);
    log.write(QtCriticalMsg, QMessageLogContext(), QStringLiteral("first"));
    log.write(QtCriticalMsg, QMessageLogContext(), QStringLiteral("second"));
    QVERIFY(log.filePath().startsWith(ZelkProgramLog::userLogFolder() + QLatin1Char('/')));
    QCOMPARE(log.logFolder(), ZelkProgramLog::userLogFolder());
    const QStringList got = lines(log.filePath());
    // Said once, before the first line.
    QCOMPARE(got.filter(QStringLiteral("cannot be written")).size(), 1);
    QVERIFY(got.first().contains(QLatin1String("cannot be written")));
    QVERIFY(got.last().contains(QLatin1String("second")));
    QFile::remove(log.filePath());
}

ZELK_TEST_MAIN(TestProgramLog)
#include "tst_programlog.moc"
