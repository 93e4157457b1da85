/*
 * Exercises the free helpers for versions, JSON values, version blocks, folder copies,
 * reachability, text formatting, file times, widgets and shell calls. Most groups come as a pair:
 * a slot ending in _data fills a table and the slot of the same name runs once per row. The copy
 * tests share makeSource, which builds a tree with links, and compare folders through treeOf,
 * whose sorted relative paths make the result independent of disk order. Failure is provoked for
 * real, with unreadable files, names already taken and a child process that runs under a file-size
 * limit.
 */
#include "Platform/PlatformOsVersion.h"
#include "Platform/PlatformVersionBlock.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkVersionUtils.h"
#include "Common/system/ZelkTextUtils.h"
#include "Common/system/ZelkDesktopUtils.h"
#include "Common/system/ZelkFileUtils.h"
#include "Common/system/ZelkSystemInfo.h"
#include "ZelkHeldPort.h"
#include "ZelkTestEnvironment.h"
#include "ZelkWithoutFileOverride.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QWidget>
#include <QtTest>

#include <cstring>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Answers a marker instead of an empty array when the file can't be opened, so a comparison tells
// a missing file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// src/{a,b,c}.txt, src/empty/, src/sub/d.txt, src/sub/deeper/e.bin, and
// links that a copy must not follow: to a folder outside, to a file
// outside and back up to src itself.
QString makeSource(ZelkTestEnvironment &env)
{
    env.writeFile("outside/secret.txt", "secret");
    env.writeFile("src/a.txt", "A");
    env.writeFile("src/b.txt", "B");
    env.writeFile("src/c.txt", "C");
    env.writeFile("src/sub/d.txt", "D");
    // The length is given because the data starts with a zero byte; without it the array would end
    // there and be empty.
    env.writeFile("src/sub/deeper/e.bin", QByteArray("\0\1\2", 3));
    // A folder without files shows that the copy creates folders for their own sake, not just on
    // the way to a file.
    QDir().mkpath(env.path("src/empty"));
    QFile::link(env.path("outside"), env.path("src/link-folder"));
    QFile::link(env.path("outside/secret.txt"), env.path("src/link-file"));
    // Following this link would lead from src/sub back to src again and again, so a copy that
    // follows links would not end normally.
    QFile::link(env.path("src"), env.path("src/sub/loop"));
    return env.path("src");
}

// Lists everything below root as sorted relative paths. Links are listed but not entered, since
// the iterator is not told to follow them.
QStringList treeOf(const QString &root)
{
    QStringList out;
    // Hidden makes names with a leading dot visible, which failedCopyKeepsTheOldFile relies on to
    // find leftovers. System adds broken links and special files.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted before it is compared with a fixed
    // one.
    out.sort();
    return out;
}

} // namespace

class TestStaticHelpers : public QObject
{
    Q_OBJECT
private slots:
    void compareVersion_data();
    void compareVersion();
    void compareVersionPadded_data();
    void compareVersionPadded();
    void jsonStringValue_data();
    void jsonStringValue();
    void fileVersion_data();
    void fileVersion();
    void copiesTreeWithoutFollowingLinks();
    void copyStopsAtFirstFailure_data();
    void copyStopsAtFirstFailure();
    void copyRefused_data();
    void copyRefused();
    void failedCopyKeepsTheOldFile_data();
    void failedCopyKeepsTheOldFile();
    void internetReachable();
    void formatStaysInsideItsBuffer();
    void fileTimes();
    void topLevelParent();
    void wideText();
    void openUrlGoesToTheShell();
    void systemQuestions();
};

