/*
 * Checks the trace logger from its registry level to the bytes in its file. A test sets the level
 * first, then constructs a TvTraceLogger on a new program folder, traces through beginLine and
 * printLine, and reads the file back with fileLines. That order matters, as the file's place and
 * name are settled when the logger is constructed. The environment is shared by all tests, so
 * init() clears the level key and makeExeFolder() numbers its folders. Other tests cover planted
 * files, cut lines and several threads.
 */
#include "Platform/PlatformRegistry.h"
#include "Platform/core/TvTraceLogger.h"
#include "ZelkTestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

const QString kLevelKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug");
// The time stamp with its trailing space is 13 characters long, a number longBodiesAreCut
// calculates with.
const QString kPrefix = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d ");

// A file that can't be opened gives an empty list, the same as an empty file. Only "\r\n" splits,
// so a lone "\n" stays inside its line.
QStringList fileLines(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Lines end in "\r\n" as the callers write them.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    // The text after the last "\r\n" is empty and is no line; without this each count would be one
    // too high.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// What a caller such as the web-service client does: test the level, then the pair.
void traceRequest(TvTraceLogger &logger, int level, const char *file, int line, const char *text)
{
    // beginLine writes the prefix and printLine the body, which brings its own line end. The two
    // calls belong together in one expression, since other threads may trace at the same time.
    if (logger.isEnabled(level))
        logger.beginLine(line, level, file).printLine("%s\r\n", text);
}

} // namespace

class TestTraceLogger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void levelDecidesWhatIsWritten_data();
    void levelDecidesWhatIsWritten();
    void readingTheLevelCreatesTheKey();
    void lineLayout_data();
    void lineLayout();
    void fileNamedByStartTime();
    void noLogFolderNoFile();
    void fileIsTheOwnersOnlyAndNoLinkIsFollowed();
    void onlyTheUsersOwnFileIsWritten_data();
    void onlyTheUsersOwnFileIsWritten();
    void longBodiesAreCut();
    void linesOfFourThreadsDoNotMix();

private:
    std::string makeExeFolder(bool withLog);
    // One environment for all tests and rows, so files left by an earlier test are still there.
    ZelkTestEnvironment m_env;
    // Counts the folders made so far. Trace files are named to the second, and two loggers started
    // within one second would share a file if they shared a folder.
    int m_folders = 0;
};

// Qt Test calls this before every test function and every data row, so a level set by one can't
// reach the next and the "absent" row really finds no value.
void TestTraceLogger::init()
{
    PlatformRegistry::removeKey(kLevelKey);
}

// Returns a program folder not used before. Without the log folder inside it the logger writes no
// file, which noLogFolderNoFile checks.
std::string TestTraceLogger::makeExeFolder(bool withLog)
{
    const QString folder = m_env.path(QStringLiteral("exe%1").arg(++m_folders));
    QDir().mkpath(folder + (withLog ? QStringLiteral("/log") : QString()));
    return QFile::encodeName(folder).toStdString();
}

// The type inside the QVariant decides how the value is stored: unsigned as a DWORD, text as a
// string, invalid not at all.
void TestTraceLogger::levelDecidesWhatIsWritten_data()
{
    QTest::addColumn<QVariant>("configured"); // invalid: value absent
    QTest::addColumn<int>("expectedLevel");
    QTest::addColumn<QStringList>("written");  // bodies of the level 1..3 traces that reach the file

    QTest::newRow("absent") << QVariant() << -1 << QStringList();
    // A string is not converted, even if it holds a number; the level is -1 as if the value were
    // absent.
    QTest::newRow("text value is unreadable") << QVariant(QStringLiteral("3")) << -1 << QStringList();
    // Level 0 is not "off": traces of level 0 are still written. Only -1 silences everything.
    QTest::newRow("level 0") << QVariant(0u) << 0 << QStringList{QStringLiteral("zero")};
    QTest::newRow("level 2") << QVariant(2u) << 2 << QStringList{"zero", "one", "two"};
    QTest::newRow("level 3") << QVariant(3u) << 3 << QStringList{"zero", "one", "two", "three"};
    QTest::newRow("level 9") << QVariant(9u) << 9 << QStringList{"zero", "one", "two", "three"};
}

