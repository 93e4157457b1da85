/*
 * Checks the folder helpers: the choice of the highest version folder, the creation of the
 * per-user folders, and the lookup of the desk skin picture with its fallback. The version rows
 * build a throwaway folder tree and compare the returned path. The other two slots set up a
 * ZelkTestEnvironment first and derive the expected paths from its folders or from the program's
 * folder.
 */
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkFolderUtils.h"
#include "ZelkTestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

class TestFolderUtils : public QObject
{
    Q_OBJECT

private slots:
    void latestVersionSubdir_data();
    void latestVersionSubdir();
    void perUserFoldersAreCreated();
    void currentDeskSkinPath_data();
    void currentDeskSkinPath();
};

void TestFolderUtils::latestVersionSubdir_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected"); // "@" stands for the examined folder

    // The file name "-" is a marker and is not created: it tells the test to leave the examined
    // folder out altogether.
    QTest::newRow("missing folder") << QStringList() << QStringList{QStringLiteral("-")} << QStringLiteral("0.0.0.0");
    // An existing folder without versions gives the sub-path with a leading slash and without the
    // base folder, unlike the missing folder above.
    QTest::newRow("empty folder") << QStringList() << QStringList() << QStringLiteral("/bin/tool");
    QTest::newRow("numbers, not text order")
        << QStringList{QStringLiteral("1.0.0.2"), QStringLiteral("1.0.0.10")} << QStringList()
        << QStringLiteral("@/1.0.0.10/bin/tool");
    QTest::newRow("major wins")
        << QStringList{QStringLiteral("9.9.9.9"), QStringLiteral("10.0.0.0"), QStringLiteral("2.0.0.0")}
        << QStringList() << QStringLiteral("@/10.0.0.0/bin/tool");
    // The file carries the higher number, so picking it would show that plain files are counted.
    QTest::newRow("files are no versions")
        << QStringList{QStringLiteral("1.0.0.1")} << QStringList{QStringLiteral("9.9.9.9")}
        << QStringLiteral("@/1.0.0.1/bin/tool");
    QTest::newRow("a name that is no version still gives a path")
        << QStringList{QStringLiteral("current")} << QStringList() << QStringLiteral("@/current/bin/tool");
}

void TestFolderUtils::latestVersionSubdir()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);

    QTemporaryDir tmp;
    const QString base = tmp.filePath(QStringLiteral("versions"));
    if (!files.contains(QStringLiteral("-")))
        QVERIFY(QDir().mkpath(base));
    for (const QString &f : folders)
        QVERIFY(QDir(base).mkpath(f));
    for (const QString &f : files) {
        if (f == QLatin1String("-"))
            continue;
        QFile file(QDir(base).filePath(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    expected.replace(QLatin1Char('@'), base);
    // The leading :: is needed, because inside the class the plain name means the test slot.
    QCOMPARE(::latestVersionSubdir(base, QStringLiteral("bin/tool")), expected);
}

void TestFolderUtils::perUserFoldersAreCreated()
{
    ZelkTestEnvironment env;
    const QString data = env.dataDir();

    // The trailing slash is part of the result here and for the skin folders, but not for the SSO
    // folder below.
    QCOMPARE(appDataDir(), data + QStringLiteral("/Zelk/"));
    QVERIFY(QFileInfo(appDataDir()).isDir());
    QCOMPARE(skinCacheDir(), data + QStringLiteral("/Zelk/skins/4/"));
    QVERIFY(QFileInfo(skinCacheDir()).isDir());
    QCOMPARE(ssoLogUserInfoDir(), data + QStringLiteral("/Velmarch/SSO/loguserinfo"));
    QVERIFY(QFileInfo(ssoLogUserInfoDir()).isDir());
    // Just the path is compared; this folder is not expected to be created.
    QCOMPARE(deskSkinDir(), QCoreApplication::applicationDirPath() + QStringLiteral("/Skin/Common/DeskSkin/"));
}

void TestFolderUtils::currentDeskSkinPath_data()
{
    QTest::addColumn<QString>("path"); // "@" stands for the test folder
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");

    QTest::newRow("plain") << QStringLiteral("@/skins") << QStringLiteral("blue.png") << true;
    QTest::newRow("windows separators") << QStringLiteral("@\\skins\\") << QStringLiteral("blue.png") << true;
    QTest::newRow("doubled separators") << QStringLiteral("@//skins//") << QStringLiteral("blue.png") << true;
    QTest::newRow("missing file") << QStringLiteral("@/skins") << QStringLiteral("red.png") << false;
    // The folder itself exists, so a bare existence test on the joined path would wrongly succeed.
    QTest::newRow("no name, folder exists") << QStringLiteral("@/skins") << QString() << false;
    QTest::newRow("nothing stored") << QString() << QString() << false;
}

void TestFolderUtils::currentDeskSkinPath()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(bool, found);

    // Built anew for each row: the last row stores nothing and expects the fallback, so values
    // from earlier rows must not remain.
    ZelkTestEnvironment env;
    const QString skin = env.writeFile(QStringLiteral("skins/blue.png"), "png");
    path.replace(QLatin1Char('@'), env.root());
    // Turns the whole path to backslashes, including the part that came from the environment's
    // root.
    if (path.contains(QLatin1Char('\\')))
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // An empty column leaves the value unset instead of storing an empty string.
    if (!path.isEmpty())
        QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Skin, QStringLiteral("Path"), path));
    if (!name.isEmpty())
        QVERIFY(PlatformRegistry::setString(ZelkRegPaths::Skin, QStringLiteral("Name"), name));

    const QString fallback = QCoreApplication::applicationDirPath() + QStringLiteral("/Resources/皮肤背景.png");
    QCOMPARE(::currentDeskSkinPath(), found ? skin : fallback);
}

ZELK_TEST_MAIN(TestFolderUtils)

#include "tst_folderutils.moc"
