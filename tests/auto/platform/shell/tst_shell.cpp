#include "Platform/PlatformKnownFolders.h"
#include "Platform/PlatformShell.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QStringList capturedLines()
{
    QFile f(qEnvironmentVariable("ZELK_SHELL_CAPTURE"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT
private slots:
    void init() { QFile::remove(qEnvironmentVariable("ZELK_SHELL_CAPTURE")); }
    void callsAreCaptured();
    void argumentCannotForgeALine();
    void refusesEmptyInput();
    void knownFoldersFollowXdg();
};

void TestShell::callsAreCaptured()
{
    QVERIFY(PlatformShell::openUrl(QUrl("http://127.0.0.1:8080/a b?x=1")));
    QVERIFY(PlatformShell::openFile("notes/readme.txt"));
    QVERIFY(PlatformShell::selectInFolder(QDir::current().filePath("recv/报告.docx")));
    const QString cwd = QDir::currentPath();
    QCOMPARE(capturedLines(), QStringList({"open-url\thttp://127.0.0.1:8080/a%20b?x=1",
                                           "open-file\t" + cwd + "/notes/readme.txt",
                                           "select\t" + cwd + "/recv/报告.docx"}));
}

void TestShell::argumentCannotForgeALine()
{
    QVERIFY(PlatformShell::openFile("/tmp/a\nopen-url\thttp://evil"));
    const QStringList lines = capturedLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().startsWith("open-file\t/tmp/a "));
}

void TestShell::refusesEmptyInput()
{
    QVERIFY(!PlatformShell::openUrl(QUrl()));
    QVERIFY(!PlatformShell::openFile(QString()));
    QVERIFY(!PlatformShell::selectInFolder(QString()));
    QCOMPARE(capturedLines(), QStringList());
}

void TestShell::knownFoldersFollowXdg()
{
    ZelkTestEnvironment env;
    env.setEnv("HOME", QFile::encodeName(env.path("home")));
    env.writeFile("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    using PlatformKnownFolders::Folder;
    QCOMPARE(PlatformKnownFolders::path(Folder::AppData), env.dataDir());
    QCOMPARE(PlatformKnownFolders::path(Folder::LocalAppData), env.dataDir());
    QCOMPARE(PlatformKnownFolders::path(Folder::Home), env.path("home"));
    QCOMPARE(PlatformKnownFolders::path(Folder::Desktop), env.path("home/Bureau"));
    QCOMPARE(PlatformKnownFolders::path(Folder::Documents), env.path("home/Docs"));
    QVERIFY(!PlatformKnownFolders::path(Folder::Temp).isEmpty());
}

ZELK_TEST_MAIN(TestShell)
#include "tst_shell.moc"