void TestTraceLogger::levelDecidesWhatIsWritten()
{
    QFETCH(QVariant, configured);
    QFETCH(int, expectedLevel);
    QFETCH(QStringList, written);

    if (configured.isValid()) {
        if (configured.type() == QVariant::UInt)
            QVERIFY(PlatformRegistry::setDWord(kLevelKey, QStringLiteral("TraceLevel"), configured.toUInt()));
        else
            QVERIFY(PlatformRegistry::setString(kLevelKey, QStringLiteral("TraceLevel"), configured.toString()));
    }
    TvTraceLogger logger(makeExeFolder(true));
    QCOMPARE(logger.level(), expectedLevel);
    const char *bodies[] = {"zero", "one", "two", "three"};
    // A trace is written when its level is not above the configured one; with 2, "three" is
    // dropped.
    for (int level = 0; level < 4; ++level)
        traceRequest(logger, level, "client.cpp", 10, bodies[level]);

    QStringList got;
    // The body is a single word here, so the part after the last space is the body without time,
    // level and source.
    for (const QString &line : fileLines(logger.filePath()))
        got << line.section(QLatin1Char(' '), -1);
    QCOMPARE(got, written);
    // The file comes into being with the first line written, so a silent logger leaves no empty
    // file behind.
    if (written.isEmpty())
        QVERIFY(!QFile::exists(QString::fromStdString(logger.filePath())));
}

// init() has removed the key, so if it exists afterwards the logger has created it.
void TestTraceLogger::readingTheLevelCreatesTheKey()
{
    TvTraceLogger logger(makeExeFolder(false));
    QCOMPARE(logger.level(), -1);
    // As the registry open with full access does; the key holds no value.
    QVERIFY(PlatformRegistry::keyExists(kLevelKey));
}

void TestTraceLogger::lineLayout_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("with source") << QByteArray("client.cpp") << 42 << "3 client\\.cpp\\( 42 \\) GET /a$";
    // A null array stands for a missing file name, which is written as NULL.
    QTest::newRow("no source") << QByteArray() << 7 << "3 NULL\\( 7 \\) GET /a$";
}

void TestTraceLogger::lineLayout()
{
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, pattern);

    QVERIFY(PlatformRegistry::setDWord(kLevelKey, QStringLiteral("TraceLevel"), 3));
    TvTraceLogger logger(makeExeFolder(true));
    // constData() of a null QByteArray points to an empty string and is not null, so the null
    // pointer has to be passed explicitly.
    logger.beginLine(line, 3, file.isNull() ? nullptr : file.constData()).printLine("GET %s\r\n", "/a");
    const QStringList lines = fileLines(logger.filePath());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(QRegularExpression(kPrefix + pattern).match(lines.first()).hasMatch(), qPrintable(lines.first()));
}

void TestTraceLogger::fileNamedByStartTime()
{
    QVERIFY(PlatformRegistry::setDWord(kLevelKey, QStringLiteral("TraceLevel"), 1));
    const QString exe = QString::fromStdString(makeExeFolder(true));
    // One second of margin on each side keeps the test from failing when the clock moves on
    // between these calls.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    TvTraceLogger logger(exe.toStdString());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QString path = QString::fromStdString(logger.filePath());
    QCOMPARE(QFileInfo(path).absolutePath(), exe + QLatin1String("/log"));
    const QString name = QFileInfo(path).fileName();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{14}\\.log$")).match(name).hasMatch(), qPrintable(name));
    const QDateTime named = QDateTime::fromString(name.left(14), QStringLiteral("yyyyMMddHHmmss"));
    QVERIFY(named.isValid());
    // The name has whole seconds only, so the fraction is dropped from "before" too. Started at
    // 12:00:05.700, the name says 12:00:05 and the lower limit is 12:00:04.000.
    QVERIFY(named >= before.addMSecs(-before.time().msec()) && named <= after);
}

// The trace holds every address the downloads ask for.
void TestTraceLogger::fileIsTheOwnersOnlyAndNoLinkIsFollowed()
{
    QVERIFY(PlatformRegistry::setDWord(kLevelKey, QStringLiteral("TraceLevel"), 3));
    // With this mask an ordinary create would give 0644, so the 0600 expected below must come from
    // the logger. The mask belongs to the whole process and is put back after the trace.
    const mode_t oldMask = ::umask(022);
    TvTraceLogger logger(makeExeFolder(true));
    traceRequest(logger, 3, "client.cpp", 1, "GET http://example.invalid/a");
    ::umask(oldMask);
    const QString path = QString::fromStdString(logger.filePath());
    QCOMPARE(fileLines(logger.filePath()).size(), 1);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);

    // A link planted at the name of the next run's file is refused.
    TvTraceLogger next(makeExeFolder(true));
    const QString target = m_env.writeFile(QStringLiteral("elsewhere.txt"), "kept\n");
    // The name is known before the first line is written, so the link can be in place when the
    // logger opens its file.
    QVERIFY(QFile::link(target, QString::fromStdString(next.filePath())));
    traceRequest(next, 3, "client.cpp", 2, "GET http://example.invalid/b");
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept\n"));
}