// Parts are compared as numbers from the left, but only between versions with equally many parts.
// The rows with unequal counts expect -1.
void TestStaticHelpers::compareVersion_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");

    QTest::newRow("newer") << "2.1" << "2.0" << 1;
    QTest::newRow("older") << "2.0" << "2.1" << -1;
    QTest::newRow("equal") << "2.0" << "2.0" << 0;
    // Here the longer version stands first and in the next row the shorter one, and both give -1.
    // A caller can't read -1 as "older" when the part counts may differ.
    QTest::newRow("more parts is not newer") << "2.0.1" << "2.0" << -1;
    QTest::newRow("fewer parts") << "1.0" << "1.0.0" << -1;
    QTest::newRow("both empty") << "" << "" << 0;
    QTest::newRow("empty against one part") << "" << "1" << -1;
    QTest::newRow("not a number counts as 0") << "1.x" << "1.0" << 0;
    // As text "1.10" would sort before "1.9"; as numbers 10 is greater than 9.
    QTest::newRow("numbers, not text") << "1.10" << "1.9" << 1;
    QTest::newRow("leading zeros") << "1.010" << "1.10" << 0;
    QTest::newRow("first difference decides") << "1.2.0.0" << "1.1.9.9" << 1;
    // The empty middle part counts as 0, so both sides read 1, 0, 2.
    QTest::newRow("empty part") << "1..2" << "1.0.2" << 0;
    QTest::newRow("four parts") << "1.0.0.12" << "1.0.0.9" << 1;
}

void TestStaticHelpers::compareVersion()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    // The leading :: is needed: inside the class the plain name finds the test slot, which takes
    // no arguments.
    QCOMPARE(::compareVersion(a, b), expected);
}

void TestStaticHelpers::compareVersionPadded_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    QTest::newRow("equal") << "5.2.0.1" << "5.2.0.1" << 0;
    QTest::newRow("older") << "5.2.0.0" << "5.2.0.1" << -1;
    QTest::newRow("newer") << "5.10.0.0" << "5.9.9.9" << 1;
    QTest::newRow("shorter is older when the rest is not 0") << "5.2.0" << "5.2.0.1" << -1;
    QTest::newRow("longer is newer") << "5.2.0.1" << "5.2.0" << 1;
    QTest::newRow("missing parts count 0") << "5.2" << "5.2.0.0" << 0;
    QTest::newRow("text counts 0") << "5.x" << "5.0" << 0;
    QTest::newRow("empty against 1") << "" << "1" << -1;
}

void TestStaticHelpers::compareVersionPadded()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(::compareVersionPadded(a, b), result);
    // Swapping the arguments must flip the sign. This holds only because of the padding;
    // compareVersion gives -1 for unequal part counts whichever side is longer.
    QCOMPARE(::compareVersionPadded(b, a), -result);
}

// The helper takes the entry out of the object as well as reading it, and keysAfter records what
// must remain. A key that exists with a value of another type is removed too, although the default
// is returned.
void TestStaticHelpers::jsonStringValue_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("keysAfter");

    const QByteArray json = R"({"name":"张三","count":3,"none":null,"empty":"","nested":{"a":"b"},"flag":true})";
    // Kept in alphabetical order, because QJsonObject::keys() returns sorted keys and the lists
    // are compared element by element.
    const QStringList all = {"count", "empty", "flag", "name", "nested", "none"};
    auto without = [&](const QString &k) { QStringList l = all; l.removeAll(k); return l; };
    QTest::newRow("string") << json << "name" << "张三" << without("name");
    // An empty string is a real value, so the default must not replace it.
    QTest::newRow("empty string is a value") << json << "empty" << "" << without("empty");
    QTest::newRow("number") << json << "count" << "default" << without("count");
    QTest::newRow("null") << json << "none" << "default" << without("none");
    QTest::newRow("object") << json << "nested" << "default" << without("nested");
    QTest::newRow("bool") << json << "flag" << "default" << without("flag");
    QTest::newRow("missing") << json << "missing" << "default" << all;
    QTest::newRow("case matters") << json << "Name" << "default" << all;
}

void TestStaticHelpers::jsonStringValue()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(QStringList, keysAfter);
    // The object is a fresh, changeable copy for each row, since the call under test removes a key
    // from it.
    QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(::jsonStringValue(object, key, "default"), expected);
    QCOMPARE(object.keys(), keysAfter);
}

