/*
 * Checks which messages a program log keeps, how its lines look, where its file lies, who may read
 * it and which old files are cleared. The tests set up application folders, give a logger messages
 * and read its file back as lines that end in CR LF; one test goes through the installed Qt
 * message handler and the shared instance instead. The later tests spoil the log folder or plant
 * something under today's file name, and check that the lines go elsewhere and that what was
 * planted stays as it was.
 */
#include "Common/log/ZelkProgramLog.h"
#include "ZelkTestEnvironment.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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
    void onlyTheUsersOwnFileIsWritten_data();
    void onlyTheUsersOwnFileIsWritten();

private:
    QString makeAppFolder(const QByteArray &configIni);
    static QStringList lines(const QString &path);
    // One environment serves all tests of the run, so files made by one row are still there for
    // the next.
    ZelkTestEnvironment m_env;
    // Raised for each application folder made, giving app1, app2 and so on, so that no row sees
    // another's log.
    int m_count = 0;
};

// Makes a new application folder with an empty log folder in it. The text becomes its config.ini.
QString TestProgramLog::makeAppFolder(const QByteArray &configIni)
{
    const QString folder = m_env.path(QStringLiteral("app%1").arg(++m_count));
    QDir().mkpath(folder + QLatin1String("/log"));
    // A null text means no config.ini at all, which is how tests get the default level; an empty
    // but non-null one would still write a file.
    if (!configIni.isNull())
        m_env.writeFile(folder + QLatin1String("/config.ini"), configIni);
    return folder;
}

// Splits at CR LF, so "a\r\nb\r\n" gives two lines once the empty rest after the last break is
// removed. Text without CR LF stays in one piece, with its plain newline. A file that cannot be
// opened gives no lines, just as an empty one does.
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

// The rows agree with a threshold on Qt's own type numbers: debug 0, warning 1, critical 2, fatal
// 3, info 4. That is why info outlasts critical and disappears only at level 5.
void TestProgramLog::levelFiltersAndContext_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("expected"); // regular expressions after the time

    // File, line and function joined by underscores, escaped here because the expected texts are
    // regular expressions. From the rows, level 0 shows this part and level 2 leaves it out, with
    // two blanks before the bracket.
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
    // The text is not ASCII, so this also checks that the file is written as UTF-8, which is how
    // it is read back.
    log.write(QtDebugMsg, context, QStringLiteral("调试"));
    log.write(QtWarningMsg, context, QStringLiteral("warn"));
    log.write(QtCriticalMsg, context, QStringLiteral("crit"));
    log.write(QtInfoMsg, context, QStringLiteral("info"));
    QCOMPARE(log.level(), level);

    const QStringList got = lines(log.filePath());
    // Compared first because a failed check returns, which keeps expected.at(i) within range in
    // the loop.
    QCOMPARE(got.size(), expected.size());
    // The time differs in each run, so it is replaced by T: "Criti:[12:34:56.789  ] crit " becomes
    // "Criti:[T  ] crit ".
    const QRegularExpression time(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"));
    for (int i = 0; i < got.size(); ++i) {
        QString line = got.at(i);
        line.replace(time, QStringLiteral("T"));
        QVERIFY2(QRegularExpression(expected.at(i)).match(line).hasMatch(), qPrintable(got.at(i)));
    }
}

