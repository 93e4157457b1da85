/*
 * Tests 7z extraction and the header scan that estimates memory before decoding. Archives are made
 * by the external tools 7zz and bsdtar or built byte by byte, sometimes patched, and then given to
 * extract7z and Tv7zArchiveScan. The checks look at the result, the text printed on standard
 * output and the files left on disk. initTestCase() prepares the two archives that many later
 * tests read, so it has to succeed first. Tests that need a particular tool skip themselves when
 * it is missing.
 */
#include "Base/Tv7zExtract.h"
#include "Base/Tv7zArchiveScan.h"
#include "ZelkTestEnvironment.h"
#include "../BaseTestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <zlib.h>
#include <fcntl.h>
#include <unistd.h>

using namespace BaseTestFiles;

namespace {

// Numbered lines cut to exactly `size` bytes, so the last line may be incomplete. The same size
// always gives the same text, which lets tests compute the expected content again instead of
// keeping it.
QByteArray text(int size)
{
    QByteArray data;
    for (int i = 0; data.size() < size; ++i)
        data += "line " + QByteArray::number(i) + "\n";
    data.truncate(size);
    return data;
}

// Runs extract7z with standard output captured into a file.
struct Run
{
    // Neither of the two results the tests expect, 0 for failure and 1 for success, so an unset
    // value can not pass for either.
    int result = -1;
    QByteArray output;
};

// Descriptor 1 is redirected for the whole process, not just for extract7z. Anything else printed
// during the call would end up in the capture file too.
Run runExtract(const QString &archive, const QString &out, const QString &command, const QString &capture,
               quint64 limit = Tv7zDefaultMemoryLimit)
{
    Run run;
    // Text already buffered by the test program has to leave before the switch, or it would appear
    // in the captured output.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int fd = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    run.result = extract7z(archive, out, command, limit);
    // Output still sitting in the stdio buffer must reach the capture file before the old
    // descriptor returns. Without this, the end of the output would go to the terminal and the
    // capture would be cut short.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    run.output = readFile(capture);
    return run;
}

// Makes an archive of the folder's contents with 7zz, or bsdtar when 7zz is
// missing. `store` asks for no compression.
bool make7z(const QString &folder, const QString &archive, bool store)
{
    // The tool runs inside the folder and packs ".", so stored names are relative to it, such as
    // a/b/c.txt. A tool that can not start, takes over a minute, crashes or returns non-zero gives
    // false.
    QProcess p;
    p.setWorkingDirectory(folder);
    if (!QStandardPaths::findExecutable("7zz").isEmpty())
        p.start("7zz", QStringList{"a", "-bd", "-bso0", store ? "-mx=0" : "-mx=5", archive, "."});
    else
        p.start("bsdtar", QStringList{"--format", "7zip", "--options",
                                      store ? "7zip:compression=store" : "7zip:compression=lzma2", "-cf", archive, "."});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A 7z archive holding one file under the given name, made by bsdtar from a
// listing (names are taken as they are).
bool make7zWithName(const QString &work, const QString &name, const QString &archive)
{
    // The work folder must hold a file called "payload". The rule uses | as its separator so
    // slashes in the name need no escaping, and backslashes are doubled because the replacement
    // text treats them as escapes. A name containing | would break the rule.
    QProcess p;
    p.setWorkingDirectory(work);
    // bsdtar's "-s" rewrites the stored name.
    p.start("bsdtar", QStringList{"--format", "7zip", "-P", "-s", "|^payload$|" + QString(name).replace("\\", "\\\\") + "|", "-cf", archive, "payload"});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}


bool run7zz(const QString &folder, const QStringList &args)
{
    // The "a" command adds to an archive that already exists, so callers pass a fresh path. They
    // end `args` with the archive and then ".".
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start("7zz", QStringList{"a", "-bd", "-bso0"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool runBsdtar(const QString &folder, const QString &options, const QString &archive)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start("bsdtar", QStringList{"--format", "7zip", "--options", options, "-cf", archive, "."});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

quint32 le32At(const QByteArray &b, int at)
{
    // The cast to quint8 comes first because char may be signed, and a byte such as 0xF0 would
    // otherwise smear ones over the higher bits. Bytes 34 12 00 00 give 0x1234. All four bytes
    // must exist.
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
        | quint32(quint8(b[at + 3])) << 24;
}

void putLe32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

void putLe64(QByteArray &b, int at, quint64 v)
{
    putLe32(b, at, quint32(v));
    putLe32(b, at + 4, quint32(v >> 32));
}

quint32 crcOf(const QByteArray &b)
{
    return quint32(::crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())));
}

// Where the archive's last header lies: [start, start + size).
int nextHeaderStart(const QByteArray &archive)
{
    // The signature header takes 32 bytes, and the offset stored at byte 12 counts from its end.
    // Only the low half of the 64-bit offset is read, which is enough for the small archives made
    // here.
    return 32 + int(le32At(archive, 12));
}

// Makes both header checksums right again after a patch, so only the
// patched declaration can make the archive fail.
void fixChecksums(QByteArray &archive)
{
    const int start = nextHeaderStart(archive);
    const int size = int(le32At(archive, 20));
    // The order matters: the last header's checksum at byte 28 lies inside bytes 12 to 31, which
    // the checksum at byte 8 covers. Swapping the two lines would leave the first checksum out of
    // date.
    putLe32(archive, 28, crcOf(archive.mid(start, size)));
    putLe32(archive, 8, crcOf(archive.mid(12, 20)));
}

// Finds the coder record `id` in the last header and overwrites the
// property bytes that follow its properties-size byte.
bool patchCoderProperties(QByteArray &archive, const QByteArray &coderRecord, const QByteArray &properties, int offset)
{
    // The search starts at the last header so that packed data which happens to look like the
    // record is not matched. A compressed header hides the data's coders and shows just the coder
    // of the header itself.
    const int at = archive.indexOf(coderRecord, nextHeaderStart(archive));
    if (at < 0)
        return false;
    // Replaces as many bytes as it inserts, so the header size stored at byte 20 stays right. With
    // the LZMA record 03 01 01 05, offset 1 skips the first property byte and reaches the four
    // dictionary bytes.
    archive.replace(at + coderRecord.size() + offset, properties.size(), properties);
    fixChecksums(archive);
    return true;
}

// The format's variable-length number.
QByteArray number7z(quint64 v)
{
    QByteArray out;
    int extra = 0;
    // Finds how many bytes must follow the first one: each adds seven bits of room. For 100000000
    // the answer is 3, since the value is at least 2^21 but below 2^28.
    while (extra < 8 && v >= (quint64(1) << (7 * (extra + 1))))
        ++extra;
    if (extra == 8) {
        // Kept apart because the other branch would shift a 64-bit value by 64, which C++ leaves
        // undefined.
        out.append(char(0xFF));
    } else {
        // The first byte holds `extra` leading one bits and then the top bits of the value; the
        // rest follows lowest byte first. So 100000000, or 0x05F5E100, becomes E5 00 E1 F5, and
        // 2^33 becomes F2 00 00 00 00.
        const quint8 high = quint8(v >> (8 * extra));
        out.append(char(quint8(0xFF00 >> extra) | high));
    }
    for (int i = 0; i < extra; ++i)
        out.append(char(v >> (8 * i)));
    return out;
}

// A whole archive around a hand-written plain header and no data.
QByteArray archiveWithHeader(const QByteArray &header)
{
    // The length is given because the literal contains a zero byte, where a plain string would
    // end. With the 24 zeros this makes the 32-byte signature header.
    QByteArray archive("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    archive.append(QByteArray(24, '\0'));
    // Offset 0 puts the given header directly behind the signature header. Both fields must be
    // filled in before fixChecksums(), which uses them to find the header.
    putLe64(archive, 12, 0);
    putLe64(archive, 20, quint64(header.size()));
    archive.append(header);
    fixChecksums(archive);
    return archive;
}

QByteArray randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    // The start value must not be zero, since shifts and xors of zero stay zero forever. As it is
    // fixed, every call repeats the same bytes, and expected content can simply be generated
    // again. The bytes hardly compress, which forces real data through the decoders.
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

} // namespace

class TestSevenZip : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the class and removed with it. Tests that extract into it use
    // separate subfolders, so files from one do not disturb the checks of another.
    QTemporaryDir m_dir;
    // One file serves every run, as runExtract() empties it on opening and reads it back before
    // returning.
    QString capture() const { return m_dir.filePath("stdout.txt"); }

private slots:
    void initTestCase()
    {
        // A skip here skips every test of the class, including those that need no archiver.
        if (QStandardPaths::findExecutable("7zz").isEmpty() && QStandardPaths::findExecutable("bsdtar").isEmpty())
            QSKIP("neither 7zz nor bsdtar is installed");
        QVERIFY(writeFile(m_dir.filePath("src/a/b/c.txt"), text(200000)));
        QVERIFY(writeFile(m_dir.filePath("src/top.txt"), "top"));
        QVERIFY(writeFile(m_dir.filePath("src/ro.txt"), "read only"));
        // Has to happen before packing, so that the archives record the file as read-only for
        // extractWithFullPaths() and listAndTest().
        QFile::setPermissions(m_dir.filePath("src/ro.txt"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QVERIFY(make7z(m_dir.filePath("src"), m_dir.filePath("pack.7z"), false));
        QVERIFY(make7z(m_dir.filePath("src"), m_dir.filePath("stored.7z"), true));
    }

    void extractWithFullPaths()
    {
        const QString out = m_dir.filePath("x/");
        const Run run = runExtract(m_dir.filePath("pack.7z"), out, "x", capture());
        QCOMPARE(run.result, 1);
        QVERIFY(run.output.endsWith("\nEverything is Ok\n"));
        QVERIFY(run.output.contains("Extracting a/b/c.txt\n"));
        QCOMPARE(readFile(out + "a/b/c.txt"), text(200000));
        QCOMPARE(readFile(out + "top.txt"), QByteArray("top"));
        // Only the read-only attribute is applied.
        QFileInfo ro(out + "ro.txt");
        QCOMPARE(readFile(out + "ro.txt"), QByteArray("read only"));
        // No write bit may remain for anyone, while top.txt beside it must stay writable for its
        // owner.
        QVERIFY(!(ro.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)));
        QVERIFY(QFileInfo(out + "top.txt").permissions() & QFile::WriteOwner);
    }

    void extractWithoutFolders()
    {
        const QString out = m_dir.filePath("e/");
        const Run run = runExtract(m_dir.filePath("pack.7z"), out, "e", capture());
        QCOMPARE(run.result, 1);
        // The "e" command drops the folder part, so a/b/c.txt arrives directly in the target as
        // c.txt.
        QCOMPARE(readFile(out + "c.txt"), text(200000));
        QVERIFY(!QFile::exists(out + "a/b/c.txt"));
    }

    void listAndTest()
    {
        Run run = runExtract(m_dir.filePath("pack.7z"), QString(), "l", capture());
        QCOMPARE(run.result, 1);
        // Whether the archive attribute is set depends on the tool that packed the file, so both
        // forms are accepted.
        QVERIFY2(run.output.contains(".....     200000  a/b/c.txt\n") || run.output.contains("....A     200000  a/b/c.txt\n"),
                 run.output.constData());
        QVERIFY(run.output.contains("D....          0  a/b/\n"));
        QVERIFY(run.output.contains(".R..."));
        run = runExtract(m_dir.filePath("pack.7z"), QString(), "t", capture());
        QCOMPARE(run.result, 1);
        QVERIFY(run.output.contains("Testing    a/b/c.txt\n"));
        QCOMPARE(filesBelow(m_dir.filePath("nothing")), QStringList());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("missing archive") << "missing.7z" << "x" << QByteArray("\nERROR: can not open input file\n");
        QTest::newRow("incorrect command") << "pack.7z" << "q"
                                           << QByteArray("\nERROR: incorrect command\n\nERROR #11\n");
        QTest::newRow("not an archive") << "notes.txt" << "x" << QByteArray("\nERROR #17\n");
        // A pipe nobody writes to must not hang the reader.
        QTest::newRow("a pipe") << "pipe" << "x" << QByteArray("\nERROR: can not open input file\n");
        QTest::newRow("a folder") << "src" << "x" << QByteArray("\nERROR: can not open input file\n");
    }
    void failures()
    {
        QFETCH(QString, archive);
        QFETCH(QString, command);
        QFETCH(QByteArray, output);
        QVERIFY(writeFile(m_dir.filePath("notes.txt"), "not an archive at all"));
        // The function runs once per row in the same folder, and mkfifo() fails when the name is
        // already taken.
        if (!QFile::exists(m_dir.filePath("pipe")))
            QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath("pipe")).constData(), 0600), 0);
        const Run run = runExtract(m_dir.filePath(archive), m_dir.filePath("f/"), command, capture());
        QCOMPARE(run.result, 0);
        // The whole output is compared, so an extra line printed before the error would fail the
        // row as well.
        QCOMPARE(run.output, output);
    }

