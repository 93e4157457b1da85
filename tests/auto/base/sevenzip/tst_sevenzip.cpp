#include "Tv7zExtract.h"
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
#include <fcntl.h>
#include <unistd.h>

using namespace BaseTestFiles;

namespace {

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
    int result = -1;
    QByteArray output;
};

Run runExtract(const QString &archive, const QString &out, const QString &command, const QString &capture)
{
    Run run;
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int fd = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    run.result = extract7z(archive, out, command);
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
    QProcess p;
    p.setWorkingDirectory(work);
    // bsdtar's "-s" rewrites the stored name.
    p.start("bsdtar", QStringList{"--format", "7zip", "-P", "-s", "|^payload$|" + QString(name).replace("\\", "\\\\") + "|", "-cf", archive, "payload"});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

} // namespace

class TestSevenZip : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString capture() const { return m_dir.filePath("stdout.txt"); }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("7zz").isEmpty() && QStandardPaths::findExecutable("bsdtar").isEmpty())
            QSKIP("neither 7zz nor bsdtar is installed");
        QVERIFY(writeFile(m_dir.filePath("src/a/b/c.txt"), text(200000)));
        QVERIFY(writeFile(m_dir.filePath("src/top.txt"), "top"));
        QVERIFY(writeFile(m_dir.filePath("src/ro.txt"), "read only"));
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
        QVERIFY(!(ro.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)));
        QVERIFY(QFileInfo(out + "top.txt").permissions() & QFile::WriteOwner);
    }

    void extractWithoutFolders()
    {
        const QString out = m_dir.filePath("e/");
        const Run run = runExtract(m_dir.filePath("pack.7z"), out, "e", capture());
        QCOMPARE(run.result, 1);
        QCOMPARE(readFile(out + "c.txt"), text(200000));
        QVERIFY(!QFile::exists(out + "a/b/c.txt"));
    }

    void listAndTest()
    {
        Run run = runExtract(m_dir.filePath("pack.7z"), QString(), "l", capture());
        QCOMPARE(run.result, 1);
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
    }
    void failures()
    {
        QFETCH(QString, archive);
        QFETCH(QString, command);
        QFETCH(QByteArray, output);
        QVERIFY(writeFile(m_dir.filePath("notes.txt"), "not an archive at all"));
        const Run run = runExtract(m_dir.filePath(archive), m_dir.filePath("f/"), command, capture());
        QCOMPARE(run.result, 0);
        QCOMPARE(run.output, output);
    }

    void flippedByteGivesCrcError()
    {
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
        name.replace("OUTSIDE", outside.mid(1));
        landsAt.replace("OUTSIDE", outside.mid(1));
        QVERIFY(writeFile(dir.filePath("payload"), "payload"));
        QVERIFY(make7zWithName(dir.path(), name, dir.filePath("slip.7z")));
        // The name really is in the archive as given.
        QCOMPARE(runExtract(dir.filePath("slip.7z"), QString(), "l", capture()).output.contains(name.toUtf8()), true);
        QFile::remove(dir.filePath("payload"));
        runExtract(dir.filePath("slip.7z"), dir.filePath("target/"), "x", capture());
        QCOMPARE(filesBelow(outside), QStringList());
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
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("target/a")));
        const Run run = runExtract(m_dir.filePath("pack.7z"), dir.filePath("target/"), "x", capture());
        QCOMPARE(run.result, 0);
        QCOMPARE(filesBelow(dir.filePath("outside")), QStringList());
    }

    void helpers_data()
    {
        QTest::addColumn<quint64>("fileTime");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << quint64(0) << "1601-01-01 00:00:00";
        QTest::newRow("unix epoch") << quint64(116444736000000000ULL) << "1970-01-01 00:00:00";
        QTest::newRow("leap day 2000") << quint64(116444736000000000ULL + 951782400ULL * 10000000ULL) << "2000-02-29 00:00:00";
        QTest::newRow("end of 2099") << quint64(116444736000000000ULL + 4102444799ULL * 10000000ULL) << "2099-12-31 23:59:59";
    }
    void helpers()
    {
        QFETCH(quint64, fileTime);
        QFETCH(QString, text);
        QCOMPARE(fileTimeToText(fileTime), text);
        QCOMPARE(attributesToText(0x37, false), QString("DRHSA"));
        QCOMPARE(attributesToText(0, true), QString("D...."));
        QCOMPARE(attributesToText(0x20, false), QString("....A"));
        QCOMPARE(uIntToStrPadded(7, 3), QString("007"));
        QCOMPARE(uIntToStrPadded(1234, 2), QString("1234"));
        QCOMPARE(uInt64ToStr(18446744073709551615ULL), QString("18446744073709551615"));
    }

    void folderHelpers()
    {
        QVERIFY(!dirExists(QString()));
        QVERIFY(dirExists(m_dir.path()));
        QVERIFY(!makeDir(m_dir.filePath("p/q")));
        QVERIFY(makeDir(m_dir.filePath("p")));
    }
};

ZELK_TEST_MAIN(TestSevenZip)
#include "tst_sevenzip.moc"