void TestStaticHelpers::fileVersion_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("built binary") << "binary" << EXPECTED_VERSION << EXPECTED_VERSION;
    QTest::newRow("folder") << "folder" << "0.0.0.0" << "";
    QTest::newRow("missing file") << "missing" << "0.0.0.0" << "";
    QTest::newRow("file without block") << "plain" << "0.0.0.0" << "";
    QTest::newRow("empty path") << "empty" << "0.0.0.0" << "";
    QTest::newRow("block with its own text") << "block" << "12.0.3.4567" << "12.0.3 beta";
    // The block does carry a text, but without language and code page it is not returned; the
    // number is independent of them and still reads 5.6.7.8.
    QTest::newRow("block without language") << "nolanguage" << "5.6.7.8" << "";
    // An ordinary open for reading would wait here for a writer, and reading the device in the
    // next row to its end would never finish. Both must be turned down without hanging.
    QTest::newRow("named pipe") << "pipe" << "0.0.0.0" << "";
    QTest::newRow("endless device") << "device" << "0.0.0.0" << "";
}

void TestStaticHelpers::fileVersion()
{
    QFETCH(QString, what);
    QFETCH(QString, number);
    QFETCH(QString, text);
    ZelkTestEnvironment env;
    PlatformVersionBlock::Info info;
    QString path;
    if (what == "binary") {
        path = QStringLiteral(VERSIONED_BINARY);
    } else if (what == "folder") {
        // A folder with a program's name shows that a path which exists is not enough; it has to
        // be a file.
        QDir().mkpath(env.path("Zelk.exe"));
        path = env.path("Zelk.exe");
    } else if (what == "missing") {
        path = env.path("nothing.exe");
    } else if (what == "plain") {
        path = env.writeFile("plain.exe", QByteArray(5000, 'x'));
    } else if (what == "pipe") {
        path = env.path("pipe.exe");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (what == "device") {
        path = QStringLiteral("/dev/zero");
    } else if (what == "block" || what == "nolanguage") {
        const quint16 numbers[2][4] = {{12, 0, 3, 4567}, {5, 6, 7, 8}};
        const int i = what == "block" ? 0 : 1;
        for (int k = 0; k < 4; ++k)
            info.product[k] = numbers[i][k];
        // Only the "block" row gets a language and code page. The "nolanguage" row leaves them as
        // Info sets them up.
        if (i == 0) {
            info.language = 0x0409;
            info.codePage = 0x04b0;
        }
        info.fileVersion = "12.0.3 beta";
        // The 300 filler bytes put the block away from the start of the file, so it has to be
        // found by searching and not at offset 0.
        path = env.writeFile("lib.so", QByteArray(300, '\x7f') + PlatformVersionBlock::encode(info));
    }
    QCOMPARE(fileVersionNumber(path), number);
    QCOMPARE(fileVersionString(path), text);
}

// Copies onto a target that already has content: files of the same name are replaced, other files
// stay, and the three links of the source are left out.
void TestStaticHelpers::copiesTreeWithoutFollowingLinks()
{
    ZelkTestEnvironment env;
    const QString src = makeSource(env);
    env.writeFile("dst/a.txt", "old a");
    env.writeFile("dst/keep.txt", "kept");
    // A link in the target is replaced, not written through.
    QFile::link(env.path("outside/secret.txt"), env.path("dst/b.txt"));

    QVERIFY(copyDirectory(src, env.path("dst")));
    // The list has no link-file, link-folder or sub/loop, so links are skipped and not copied as
    // links either. The folder "empty" is there although it holds nothing.
    QCOMPARE(treeOf(env.path("dst")), QStringList({"a.txt", "b.txt", "c.txt", "empty", "keep.txt", "sub", "sub/d.txt",
                                                   "sub/deeper", "sub/deeper/e.bin"}));
    QCOMPARE(readAll(env.path("dst/a.txt")), QByteArray("A"));
    QCOMPARE(readAll(env.path("dst/b.txt")), QByteArray("B"));
    QVERIFY(!QFileInfo(env.path("dst/b.txt")).isSymLink());
    QCOMPARE(readAll(env.path("dst/keep.txt")), QByteArray("kept"));
    QCOMPARE(readAll(env.path("dst/sub/deeper/e.bin")), QByteArray("\0\1\2", 3));
    // Had the copy written through the link at dst/b.txt, this file would now contain "B".
    QCOMPARE(readAll(env.path("outside/secret.txt")), QByteArray("secret"));
    // The source is left as it was.
    QVERIFY(QFileInfo(env.path("src/link-folder")).isSymLink());
}

// The column "copied" is the exact content of the target after the failure. What was copied before
// stays, and nothing after the failing entry is begun.
void TestStaticHelpers::copyStopsAtFirstFailure_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QStringList>("copied");

    // Entries are copied in name order: a.txt, b.txt, c.txt, empty, sub.
    QTest::newRow("unreadable file") << "src/b.txt" << true << QStringList({"a.txt"});
    // The folder sub is created before its content is copied, so it remains, empty. Its entry
    // d.txt sorts before deeper, because '.' comes before 'e', so deeper is not reached.
    QTest::newRow("unreadable file in a sub-folder")
        << "src/sub/d.txt" << true << QStringList({"a.txt", "b.txt", "c.txt", "empty", "sub"});
    // Writing dst/b.txt/x makes b.txt a folder in the target, which a file can't replace. Only
    // a.txt gets across.
    QTest::newRow("target holds a folder of that name") << "dst/b.txt/x" << false << QStringList({"a.txt", "b.txt", "b.txt/x"});
}