// Without a config.ini the level is 2, so a warning, number 1, is dropped and a fatal message,
// number 3, is kept. A fatal type handed straight to write() is just logged; the program goes on.
void TestProgramLog::fileNameAndDefaultLevel()
{
    const QString folder = makeAppFolder(QByteArray());
    ZelkProgramLog log(folder);
    log.write(QtWarningMsg, QMessageLogContext(), QStringLiteral("dropped"));
    log.write(QtFatalMsg, QMessageLogContext(), QStringLiteral("kept"));
    QCOMPARE(log.level(), 2);
    // The date follows the name directly, as in Zelk.log2025-01-03.
    QCOMPARE(log.filePath(),
             folder + QLatin1String("/log/Zelk.log") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    const QStringList got = lines(log.filePath());
    QCOMPARE(got.size(), 1);
    QVERIFY(got.first().startsWith(QLatin1String("Fatal:[")));
    QVERIFY(got.first().endsWith(QLatin1String("  ] kept ")));
}

// Nothing is logged before the threads start, so they compete for the very first message and
// whatever it sets up. Lines must be neither lost nor mixed.
void TestProgramLog::concurrentFirstMessages()
{
    ZelkProgramLog log(makeAppFolder("[General]\nLogLevel=0\n"));
    const int perThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop goes on changing it. The log can be taken
        // by reference, since the threads are joined before it goes away.
        threads.emplace_back([&log, t] {
            // Thread 2 fills its lines with 200 times "c", so that a piece of another thread's
            // line inside one would show.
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
        // The letter must belong to the thread number in the same line: t1 goes with "b", and t1
        // followed by "c" would be two lines mixed.
        QCOMPARE(m.captured(3), QString(200, QLatin1Char('a' + m.captured(1).toInt())));
    }
}

void TestProgramLog::installedHandlerWritesBesideTheProgram()
{
    const QString folder = makeAppFolder("[General]\nLogLevel=1\n");
    // Set before the handler receives its first message, because the shared instance is expected
    // to take its folder from here.
    m_env.setEnv("ZELK_APP_DIR", QFile::encodeName(folder));
    QtMessageHandler previous = qInstallMessageHandler(qtMessageHandler);
    qDebug("dropped at level 1");
    qWarning("kept at level 1");
    // QtTest's own handler comes back before the checks, since a failed check returns at once. It
    // also keeps later messages out of the log, which must hold exactly one line.
    qInstallMessageHandler(previous);
    const QStringList got = lines(ZelkProgramLog::instance().filePath());
    QCOMPARE(ZelkProgramLog::instance().filePath().left(folder.size()), folder);
    QCOMPARE(got.size(), 1);
    QVERIFY(got.first().startsWith(QLatin1String("Warni:[")));
    QVERIFY(got.first().endsWith(QLatin1String(" kept at level 1 ")));
}

// Seven names are kept, from the given day back to six days before it: 2025-01-03 to 2024-12-28.
// Outside that range a log name goes, even one dated in the future.
void TestProgramLog::cleanKeepsTheLastSevenDays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");
    // A fixed day that crosses a month and a year boundary within the week.
    const QDate today(2025, 1, 3);
    // A negative count gives a later day, so log(-1) is Zelk.log2025-01-04.
    auto log = [&](int back) { return QStringLiteral("Zelk.log") + today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd")); };
    QTest::newRow("today") << log(0) << true;
    QTest::newRow("today-6") << log(6) << true;
    QTest::newRow("today-7") << log(7) << false;
    QTest::newRow("tomorrow") << log(-1) << false;
    // A name that starts like a log but does not end in a kept date is removed.
    QTest::newRow("no date") << QStringLiteral("Zelk.log") << false;
    QTest::newRow("other tail") << QStringLiteral("Zelk.logfoo") << false;
    // The start and the ending date decide; a letter between them does not matter.
    QTest::newRow("kept date, other name") << QStringLiteral("Zelk.logx2025-01-03") << true;
    QTest::newRow("other file") << QStringLiteral("other.txt") << true;
    // Names that do not begin with exactly Zelk.log, letter case included, are left alone whatever
    // date they carry.
    QTest::newRow("other file with an old date") << QStringLiteral("Tv.log2024-12-01") << true;
    QTest::newRow("letter case") << QStringLiteral("zelk.log2024-12-01") << true;
}

void TestProgramLog::cleanKeepsTheLastSevenDays()
{
    QFETCH(QString, name);
    QFETCH(bool, kept);
    const QString folder = makeAppFolder(QByteArray());
    // The file is written just now in all rows, so its age on disk cannot decide; the date in the
    // name has to.
    const QString path = m_env.writeFile(folder + QLatin1String("/log/") + name, "line\r\n");
    // A folder with a log's name is never touched.
    QDir().mkpath(folder + QLatin1String("/log/Zelk.log2000-01-01"));
    // The day is passed in and must be the one the table was built with, which makes the result
    // independent of the clock.
    ZelkProgramLog::cleanFolder(folder, QDate(2025, 1, 3));
    QCOMPARE(QFileInfo::exists(path), kept);
    QVERIFY(QFileInfo(folder + QLatin1String("/log/Zelk.log2000-01-01")).isDir());
}

// The test makes neither the application folder nor its parent, so cleaning has to create the
// whole path down to log.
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
    // The earlier file is continued under the same name, not replaced by another one.
    QCOMPARE(log.filePath(), old);
    // Masks out the owner's bits, so that only rights of the group and of others would make the
    // comparison fail.
    QCOMPARE(QFile::permissions(old) & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
             QFile::Permissions());
    // The old line is still there and the new one was added after it.
    QCOMPARE(lines(old).size(), 2);

    // The second case is a file that the logger creates itself, which must be narrow from the
    // start.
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
    // A second message shows that the notice about the folder is not repeated.
    log.write(QtCriticalMsg, QMessageLogContext(), QStringLiteral("second"));
    QVERIFY(log.filePath().startsWith(ZelkProgramLog::userLogFolder() + QLatin1Char('/')));
    QCOMPARE(log.logFolder(), ZelkProgramLog::userLogFolder());
    const QStringList got = lines(log.filePath());
    // Said once, before the first line.
    QCOMPARE(got.filter(QStringLiteral("cannot be written")).size(), 1);
    QVERIFY(got.first().contains(QLatin1String("cannot be written")));
    QVERIFY(got.last().contains(QLatin1String("second")));
    // This file lies in the user's folder and not in a numbered application folder. Left behind,
    // it would add lines to the fallback rows of the next test, which expect exactly two.
    QFile::remove(log.filePath());
}

// In the first four rows just the folder's owner can write to it, so the log stays there despite
// what lies at its name. In the last three the folder itself is unfit and the lines go to the
// user's folder. Mode -1 stands for giving the folder to another user.
void TestProgramLog::onlyTheUsersOwnFileIsWritten_data()
{
    QTest::addColumn<QString>("planted");   // what lies at today's name
    QTest::addColumn<int>("folderMode");    // of <application folder>/log
    QTest::addColumn<bool>("inUserFolder"); // where the lines go

    QTest::newRow("another user's file") << "foreign" << 0755 << false;
    // Opening a FIFO for writing normally blocks until somebody opens it for reading.
    QTest::newRow("a FIFO without a reader") << "fifo" << 0755 << false;
    // A hard link looks like an ordinary file of the user's own; its link count is what gives it
    // away.
    QTest::newRow("a second name of another file") << "hardlink" << 0755 << false;
    QTest::newRow("a link") << "link" << 0755 << false;
    QTest::newRow("folder others can write") << "" << 0777 << true;
    // The sticky bit stops users from removing each other's files, but not from creating new
    // names, so the folder is no better than without it.
    QTest::newRow("folder others can write, sticky") << "" << 01777 << true;
    QTest::newRow("folder of another user") << "" << -1 << true;
}

// Where several users can write the application's log folder, the log's
// name is theirs to plant: the user's addresses must not land in another
// user's file, and no logging thread may hang on a FIFO.
void TestProgramLog::onlyTheUsersOwnFileIsWritten()
{
    QFETCH(QString, planted);
    QFETCH(int, folderMode);
    QFETCH(bool, inUserFolder);
    // Giving a file or folder to another user takes root, so these rows are skipped for anybody
    // else.
    if ((planted == QLatin1String("foreign") || folderMode < 0) && ::getuid() != 0)
        QSKIP("needs root to make a file of another user");
    const QString folder = makeAppFolder(QByteArray());
    const QString logFolder = folder + QLatin1String("/log");
    const QByteArray folderPath = QFile::encodeName(logFolder);
    if (folderMode < 0)
        QCOMPARE(::chown(folderPath.constData(), 12345, 12345), 0);
    else
        QCOMPARE(::chmod(folderPath.constData(), mode_t(folderMode)), 0);
    const QString name = QLatin1String("Zelk.log") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QByteArray target = QFile::encodeName(logFolder + QLatin1Char('/') + name);
    // Creating the application folder has just raised the counter, so this name is new for each
    // row.
    const QString other = m_env.path(QStringLiteral("other-%1").arg(m_count));
    m_env.writeFile(other, "mine\n");
    if (planted == QLatin1String("foreign")) {
        m_env.writeFile(logFolder + QLatin1Char('/') + name, "theirs\n");
        // Anyone may write to the file by its mode, which leaves the owner as the reason to keep
        // away from it.
        QCOMPARE(::chmod(target.constData(), 0666), 0);
        QCOMPARE(::chown(target.constData(), 12345, 12345), 0);
    } else if (planted == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(target.constData(), 0666), 0);
    } else if (planted == QLatin1String("hardlink")) {
        QCOMPARE(::link(QFile::encodeName(other).constData(), target.constData()), 0);
    } else if (planted == QLatin1String("link")) {
        QCOMPARE(::symlink(QFile::encodeName(other).constData(), target.constData()), 0);
    }

    // Written from a thread of its own: a writer that waits on the FIFO
    // for ever fails the test instead of hanging it.
    auto log = std::make_shared<ZelkProgramLog>(folder);
    // The thread holds its own shares of the log and of this flag. If the wait below times out,
    // the function returns while the thread may still be inside write(), and both must outlive it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([log, done] {
        log->write(QtCriticalMsg, QMessageLogContext(), QStringLiteral("token T0K3N at 10.1.2.3"));
        *done = true;
    }).detach();
    QTRY_VERIFY_WITH_TIMEOUT(done->load(), ZelkTestHangMs);

    // Where a link was planted, this is the file behind it. It has no CR LF, so it comes back as
    // one piece, and an added line would change the list.
    QCOMPARE(lines(other), QStringList{QStringLiteral("mine\n")});
    // Opened just in the row that needs it: opening a FIFO for reading would wait for a writer.
    QFile theirs(logFolder + QLatin1Char('/') + name);
    if (planted == QLatin1String("foreign")) {
        QVERIFY(theirs.open(QIODevice::ReadOnly));
        QCOMPARE(theirs.readAll(), QByteArray("theirs\n"));
    }
    if (planted == QLatin1String("fifo")) {
        // lstat looks at the name without opening it, so this check cannot block, and it shows
        // that the FIFO was not replaced by a file.
        struct stat st {};
        QVERIFY(::lstat(target.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
    QCOMPARE(log->logFolder(), inUserFolder ? ZelkProgramLog::userLogFolder() : logFolder);
    if (inUserFolder) {
        // Nothing may be created under today's name in a folder that was refused.
        QVERIFY(!QFileInfo::exists(logFolder + QLatin1Char('/') + name));
        const QStringList got = lines(log->filePath());
        // The notice, which names the refused folder, and then the message itself.
        QCOMPARE(got.size(), 2);
        QVERIFY2(got.first().contains(logFolder), qPrintable(got.first()));
        QVERIFY(got.last().contains(QLatin1String("T0K3N")));
        // The next fallback row writes to the same file of the day and again counts two lines, so
        // this one has to go.
        QFile::remove(log->filePath());
    }
}

ZELK_TEST_MAIN(TestProgramLog)
#include "tst_programlog.moc"