    void flippedByteGivesCrcError()
    {
        // The stored archive holds file contents uncompressed, so a line of c.txt can be found and
        // changed in place. Both header checksums stay valid, and the mismatch shows up only when
        // the content itself is checked.
        QByteArray bytes = readFile(m_dir.filePath("stored.7z"));
        const int at = bytes.indexOf("line 100\n");
        QVERIFY(at > 0);
        bytes[at] = 'L';
        QVERIFY(writeFile(m_dir.filePath("bad.7z"), bytes));
        const QString out = m_dir.filePath("bad/");
        const Run run = runExtract(m_dir.filePath("bad.7z"), out, "x", capture());
        QCOMPARE(run.result, 0);
        QVERIFY2(run.output.endsWith("\nERROR: CRC error\n"), run.output.constData());
        // The damaged file is not left behind, whole or in part.
        QVERIFY(!QFile::exists(out + "a/b/c.txt"));
        QVERIFY(!filesBelow(out).join(' ').contains(".part"));
    }

    void truncatedArchive()
    {
        const QByteArray bytes = readFile(m_dir.filePath("pack.7z"));
        // The cuts fall at the end of the last header, in the middle of the archive, and inside
        // the 32-byte signature header. The message can differ between them, so just the start of
        // an error line is required.
        for (int cut : {bytes.size() - 10, bytes.size() / 2, 20}) {
            QVERIFY(writeFile(m_dir.filePath("cut.7z"), bytes.left(cut)));
            const Run run = runExtract(m_dir.filePath("cut.7z"), m_dir.filePath("cut/"), "x", capture());
            QCOMPARE(run.result, 0);
            QVERIFY(run.output.contains("\nERROR"));
        }
    }