void TestStaticHelpers::copyStopsAtFirstFailure()
{
    QFETCH(QString, failing);
    QFETCH(bool, unreadable);
    QFETCH(QStringList, copied);
    ZelkTestEnvironment env;
    const QString src = makeSource(env);
    bool result = true;
    if (unreadable) {
        QVERIFY(QFile::setPermissions(env.path(failing), QFileDevice::Permissions()));
        // Root reads files whatever their mode, so the missing permission would go unnoticed. The
        // guard lifts that for this block only; where it can't, the row is skipped.
        ZelkWithoutFileOverride guard;
        if (!guard.ok())
            QSKIP("cannot drop the read override of root here");
        result = copyDirectory(src, env.path("dst"));
    } else {
        env.writeFile(failing, "in the way");
        result = copyDirectory(src, env.path("dst"));
    }
    // Permissions are given back before the checks, because a failing QVERIFY leaves the function
    // at once.
    QFile::setPermissions(env.path(failing), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(!result);
    QCOMPARE(treeOf(env.path("dst")), copied);
}

// Refusals decided before any copying: copyRefused() also checks that the source is unchanged and
// that no dst was created.
void TestStaticHelpers::copyRefused_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::newRow("missing source") << "nothing" << "dst";
    QTest::newRow("source is a file") << "src/a.txt" << "dst";
    QTest::newRow("target is a file") << "src" << "src2/a.txt";
    QTest::newRow("target is the source") << "src" << "src";
    QTest::newRow("target inside the source") << "src" << "src/sub/copy";
    // "via" is a link to src, so this path really means src/sub/copy. Comparing the path texts
    // would miss it; the links have to be resolved first.
    QTest::newRow("target inside, through a link") << "src" << "via/sub/copy";
    QTest::newRow("empty target") << "src" << "";
}

