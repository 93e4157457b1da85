/*
 * Checks that string values written under the current user's Run key through PlatformRegistry are
 * mirrored as autostart entries on disk. The tests place a small program file, write a command
 * naming it, and then look for the entry at the path PlatformAutoStart gives for the value name.
 * Apart from the table of Exec lines, they change entries through registry calls and not through
 * PlatformAutoStart. Registry values and entry files outlive a test function, so init() clears
 * both before each one.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Platform/PlatformAutoStart.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"

namespace {

const QString Run = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// Places a file at path, executable or not.
void placeProgram(const QString &path, bool executable)
{
    // QFile creates the file but not its folders, and init() has just removed the program folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // QVERIFY returns without a value when it fails, so a helper using it has to return void.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    // setPermissions replaces the whole set, so placing the same path again with the other flag
    // switches the execute bit on or off.
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        p |= QFile::ExeOwner;
    QVERIFY(f.setPermissions(p));
}

// The Exec line of an entry, empty when there is no entry.
QString execOf(const QString &valueName)
{
    QFile f(PlatformAutoStart::entryPath(valueName));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The first line that starts with Exec= wins, and mid(5) cuts off those five characters.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    }
    // Tells an entry that lacks the line from a missing entry, which gives an empty string.
    return QStringLiteral("(no Exec)");
}

} // namespace

class TestAutoStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void execLineQuotesForTheEntryFormat_data();
    void execLineQuotesForTheEntryFormat();
    void entryFollowsTheRunValue_data();
    void entryFollowsTheRunValue();
    void onlyAnExecutableProgramGetsAnEntry();
    void removingTheValueOrAKeyAboveRemovesTheEntry();
    void otherKeysAndUnsafeNamesWriteNoEntry();

private:
    // Set by init(). The blank in its last folder name means that a command must quote the program
    // path.
    QString m_bin;
};

void TestAutoStart::init()
{
    // Runs before every test function and every data row. The folder is emptied directly as well,
    // because an entry can exist without a value, and removing the key is not relied on to clear
    // it.
    QDir(PlatformAutoStart::autostartDir()).removeRecursively();
    PlatformRegistry::removeKey(Run);
    m_bin = QDir::currentPath() + QStringLiteral("/apps/x y");
    QDir(m_bin).removeRecursively();
}

void TestAutoStart::execLineQuotesForTheEntryFormat_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("exec");
    // The program loses its .exe ending and is always written in quotes, while plain arguments
    // stay as they are.
    QTest::newRow("quoted program, Windows name")
        << "\"/opt/vek/VekLoader.exe\" -AutoRun" << "\"/opt/vek/VekLoader\" -AutoRun";
    QTest::newRow("backslashes") << "\"\\opt\\vek\\VekLoader.exe\" -AutoRun" << "\"/opt/vek/VekLoader\" -AutoRun";
    QTest::newRow("blank in the folder") << "\"/a b/Zelk.exe\"" << "\"/a b/Zelk\"";
    QTest::newRow("unquoted program") << "/opt/Zelk.exe -x y" << "\"/opt/Zelk\" -x y";
    // A dollar sign inside the quoted program gets a backslash and a percent sign is doubled, so
    // 50% becomes 50%%. The quoted argument passes through unchanged.
    QTest::newRow("characters the entry format reserves")
        << "\"/a$b/Zelk.exe\" 50% \"two words\"" << "\"/a\\$b/Zelk\" 50%% \"two words\"";
    QTest::newRow("empty") << "" << "";
    // An empty result means there is no usable line: here the quotes hold no program name, and in
    // the next row the command would spread over two lines of the entry.
    QTest::newRow("only quotes") << "\"\" -AutoRun" << "";
    QTest::newRow("line break") << "\"/opt/Zelk.exe\"\n-x" << "";
}

void TestAutoStart::execLineQuotesForTheEntryFormat()
{
    QFETCH(QString, command);
    QFETCH(QString, exec);
    QCOMPARE(PlatformAutoStart::execLine(command), exec);
}

void TestAutoStart::entryFollowsTheRunValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("as written") << Run;
    // These spellings must reach the same key as Run: case, a trailing separator and the kind of
    // slash make no difference.
    QTest::newRow("trailing backslash, other case") << "hkey_current_user\\SOFTWARE\\microsoft\\windows\\currentversion\\run\\";
    QTest::newRow("slashes") << "HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Run/";
}

void TestAutoStart::entryFollowsTheRunValue()
{
    QFETCH(QString, key);
    placeProgram(m_bin + QStringLiteral("/VekLoader"), true);
    const QString command = QLatin1Char('"') + m_bin + QStringLiteral("/VekLoader.exe\" -AutoRun");
    QVERIFY(PlatformRegistry::setString(key, QStringLiteral("Vek"), command));
    // Reads through Run and a lower-case name what was written through the row's key as Vek. The
    // registry keeps the command as given, .exe included; only the entry's copy is rewritten.
    QCOMPARE(PlatformRegistry::value(Run, QStringLiteral("vek")).toString(), command);
    QCOMPARE(execOf(QStringLiteral("Vek")), QLatin1Char('"') + m_bin + QStringLiteral("/VekLoader\" -AutoRun"));
    // The file is named after the value, not after the program it starts.
    QCOMPARE(PlatformAutoStart::entryPath(QStringLiteral("Vek")),
             qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/Vek.desktop"));

    // A new command replaces the entry.
    placeProgram(m_bin + QStringLiteral("/Other"), true);
    QVERIFY(PlatformRegistry::setString(key, QStringLiteral("Vek"), QLatin1Char('"') + m_bin + QStringLiteral("/Other\"")));
    QCOMPARE(execOf(QStringLiteral("Vek")), QLatin1Char('"') + m_bin + QStringLiteral("/Other\""));
}

// The steps build on each other: the same command is written again after each change on disk, and
// the entry must follow the program's current state.
void TestAutoStart::onlyAnExecutableProgramGetsAnEntry()
{
    const QString command = QLatin1Char('"') + m_bin + QStringLiteral("/VekLoader.exe\" -AutoRun");
    // Missing program: the value alone.
    QVERIFY(PlatformRegistry::setString(Run, QStringLiteral("Vek"), command));
    QCOMPARE(PlatformRegistry::value(Run, QStringLiteral("Vek")).toString(), command);
    QVERIFY(!QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Vek"))));

    // A file that cannot run is no program either.
    placeProgram(m_bin + QStringLiteral("/VekLoader"), false);
    QVERIFY(PlatformRegistry::setString(Run, QStringLiteral("Vek"), command));
    QVERIFY(!QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Vek"))));

    placeProgram(m_bin + QStringLiteral("/VekLoader"), true);
    // The stored command is already identical, so a write must look at the program again even when
    // the value does not change.
    QVERIFY(PlatformRegistry::setString(Run, QStringLiteral("Vek"), command));
    QVERIFY(QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Vek"))));

    // The program has gone: writing the value again removes the stale entry.
    QVERIFY(QFile::remove(m_bin + QStringLiteral("/VekLoader")));
    QVERIFY(PlatformRegistry::setString(Run, QStringLiteral("Vek"), command));
    QVERIFY(!QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Vek"))));
    QCOMPARE(PlatformRegistry::value(Run, QStringLiteral("Vek")).toString(), command);

    // A number names no program.
    placeProgram(m_bin + QStringLiteral("/VekLoader"), true);
    // Brings the entry back, so that the number written next has one to remove.
    QVERIFY(PlatformRegistry::setString(Run, QStringLiteral("Vek"), command));
    QVERIFY(PlatformRegistry::setDWord(Run, QStringLiteral("Vek"), 1));
    QVERIFY(!QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Vek"))));
}

void TestAutoStart::removingTheValueOrAKeyAboveRemovesTheEntry()
{
    placeProgram(m_bin + QStringLiteral("/Zelk"), true);
    const QString command = QLatin1Char('"') + m_bin + QStringLiteral("/Zelk.exe\"");
    QVERIFY(PlatformRegistry::setString(Run, QStringLiteral("Vek"), command));
    // A second value with the same command shows that removing Vek leaves other entries alone.
    QVERIFY(PlatformRegistry::setString(Run, QStringLiteral("Zelk"), command));
    QVERIFY(QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Vek"))));

    // Key and name are spelled differently from the write, yet the file that must go is
    // Vek.desktop.
    QVERIFY(PlatformRegistry::removeValue(Run + QLatin1Char('\\'), QStringLiteral("VEK")));
    QVERIFY(!PlatformRegistry::contains(Run, QStringLiteral("Vek")));
    QVERIFY(!QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Vek"))));
    QVERIFY(QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Zelk"))));

    // An entry whose value is already gone is stale: removing the value again clears it.
    QFile::copy(PlatformAutoStart::entryPath(QStringLiteral("Zelk")), PlatformAutoStart::entryPath(QStringLiteral("Vek")));
    // The call returns false because there is no value to remove, but it still has to delete the
    // leftover entry.
    QVERIFY(!PlatformRegistry::removeValue(Run, QStringLiteral("Vek")));
    QVERIFY(!QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Vek"))));

    // This key lies three levels above Run, so the removal must reach the entries of values
    // further down.
    QVERIFY(PlatformRegistry::removeKey(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft")));
    QVERIFY(!QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Zelk"))));
}

void TestAutoStart::otherKeysAndUnsafeNamesWriteNoEntry()
{
    placeProgram(m_bin + QStringLiteral("/Zelk"), true);
    const QString command = QLatin1Char('"') + m_bin + QStringLiteral("/Zelk.exe\"");
    // The program exists and is executable, so only the key can be why no entry appears. All three
    // writes use one value name, so a single check covers them.
    QVERIFY(PlatformRegistry::setString(Run + QStringLiteral("Once"), QStringLiteral("Zelk"), command));
    QVERIFY(PlatformRegistry::setString(Run + QStringLiteral("\\Sub"), QStringLiteral("Zelk"), command));
    QVERIFY(PlatformRegistry::setString(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                        QStringLiteral("Zelk"), command));
    QVERIFY(!QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Zelk"))));

    // The value is stored, but its name never becomes a path outside the folder.
    for (const QString &name : {QStringLiteral("../escape"), QStringLiteral(".hidden"), QStringLiteral("a\\b")}) {
        QVERIFY(PlatformRegistry::setString(Run, name, command));
        QVERIFY(PlatformAutoStart::entryPath(name).isEmpty());
    }
    const QString parent = QFileInfo(PlatformAutoStart::autostartDir()).path();
    // Where ../escape would land if the name were joined to the folder unchecked.
    QVERIFY(!QFileInfo::exists(parent + QStringLiteral("/escape.desktop")));
    // QDir::Hidden is needed for a file such as .hidden.desktop to show up in the list.
    QCOMPARE(QDir(PlatformAutoStart::autostartDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

ZELK_TEST_MAIN(TestAutoStart)
#include "tst_autostart.moc"