// A planted file makes the logger write nothing, while a log folder that others can change sends
// the lines to a folder of the user instead. A folderMode of -1 means changing the folder's owner,
// not its mode.
void TestTraceLogger::onlyTheUsersOwnFileIsWritten_data()
{
    QTest::addColumn<QString>("planted");   // what lies at the file's name
    QTest::addColumn<int>("folderMode");    // of the log folder beside the program
    QTest::addColumn<bool>("inUserFolder"); // where the lines go

    QTest::newRow("another user's file") << "foreign" << 0755 << false;
    QTest::newRow("a FIFO without a reader") << "fifo" << 0755 << false;
    QTest::newRow("a second name of another file") << "hardlink" << 0755 << false;
    QTest::newRow("folder others can write") << "" << 0777 << true;
    // The sticky bit only keeps others from removing or renaming files; they could still create
    // one under the expected name.
    QTest::newRow("folder others can write, sticky") << "" << 01777 << true;
    QTest::newRow("folder of another user") << "" << -1 << true;
}

// The trace file's name is the start time: easy to plant where others can
// write the log folder. No address lands in another user's file, and no
// tracing thread waits for ever on a FIFO while holding the logger's lock.
void TestTraceLogger::onlyTheUsersOwnFileIsWritten()
{
    QFETCH(QString, planted);
    QFETCH(int, folderMode);
    QFETCH(bool, inUserFolder);
    // Only root may give a file to another user, so these rows are skipped for others.
    if ((planted == QLatin1String("foreign") || folderMode < 0) && ::getuid() != 0)
        QSKIP("needs root to make a file of another user");
    QVERIFY(PlatformRegistry::setDWord(kLevelKey, QStringLiteral("TraceLevel"), 3));
    const std::string exe = makeExeFolder(true);
    const QByteArray logFolder = QByteArray::fromStdString(exe) + "/log";
    if (folderMode < 0)
        QCOMPARE(::chown(logFolder.constData(), 12345, 12345), 0);
    else
        QCOMPARE(::chmod(logFolder.constData(), mode_t(folderMode)), 0);
    // Shared with the thread below, which is detached and may outlive this function if it hangs.
    auto logger = std::make_shared<TvTraceLogger>(exe);
    const QByteArray path = QByteArray::fromStdString(logger->filePath());
    QVERIFY(!path.isEmpty());
    // The folder is judged when the logger is constructed, so the path already shows where the
    // lines will go.
    QCOMPARE(path.startsWith(logFolder + '/'), !inUserFolder);
    const QString other = m_env.writeFile(QStringLiteral("other-%1").arg(m_folders), "mine\n");
    if (planted == QLatin1String("foreign")) {
        m_env.writeFile(QFile::decodeName(path), "theirs\n");
        QCOMPARE(::chmod(path.constData(), 0666), 0);
        QCOMPARE(::chown(path.constData(), 12345, 12345), 0);
    } else if (planted == QLatin1String("fifo")) {
        // Opening a FIFO for writing waits for a reader, and there is none.
        QCOMPARE(::mkfifo(path.constData(), 0666), 0);
    } else if (planted == QLatin1String("hardlink")) {
        // The second name is an ordinary file of the right owner and no symbolic link; only its
        // link count of 2 tells it apart.
        QCOMPARE(::link(QFile::encodeName(other).constData(), path.constData()), 0);
    }

    auto done = std::make_shared<std::atomic<bool>>(false);
    // Runs detached because join() would hang the test along with a blocked logger. With the flag
    // the wait below can time out and report a failure.
    std::thread([logger, done] {
        traceRequest(*logger, 3, "client.cpp", 1, "GET http://10.1.2.3/a?token=T0K3N");
        *done = true;
    }).detach();
    QTRY_VERIFY_WITH_TIMEOUT(done->load(), ZelkTestHangMs);

    QFile mine(other);
    QVERIFY(mine.open(QIODevice::ReadOnly));
    // For the hard link row this is the file the path leads to, so a trace written there would
    // show here.
    QCOMPARE(mine.readAll(), QByteArray("mine\n"));
    struct stat st {};
    if (planted == QLatin1String("fifo")) {
        // Still a FIFO; reading it would wait for a writer.
        QVERIFY(::lstat(path.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        return;
    }
    const QStringList got = fileLines(logger->filePath());
    // The planted line ends in "\n" alone, so fileLines returns it unsplit, line end included.
    if (planted == QLatin1String("foreign"))
        QCOMPARE(got, QStringList{QStringLiteral("theirs\n")});
    if (inUserFolder) {
        QVERIFY(QDir(QFile::decodeName(logFolder)).isEmpty());
        QCOMPARE(got.size(), 1);
        QVERIFY(got.first().contains(QLatin1String("T0K3N")));
        // This file is not in the row's own numbered folder, so it is removed here; its name is
        // unique only to the second.
        QFile::remove(QFile::decodeName(path));
    }
}

// Level 3 is set, so the missing folder is the only reason that nothing is written. Tracing
// without a file has to be harmless, as callers test only the level.
void TestTraceLogger::noLogFolderNoFile()
{
    QVERIFY(PlatformRegistry::setDWord(kLevelKey, QStringLiteral("TraceLevel"), 3));
    const std::string exe = makeExeFolder(false);
    TvTraceLogger logger(exe);
    QVERIFY(logger.filePath().empty());
    // A folder made while the logger lives changes nothing until the next start.
    QVERIFY(QDir().mkpath(QString::fromStdString(exe) + QLatin1String("/log")));
    traceRequest(logger, 3, "client.cpp", 1, "line");
    QVERIFY(logger.filePath().empty());
    QVERIFY(QDir(QString::fromStdString(exe) + QLatin1String("/log")).isEmpty());
}

// A body is cut to BodyBufferSize - 1 characters and a whole line to LineBufferSize - 1, the last
// byte of each buffer being the terminator. Neither body has a line end, so the second line starts
// right behind the first.
void TestTraceLogger::longBodiesAreCut()
{
    QVERIFY(PlatformRegistry::setDWord(kLevelKey, QStringLiteral("TraceLevel"), 3));
    TvTraceLogger logger(makeExeFolder(true));
    const std::string body(5000, 'x');
    logger.beginLine(1, 3, "a.cpp").printLine("%s", body.c_str());
    // A long file name fills the prefix; the line stays within its buffer.
    const std::string file(3000, 'f');
    logger.beginLine(1, 3, file.c_str()).printLine("%s", body.c_str());

    QFile f(QString::fromStdString(logger.filePath()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // First line: 13-character time stamp, "3 ", "a.cpp( 1 ) ", then the cut body.
    const int firstLength = 13 + 2 + 11 + TvTraceLogger::BodyBufferSize - 1;
    // Offset 26 is 13 for the time stamp, 2 for "3 " and 11 for "a.cpp( 1 ) ".
    QCOMPARE(all.mid(26, TvTraceLogger::BodyBufferSize - 1), QByteArray(TvTraceLogger::BodyBufferSize - 1, 'x'));
    QCOMPARE(all.size(), firstLength + TvTraceLogger::LineBufferSize - 1);
    // Behind the time stamp and the level the second line is all 'f': the file name alone uses up
    // the buffer, and nothing of the body is left.
    QCOMPARE(all.mid(firstLength + 13 + 2), QByteArray(TvTraceLogger::LineBufferSize - 1 - 13 - 2, 'f'));
}

// Each thread writes its own letter in its own length, 100, 150, 200 or 250 characters, so a piece
// of another thread's line breaks the pattern or the length.
void TestTraceLogger::linesOfFourThreadsDoNotMix()
{
    QVERIFY(PlatformRegistry::setDWord(kLevelKey, QStringLiteral("TraceLevel"), 3));
    TvTraceLogger logger(makeExeFolder(true));
    const int perThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&logger, t] {
            const std::string filler(100 + t * 50, char('a' + t));
            // The counter goes in twice, as the source line of the prefix and as the item of the
            // body, so the two halves can be matched later.
            for (int i = 0; i < perThread; ++i) {
                logger.beginLine(i, 3, "worker.cpp").printLine("thread %d item %d %s end\r\n", t, i,
                                                               filler.c_str());
            }
        });
    }
    // All threads end before the file is read, so the checks below see every line and run on the
    // test's thread only.
    for (auto &th : threads)
        th.join();

    const QStringList lines = fileLines(logger.filePath());
    QCOMPARE(lines.size(), 4 * perThread);
    const QRegularExpression whole(kPrefix
                                   + QStringLiteral("3 worker\\.cpp\\( (\\d+) \\) thread (\\d) item (\\d+) ([a-d]+) end$"));
    // The next item expected from each thread. Lines of different threads may alternate freely,
    // but those of one thread must keep their order without gaps.
    QVector<int> next(4, 0);
    for (const QString &line : lines) {
        const auto m = whole.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line.left(200)));
        const int t = m.captured(2).toInt();
        // The first number was written by beginLine and the second by printLine; if they differ, a
        // body stands behind another call's prefix.
        QCOMPARE(m.captured(1), m.captured(3));
        QCOMPARE(m.captured(3).toInt(), next[t]++);
        QCOMPARE(m.captured(4), QString(100 + t * 50, QLatin1Char('a' + t)));
    }
}

// The moc output is included below because the Q_OBJECT class is declared in this .cpp.
ZELK_TEST_MAIN(TestTraceLogger)
#include "tst_tracelogger.moc"