void TestStaticHelpers::copyRefused()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    ZelkTestEnvironment env;
    makeSource(env);
    env.writeFile("src2/a.txt", "file");
    QFile::link(env.path("src"), env.path("via"));
    const QStringList before = treeOf(env.path("src"));
    // The empty row passes an empty string itself and not env.path() of it, so that copyDirectory
    // really sees an empty target.
    QVERIFY(!copyDirectory(env.path(source), target.isEmpty() ? QString() : env.path(target)));
    // A copy into its own source would show here as a new entry such as sub/copy.
    QCOMPARE(treeOf(env.path("src")), before);
    QVERIFY(!QFileInfo::exists(env.path("dst")));
}

void TestStaticHelpers::failedCopyKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("old"); // empty: no file of that name yet

    QTest::newRow("replacing a file") << "big.bin" << QByteArray("old and good");
    QTest::newRow("replacing a file in a sub-folder") << "sub/big.bin" << QByteArray("old and good");
    QTest::newRow("new file") << "big.bin" << QByteArray();
}

// The copy runs in a child process because the size limit applies to a whole process and would
// also hit the files this test writes. The big file has 262144 bytes against a limit of 65536, so
// writing stops after a quarter; small.txt fits either way.
void TestStaticHelpers::failedCopyKeepsTheOldFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, old);
    ZelkTestEnvironment env;
    env.writeFile("src/" + name, QByteArray(256 * 1024, 'n'));
    env.writeFile("src/small.txt", "small");
    QDir().mkpath(env.path("dst"));
    if (!old.isEmpty())
        env.writeFile("dst/" + name, old);

    // Past 64 KiB every write fails, as on a full disk.
    QProcess copy;
    copy.start(QStringLiteral(COPYDIR_LIMITED), {QStringLiteral("65536"), env.path("src"), env.path("dst")});
    QVERIFY(copy.waitForFinished(ZelkTestHangMs));
    // A normal exit with code 1 means that copyDirectory itself reported the failure. A process
    // ended by the size signal would not exit normally.
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 1);

    // The old file is whole, and nothing half-written is left behind.
    QCOMPARE(readAll(env.path("dst/" + name)), old.isEmpty() ? QByteArray("<missing>") : old);
    // Looks at the last path part, so a leftover with a leading dot is found in sub as well as at
    // the top.
    for (const QString &entry : treeOf(env.path("dst")))
        QVERIFY2(!QFileInfo(entry).fileName().startsWith('.'), qPrintable(entry));

    // Without the limit the same copy succeeds and replaces the file.
    copy.start(QStringLiteral(COPYDIR_LIMITED), {QStringLiteral("1073741824"), env.path("src"), env.path("dst")});
    QVERIFY(copy.waitForFinished(ZelkTestHangMs));
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(readAll(env.path("dst/" + name)), QByteArray(256 * 1024, 'n'));
    QCOMPARE(readAll(env.path("dst/small.txt")), QByteArray("small"));
}

void TestStaticHelpers::internetReachable()
{
    // Held past the server's close: nobody else answers there afterwards.
    const ZelkHeldPort held;
    const quint16 port = held.port();
    QVERIFY(port != 0);
    QTcpServer server;
    // No handler accepts connections: that something listens on the port is enough for a positive
    // answer.
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    setConfigIniValue("Network/InternetCheckHost", QStringLiteral("127.0.0.1:%1").arg(port));
    QVERIFY(isInternetReachable());
    server.close();
    // The setting is the same as a moment ago, so the answer has to come from a new attempt and
    // not from a remembered result.
    QVERIFY(!isInternetReachable());
    setConfigIniValue("Network/InternetCheckHost", "no port here");
    QVERIFY(!isInternetReachable());
}