    void namesStayInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("landsAt"); // empty: not written
        QTest::newRow("parent") << "../x" << "";
        QTest::newRow("climbing out") << "a/../../x" << "";
        QTest::newRow("absolute") << "/OUTSIDE/x" << "OUTSIDE/x";
        QTest::newRow("backslashes") << "..\\x" << "";
        // Backslashes count as folder separators, which is also why the row above is treated as a
        // climb to the parent.
        QTest::newRow("backslash folders") << "a\\b\\x" << "a/b/x";
    }
    void namesStayInside()
    {
        QFETCH(QString, name);
        QFETCH(QString, landsAt);
        if (QStandardPaths::findExecutable("bsdtar").isEmpty())
            QSKIP("bsdtar is not installed");
        QTemporaryDir dir;
        const QString outside = dir.filePath("outside");
        QVERIFY(QDir().mkpath(outside));
        // mid(1) drops the leading slash, as the row's text already has one. If the folder is
        // /tmp/t/outside, the stored name is /tmp/t/outside/x, and the file is expected at
        // tmp/t/outside/x below the target.
        name.replace("OUTSIDE", outside.mid(1));
        landsAt.replace("OUTSIDE", outside.mid(1));
        QVERIFY(writeFile(dir.filePath("payload"), "payload"));
        QVERIFY(make7zWithName(dir.path(), name, dir.filePath("slip.7z")));
        // The name really is in the archive as given.
        QCOMPARE(runExtract(dir.filePath("slip.7z"), QString(), "l", capture()).output.contains(name.toUtf8()), true);
        QFile::remove(dir.filePath("payload"));
        // The result is not checked here; what counts is where files end up.
        runExtract(dir.filePath("slip.7z"), dir.filePath("target/"), "x", capture());
        QCOMPARE(filesBelow(outside), QStringList());
        // Both "../x" and "a/../../x", taken from the target folder, would resolve to this path.
        QVERIFY(!QFile::exists(dir.filePath("x")));
        if (landsAt.isEmpty())
            QCOMPARE(filesBelow(dir.filePath("target")), QStringList());
        else
            QCOMPARE(readFile(dir.filePath("target/" + landsAt)), QByteArray("payload"));
    }

    void linkInTheTarget()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("outside")));
        QVERIFY(QDir().mkpath(dir.filePath("target")));
        // The archive holds a/b/c.txt, so following this link would create b/c.txt in the outside
        // folder. The extraction has to fail instead.
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("target/a")));
        const Run run = runExtract(m_dir.filePath("pack.7z"), dir.filePath("target/"), "x", capture());
        QCOMPARE(run.result, 0);
        QCOMPARE(filesBelow(dir.filePath("outside")), QStringList());
    }

    void writersAndMethodsWithinLimit_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("options");
        QTest::newRow("7zz default") << "7zz" << "";
        QTest::newRow("7zz plain header") << "7zz" << "-mhc=off";
        QTest::newRow("7zz not solid") << "7zz" << "-ms=off";
        QTest::newRow("7zz LZMA2 ultra") << "7zz" << "-mx=9";
        QTest::newRow("7zz PPMd") << "7zz" << "-m0=PPMd";
        QTest::newRow("7zz BCJ2") << "7zz" << "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0:1 -mb0s1:2 -mb0s2:3";
        QTest::newRow("7zz BZip2") << "7zz" << "-m0=BZip2";
        QTest::newRow("7zz Deflate") << "7zz" << "-m0=Deflate";
        QTest::newRow("7zz delta") << "7zz" << "-m0=Delta:4 -m1=LZMA2";
        for (const char *c : {"store", "deflate", "bzip2", "lzma1", "lzma2", "ppmd"})
            QTest::newRow(qPrintable(QString("bsdtar ") + c)) << "bsdtar" << QString("7zip:compression=") + c;
    }
    void writersAndMethodsWithinLimit()
    {
        // The header scan must understand what real writers produce: every
        // one of these extracts in full under the default limit.
        QFETCH(QString, tool);
        QFETCH(QString, options);
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP("the archiver is not installed");
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("src/a/b/c.txt"), text(300000)));
        // Together the four entries cover compressible data, data that hardly compresses, a file
        // without any stream, and a folder chain with no files in it.
        QVERIFY(writeFile(dir.filePath("src/bin.dat"), randomBytes(70000)));
        QVERIFY(writeFile(dir.filePath("src/empty.txt"), QByteArray()));
        QVERIFY(QDir().mkpath(dir.filePath("src/nothing/here")));
        const QString archive = dir.filePath("w.7z");
        // SkipEmptyParts matters for the default row: splitting an empty string would otherwise
        // pass an empty argument to 7zz.
        QVERIFY(tool == "7zz" ? run7zz(dir.filePath("src"), options.split(' ', Qt::SkipEmptyParts) << archive << ".")
                              : runBsdtar(dir.filePath("src"), options, archive));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadOnly));
        Tv7zArchiveScan scan;
        // The scan is run on its own first, so a header it can not read is told apart from an
        // extraction that fails later.
        QCOMPARE(scan.scan(&file), Tv7zArchiveScan::Ok);
        QVERIFY(scan.memoryNeeded() > 0);
        const QString out = dir.filePath("out/");
        const Run run = runExtract(archive, out, "x", capture());
        QVERIFY2(run.result == 1, run.output.constData());
        QCOMPARE(readFile(out + "a/b/c.txt"), text(300000));
        QCOMPARE(readFile(out + "bin.dat"), randomBytes(70000));
        QCOMPARE(readFile(out + "empty.txt"), QByteArray());
        QVERIFY(QFileInfo(out + "nothing/here").isDir());
    }

    void emptyArchives()
    {
        if (QStandardPaths::findExecutable("7zz").isEmpty())
            QSKIP("7zz is not installed");
        QTemporaryDir dir;
        // Only empty files: no streams at all, just names.
        QVERIFY(writeFile(dir.filePath("src/e1"), QByteArray()));
        QVERIFY(writeFile(dir.filePath("src/e2"), QByteArray()));
        QVERIFY(run7zz(dir.filePath("src"), {dir.filePath("e.7z"), "."}));
        Run run = runExtract(dir.filePath("e.7z"), dir.filePath("out/"), "x", capture());
        QCOMPARE(run.result, 1);
        QCOMPARE(filesBelow(dir.filePath("out")), QStringList({"e1", "e2"}));
        // No entries at all: the signature header alone.
        QByteArray bare("7z\xBC\xAF\x27\x1C\x00\x04", 8);
        bare.append(QByteArray(24, '\0'));
        // Offset and size are zero, so the checksum at byte 28 is that of an empty range, and the
        // whole archive is 32 bytes long.
        fixChecksums(bare);
        QVERIFY(writeFile(dir.filePath("bare.7z"), bare));
        QFile file(dir.filePath("bare.7z"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Tv7zArchiveScan scan;
        QCOMPARE(scan.scan(&file), Tv7zArchiveScan::Ok);
        QCOMPARE(scan.memoryNeeded(), quint64(0));
    }

    void limitFollowsTheDictionary()
    {
        // A real archive whose dictionary had to grow with its 3 MiB of
        // incompressible data: refused below that, extracted above.
        if (QStandardPaths::findExecutable("7zz").isEmpty())
            QSKIP("7zz is not installed");
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("src/big.bin"), randomBytes(3 << 20)));
        QVERIFY(run7zz(dir.filePath("src"), {"-m0=LZMA:d=8m", dir.filePath("big.7z"), "."}));
        QFile file(dir.filePath("big.7z"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Tv7zArchiveScan scan;
        QCOMPARE(scan.scan(&file), Tv7zArchiveScan::Ok);
        // The dictionary must be counted at no less than the 3145728 bytes of data. That places
        // the need above the 2 MiB limit of the first run, and the second run shows that 16 MiB is
        // enough.
        QVERIFY2(scan.memoryNeeded() >= quint64(3 << 20), QByteArray::number(scan.memoryNeeded()).constData());

        const QString out = dir.filePath("out/");
        Run run = runExtract(dir.filePath("big.7z"), out, "x", capture(), 2 << 20);
        QCOMPARE(run.result, 0);
        QCOMPARE(run.output, QByteArray("\nERROR: can not allocate memory\n"));
        // The refusal comes before any output file is made, so the second run starts with an empty
        // target.
        QCOMPARE(filesBelow(out), QStringList());
        run = runExtract(dir.filePath("big.7z"), out, "x", capture(), 16 << 20);
        QCOMPARE(run.result, 1);
        QCOMPARE(readFile(out + "big.bin"), randomBytes(3 << 20));
    }

    void hostileDeclarationsRefused_data()
    {
        // Each row: how to make the archive, then the declaration that
        // would have the decoder or the reader allocate gigabytes.
        QTest::addColumn<QString>("method");     // 7zz -m0 value; empty: hand-written header
        QTest::addColumn<bool>("plainHeader");
        QTest::addColumn<QByteArray>("coder");   // coder record to find
        QTest::addColumn<int>("offset");         // property bytes from the record's end
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QByteArray>("header");  // hand-written header instead

        const QByteArray none;
        // The four bytes are lowest first, so 00 00 00 F0 is 0xF0000000, or 3.75 GiB. Offset 1
        // leaves the property byte before the dictionary size unchanged.
        QTest::newRow("LZMA dictionary 3.75 GiB") << "LZMA" << true << QByteArray("\x03\x01\x01\x05", 4) << 1
                                                  << QByteArray("\x00\x00\x00\xF0", 4) << none;
        // LZMA2 has a single property byte, a size code rather than a byte count, so the patch
        // starts at offset 0.
        QTest::newRow("LZMA2 dictionary 4 GiB") << "LZMA2" << true << QByteArray("\x21\x01", 2) << 0
                                                << QByteArray("\x28", 1) << none;
        // PPMd keeps its model order in the first property byte, and the memory size follows as
        // 0xFFFFFFF0.
        QTest::newRow("PPMd model 4 GiB") << "PPMd" << true << QByteArray("\x03\x04\x01\x05", 4) << 1
                                          << QByteArray("\xF0\xFF\xFF\xFF", 4) << none;
        // The compressed header's own decoder is checked before it runs.
        QTest::newRow("header decoder 4 GiB") << "LZMA" << false << QByteArray("\x03\x01\x01\x05", 4) << 1
                                              << QByteArray("\xFF\xFF\xFF\xFF", 4) << none;

        QByteArray files;
        // The count takes four bytes, so a header of only 8 bytes declares all these files. The
        // scan has to judge the declared count, not the size of the archive.
        files.append(char(0x01)).append(char(0x05)).append(number7z(100000000)).append(char(0x00)).append(char(0x00));
        QTest::newRow("a hundred million files") << "" << true << none << 0 << none << files;

        // One stored folder that claims 2^33 streams, sizes left out.
        QByteArray streams;
        // Explicit lengths are needed in these calls because the literals contain zero bytes. The
        // finished header is 28 bytes long.
        streams.append("\x01\x04", 2);
        streams.append("\x06\x00\x01\x09\x00\x00", 6);                  // pack info: one empty stream
        streams.append("\x07\x0B\x01\x00\x01\x01\x00\x0C\x00\x00", 10); // one folder, stored, size 0
        streams.append("\x08\x0D", 2).append(number7z(quint64(1) << 33)).append(char(0x00));
        streams.append("\x00\x00", 2);
        QTest::newRow("eight billion streams") << "" << true << none << 0 << none << streams;
    }
    void hostileDeclarationsRefused()
    {
        QFETCH(QString, method);
        QFETCH(bool, plainHeader);
        QFETCH(QByteArray, coder);
        QFETCH(int, offset);
        QFETCH(QByteArray, patch);
        QFETCH(QByteArray, header);
        QTemporaryDir dir;
        QByteArray archive;
        // A row with a hand-written header uses no archiver, so it also runs where 7zz is missing.
        if (header.isEmpty()) {
            if (QStandardPaths::findExecutable("7zz").isEmpty())
                QSKIP("7zz is not installed");
            QVERIFY(writeFile(dir.filePath("src/f.txt"), text(50000)));
            QStringList args{"-m0=" + method};
            // Without a plain header the last header describes only the packed header, and the
            // search would find that decoder's record. The "header decoder" row relies on exactly
            // this.
            if (plainHeader)
                args << "-mhc=off";
            QVERIFY(run7zz(dir.filePath("src"), args << dir.filePath("h.7z") << "."));
            archive = readFile(dir.filePath("h.7z"));
            QVERIFY(patchCoderProperties(archive, coder, patch, offset));
        } else {
            archive = archiveWithHeader(header);
        }
        QVERIFY(writeFile(dir.filePath("hostile.7z"), archive));
        QFile file(dir.filePath("hostile.7z"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Tv7zArchiveScan scan;
        QCOMPARE(scan.scan(&file), Tv7zArchiveScan::OverLimit);
        // The estimate must still be available after a refusal, and it must really exceed the
        // limit.
        QVERIFY(scan.memoryNeeded() > Tv7zDefaultMemoryLimit);
        // Listing is refused too, since reading the headers alone can already need the declared
        // memory.
        for (const char *command : {"l", "x"}) {
            const Run run = runExtract(dir.filePath("hostile.7z"), dir.filePath("out/"), command, capture());
            QCOMPARE(run.result, 0);
            QCOMPARE(run.output, QByteArray("\nERROR: can not allocate memory\n"));
        }
        QCOMPARE(filesBelow(dir.filePath("out")), QStringList());
    }

    void damagedHeaders_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("start header checksum") << "start" << QByteArray("\nERROR: CRC error\n");
        QTest::newRow("last header checksum") << "next" << QByteArray("\nERROR: CRC error\n");
        QTest::newRow("last header beyond the end") << "offset" << QByteArray("\nERROR #1\n");
        QTest::newRow("last header cut short") << "truncated" << QByteArray("\nERROR #1\n");
        QTest::newRow("compressed header damaged") << "packed" << QByteArray("\nERROR");
    }
    void damagedHeaders()
    {
        QFETCH(QString, damage);
        QFETCH(QByteArray, output);
        QByteArray bytes = readFile(m_dir.filePath("pack.7z"));
        // Must be taken from the intact bytes, because one of the cases below overwrites the
        // offset it is computed from.
        const int next = nextHeaderStart(bytes);
        if (damage == "start") {
            // Byte 14 belongs to the header offset, which the checksum at byte 8 covers. That
            // checksum is left as it was, so the error appears before the offset is used.
            bytes[14] = char(bytes[14] ^ 0x40);
        } else if (damage == "next") {
            bytes[next + 1] = char(bytes[next + 1] ^ 0x01);
        } else if (damage == "offset") {
            // The header would now begin 32 bytes past the end of the file. The first checksum is
            // repaired so that the range check is reached instead of a CRC error.
            putLe64(bytes, 12, quint64(bytes.size()));
            putLe32(bytes, 8, crcOf(bytes.mid(12, 20)));
        } else if (damage == "truncated") {
            bytes.chop(3);
        } else {
            // The compressed header sits just before its description.
            QVERIFY(bytes[next] == char(0x17));
            // This byte lies in the packed header data, outside the range of either checksum in
            // the signature header. The damage is noticed only during unpacking, and the message
            // may vary, so this row compares just the start of the output.
            bytes[next - 5] = char(bytes[next - 5] ^ 0x55);
        }
        QVERIFY(writeFile(m_dir.filePath("damaged.7z"), bytes));
        const Run run = runExtract(m_dir.filePath("damaged.7z"), m_dir.filePath("dmg/"), "x", capture());
        QCOMPARE(run.result, 0);
        QVERIFY2(damage == "packed" ? run.output.startsWith(output) : run.output == output, run.output.constData());
        QCOMPARE(filesBelow(m_dir.filePath("dmg")), QStringList());
    }

    void replaysFuzzInputs()
    {
        // Seeds and every input the fuzzer ever found: an answer, no crash.
        const QString root = ZelkTestEnvironment::sourceDir() + "/tests/fuzz/sevenzipscan";
        QStringList inputs;
        for (const QString &sub : {QString("corpus"), QString("regressions")}) {
            QDirIterator it(root + "/" + sub, QDir::Files);
            while (it.hasNext())
                inputs << it.next();
        }
        // Guards against a wrong path, with which the loop would run zero times and the test would
        // pass without checking anything.
        QVERIFY(inputs.size() >= 3);
        for (const QString &input : qAsConst(inputs)) {
            QFile file(input);
            QVERIFY(file.open(QIODevice::ReadOnly));
            Tv7zArchiveScan scan(64 << 20);
            const Tv7zArchiveScan::Result result = scan.scan(&file);
            // Any result is accepted as long as it is a real one. The range check relies on Ok
            // being the first enumerator and OverLimit the last.
            QVERIFY(result >= Tv7zArchiveScan::Ok && result <= Tv7zArchiveScan::OverLimit);
        }
    }

    void helpers_data()
    {
        QTest::addColumn<quint64>("fileTime");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << quint64(0) << "1601-01-01 00:00:00";
        // File times count steps of 100 nanoseconds from 1601, so a Unix time in seconds is
        // multiplied by 10000000 and added to this value. For the next row, 951782400 seconds are
        // 11016 days after 1970-01-01, which is 2000-02-29.
        QTest::newRow("unix epoch") << quint64(116444736000000000ULL) << "1970-01-01 00:00:00";
        QTest::newRow("leap day 2000") << quint64(116444736000000000ULL + 951782400ULL * 10000000ULL) << "2000-02-29 00:00:00";
        QTest::newRow("end of 2099") << quint64(116444736000000000ULL + 4102444799ULL * 10000000ULL) << "2099-12-31 23:59:59";
    }
    void helpers()
    {
        QFETCH(quint64, fileTime);
        QFETCH(QString, text);
        QCOMPARE(fileTimeToText(fileTime), text);
        // 0x37 sets the bits 0x01, 0x02, 0x04, 0x10 and 0x20, one for each letter. The D appears
        // either through bit 0x10, as here, or through the second argument, as in the next line.
        QCOMPARE(attributesToText(0x37, false), QString("DRHSA"));
        QCOMPARE(attributesToText(0, true), QString("D...."));
        QCOMPARE(attributesToText(0x20, false), QString("....A"));
        QCOMPARE(uIntToStrPadded(7, 3), QString("007"));
        // The width is a minimum: longer numbers are not cut.
        QCOMPARE(uIntToStrPadded(1234, 2), QString("1234"));
        QCOMPARE(uInt64ToStr(18446744073709551615ULL), QString("18446744073709551615"));
    }

    void folderHelpers()
    {
        QVERIFY(!dirExists(QString()));
        QVERIFY(dirExists(m_dir.path()));
        // The parent "p" does not exist yet, and makeDir() must not create it along the way. This
        // check therefore has to come before the next one, which makes "p".
        QVERIFY(!makeDir(m_dir.filePath("p/q")));
        QVERIFY(makeDir(m_dir.filePath("p")));
    }
};

ZELK_TEST_MAIN(TestSevenZip)
#include "tst_sevenzip.moc"
