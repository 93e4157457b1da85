/*
 * Checks how requests to open a URL, open a file or show a file in its folder leave the program,
 * and where the known folders point. A capture opener normally writes each request as one line,
 * verb, tab and argument, to the file named by ZELK_SHELL_CAPTURE. One test takes that opener out,
 * puts scripts in place of the desktop's programs, and reinstalls the capture afterwards.
 */
#include "Platform/PlatformKnownFolders.h"
#include "Platform/PlatformShell.h"
#include "ZelkShellCapture.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

// A file that cannot be opened gives no lines, so a missing capture file reads as "nothing was
// requested". The text "a\nb\n" splits into a, b and an empty piece after the last newline, which
// is dropped.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList capturedLines()
{
    return fileLines(qEnvironmentVariable("ZELK_SHELL_CAPTURE"));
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
    void withoutAnOpenerTheDesktopIsAsked_data();
    void withoutAnOpenerTheDesktopIsAsked();
    void knownFoldersFollowXdg();
};

// The space in the URL is encoded as %20, and the relative file name is made absolute against the
// working directory. The test creates neither file, so success here does not depend on it having
// done so.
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

// The newline in the file name must arrive as a space. Kept as it is, it would end the line and
// the rest would read as a separate open-url request.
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

void TestShell::withoutAnOpenerTheDesktopIsAsked_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("asked"); // what the desktop's programs were given, @ the working folder

    QTest::newRow("open-url") << "open-url" << "http://127.0.0.1:8080/a b?x=1"
                              << QStringList{"xdg-open http://127.0.0.1:8080/a%20b?x=1"};
    QTest::newRow("open-file") << "open-file" << "notes/readme.txt"
                               << QStringList{"xdg-open file://@/notes/readme.txt"};
    // No file manager answers here: the folder opens instead.
    QTest::newRow("select") << "select" << "recv/a.docx"
                            << QStringList{"dbus-send --session --print-reply --dest=org.freedesktop.FileManager1 "
                                           "--type=method_call /org/freedesktop/FileManager1 "
                                           "org.freedesktop.FileManager1.ShowItems "
                                           "array:string:file://@/recv/a.docx string:",
                                           "xdg-open file://@/recv"};
}

// The programs as shipped: the desktop's own programs get the request, and
// no variable of the environment turns it into a line in a file.
void TestShell::withoutAnOpenerTheDesktopIsAsked()
{
    QFETCH(QString, verb);
    QFETCH(QString, argument);
    QFETCH(QStringList, asked);
    ZelkTestEnvironment env;
    const QString record = env.path("desktop.log");
    // Each script appends its own name and arguments to one log. The dbus-send script then exits
    // with 1, as if no file manager had answered, which leads to the xdg-open call on the folder.
    for (const char *program : {"xdg-open", "dbus-send"}) {
        const QString path = env.writeFile(QStringLiteral("bin/") + QLatin1String(program),
                                           "#!/bin/sh\necho \"" + QByteArray(program) + " $*\" >> '"
                                               + QFile::encodeName(record) + "'\n"
                                               + (qstrcmp(program, "dbus-send") == 0 ? "exit 1\n" : ""));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The script folder goes first in PATH so that it hides installed programs of the same names.
    env.setEnv("PATH", QFile::encodeName(env.path("bin")) + ':' + qgetenv("PATH"));
    PlatformShell::setOpener(nullptr);
    bool done = false;
    if (verb == "open-url")
        done = PlatformShell::openUrl(QUrl(argument));
    else if (verb == "open-file")
        done = PlatformShell::openFile(argument);
    else
        done = PlatformShell::selectInFolder(argument);
    // The capture goes back in before the result is checked, because a failing QVERIFY returns at
    // once and later tests would run without it.
    ZelkShellCapture::install();
    QVERIFY(done);

    const QString cwd = QDir::currentPath();
    for (QString &line : asked)
        line.replace('@', QString::fromUtf8(QUrl::fromLocalFile(cwd).toEncoded().mid(7)));
    // The programs run as separate processes and may write their lines after the call has
    // returned, so the test waits for the expected number before comparing texts.
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(record).size(), asked.size(), ZelkTestHangMs);
    QCOMPARE(fileLines(record), asked);
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("ZELK_SHELL_CAPTURE")));
}

void TestShell::knownFoldersFollowXdg()
{
    ZelkTestEnvironment env;
    env.setEnv("HOME", QFile::encodeName(env.path("home")));
    // Folder names that differ from the usual Desktop and Documents show that the paths come from
    // this file. $HOME in it must expand to the HOME set just above.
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