// The buffer is larger than the 256 bytes the function may use, and the 'Z' fill shows any write
// beyond them.
void TestStaticHelpers::formatStaysInsideItsBuffer()
{
    char buffer[300];
    std::memset(buffer, 'Z', sizeof buffer);
    // The result is the text length without the terminator: 1+1+2+1+3+1+5 = 14.
    QCOMPARE(formatText256(buffer, "%d.%d.%d.%d", 1, 22, 333, 65535), 14);
    QCOMPARE(QByteArray(buffer), QByteArray("1.22.333.65535"));

    std::memset(buffer, 'Z', sizeof buffer);
    const QByteArray longText(400, 'a');
    // For text that is too long the result is the 255 characters kept, not the 400 wanted as
    // snprintf would report. Byte 256 is the terminator.
    QCOMPARE(formatText256(buffer, "%s", longText.constData()), 255);
    QCOMPARE(int(std::strlen(buffer)), 255);
    for (size_t i = 256; i < sizeof buffer; ++i)
        QCOMPARE(buffer[i], 'Z');
}

// The second argument selects the time: 1 and also 7 give the modification time, 2 the access
// time. Code 0 is only checked for validity, as the test sets no known value for it.
void TestStaticHelpers::fileTimes()
{
    ZelkTestEnvironment env;
    const QString path = env.writeFile("f.txt", "x");
    const QDateTime modified(QDate(2020, 2, 29), QTime(13, 14, 15));
    const QDateTime read(QDate(2021, 3, 1), QTime(1, 2, 3));
    {
        // setFileTime needs an open file, and the inner block closes it before the times are read
        // back.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        QVERIFY(f.setFileTime(read, QFileDevice::FileAccessTime));
    }
    QCOMPARE(fileTime(path, 1), modified);
    QCOMPARE(fileTime(path, 7), modified);
    QCOMPARE(fileTime(path, 2), read);
    QVERIFY(fileTime(path, 0).isValid());
    // A missing file and an empty path give an invalid QDateTime, which callers have to test with
    // isValid().
    QVERIFY(!fileTime(env.path("missing"), 0).isValid());
    QVERIFY(!fileTime(QString(), 1).isValid());
}

void TestStaticHelpers::topLevelParent()
{
    // Parents are declared before their children, so the children are destroyed first. In the
    // other order a parent would delete a widget that lives on the stack.
    QWidget top;
    QWidget middle(&top);
    QWidget leaf(&middle);
    QCOMPARE(topLevelParentWidget(&leaf), &top);
    // A widget without a parent is its own top level; only a null argument gives null.
    QCOMPARE(topLevelParentWidget(&top), &top);
    QCOMPARE(topLevelParentWidget(nullptr), static_cast<QWidget *>(nullptr));
}

void TestStaticHelpers::wideText()
{
    QCOMPARE(bstrToQString(L"文件传输 ok"), QStringLiteral("文件传输 ok"));
    QCOMPARE(bstrToQString(nullptr), QString());
}

void TestStaticHelpers::openUrlGoesToTheShell()
{
    const QString capture = qEnvironmentVariable("ZELK_SHELL_CAPTURE");
    // Removed first, so that a line from an earlier run can't pass for the result of this call.
    QFile::remove(capture);
    openUrl("http://127.0.0.1:8080/vip page?u=1");
    // The request is one line of verb, tab and address. The space in the address has become %20,
    // while ? and = keep their meaning and stay.
    QCOMPARE(readAll(capture), QByteArray("open-url\thttp://127.0.0.1:8080/vip%20page?u=1\n"));
}

void TestStaticHelpers::systemQuestions()
{
    QVERIFY(!isUacEnabled());
    // Asking must leave no trace: a query that opened its key by creating it would leave a
    // machine-wide key file in this folder.
    QVERIFY(QDir(qEnvironmentVariable("ZELK_REGISTRY_DIR")).entryList({"HKEY_LOCAL_MACHINE*"}, QDir::Files).isEmpty());
    const QString bits = is64BitWindows() ? QStringLiteral("64位") : QStringLiteral("32位");
    QCOMPARE(osProductName(), PlatformOsVersion::productName() + "  " + bits);
}

// The GUI form of main is used because topLevelParent creates widgets, which need a QApplication.
// The moc include follows because the Q_OBJECT class is declared in this .cpp.
ZELK_TEST_GUI_MAIN(TestStaticHelpers)
#include "tst_statichelpers.moc"
