/*
 * Checks which skin becomes current at program start, what is stored for it and how the skin
 * folders are listed. Each test builds a SkinWorld, fills its folders and registry values, and
 * starts a separate probe program through runProbe, which returns the JSON the probe printed. One
 * probe run stands for one program start, so two runs in the same world test a restart: only files
 * and the registry carry over between them. The checks then compare that JSON and the stored Path,
 * Name and forceskin values, read back in the test's own process.
 */
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// Relative to the root of the environment, as writeFile takes it; deskSkinDir() gives the same
// folder in full, as the probe reports it. The closing slash lets a skin name be appended
// directly.
const QString kDeskSkins = QStringLiteral("Core/Bin/Skin/Common/DeskSkin/");

// A fresh world whose application folder is <root>/Core/Bin.
struct SkinWorld
{
    ZelkTestEnvironment env;
    QString appDir;

    SkinWorld()
    {
        appDir = env.path(QStringLiteral("Core/Bin"));
        QDir().mkpath(appDir);
        // The probe gets no folder on its command line. It inherits this process's environment, so
        // the variable must be set before the first runProbe.
        env.setEnv("ZELK_APP_DIR", appDir.toUtf8());
    }

    QString deskSkinDir() const { return appDir + QStringLiteral("/Skin/Common/DeskSkin/"); }

    // An installed skin folder; without a picture when ext is empty.
    void installSkin(const QString &name, const QString &ext = QStringLiteral(".jpg")) const
    {
        // Written even when there is no picture, so the folder exists and the skin can be listed
        // without one.
        env.writeFile(kDeskSkins + name + QStringLiteral("/thumbnail.png"), "thumb");
        // The picture carries the folder's name: "Alpha" with ".png" becomes Alpha/Alpha.png.
        if (!ext.isEmpty())
            env.writeFile(kDeskSkins + name + QLatin1Char('/') + name + ext, "picture");
    }

    QString reg(const QString &name) const
    {
        return PlatformRegistry::value(ZelkRegPaths::Skin, name).toString();
    }

    // Every file of the registry store, to prove that nothing was written.
    QByteArray registrySnapshot() const
    {
        // The path goes in before the content, so a file that is added, removed or renamed changes
        // the result as well as one that is rewritten.
        QByteArray all;
        QDirIterator it(env.registryDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            f.open(QIODevice::ReadOnly);
            all += it.filePath().toUtf8() + '\n' + f.readAll();
        }
        return all;
    }
};

// A probe that hangs or prints no JSON gives an empty object, and a non-zero exit code only adds a
// warning, so such failures show up in the caller's comparisons. The default program is read from
// the environment anew at each call.
QJsonObject runProbe(const QStringList &args, const QString &program = qEnvironmentVariable("ZELK_SKINS_PROBE"))
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(ZelkTestHangMs)) {
        p.kill();
        // After the kill the process still has to be reaped, or the QProcess would be destroyed
        // while its child is running.
        p.waitForFinished(5000);
        qWarning() << "probe did not finish";
        return {};
    }
    if (p.exitCode() != 0)
        qWarning() << "probe:" << p.readAllStandardError();
    // The JSON is the last thing the probe prints, so earlier lines of output do no harm. With no
    // output at all, split() still yields one empty element and last() stays valid.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

// Keeps the order of the probe's list, which the tests of the listing compare as a whole.
QStringList names(const QJsonObject &o)
{
    QStringList result;
    for (const QJsonValue &v : o.value(QStringLiteral("skins")).toArray())
        result << v.toObject().value(QStringLiteral("name")).toString();
    return result;
}

// Returns the first entry of that name, or an empty object when there is none. Fields of an empty
// object read as an empty string or false, so a check for such a value does not prove that the
// skin is listed.
QJsonObject skin(const QJsonObject &o, const QString &name)
{
    for (const QJsonValue &v : o.value(QStringLiteral("skins")).toArray()) {
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            return v.toObject();
    }
    return {};
}

} // namespace

// Each test makes a world of its own, so skin folders and stored values do not pass from one test
// to the next.
class TestSkins : public QObject
{
    Q_OBJECT

private slots:
    void firstStartStoresDefaultAndKeepsForcedSkin();
    void backslashPathMatches();
    void forcedSkinIsAppliedAndRemoved();
    void rolePictures_data();
    void rolePictures();
    void pickingCurrentSkinWritesNothing();
    void pickedSkinIsCurrentAfterRestart();
    void cachedSkinSurvivesRestart();
    void unknownStoredSkinFallsBackToDefault();
    void foldersInNameOrderIgnoringCase();
};

void TestSkins::firstStartStoresDefaultAndKeepsForcedSkin()
{
    SkinWorld w;
    w.installSkin(QStringLiteral("湖光"));
    PlatformRegistry::setString(ZelkRegPaths::Skin, QStringLiteral("forceskin"), QStringLiteral("湖光"));

    // No Path or Name is stored yet, so this run counts as a first start: it stores the default
    // skin and leaves forceskin for the run after it.
    const QJsonObject o = runProbe({QStringLiteral("--role"), QStringLiteral("1")});
    QCOMPARE(o.value(QStringLiteral("current")).toString(), QStringLiteral("默认"));
    QCOMPARE(o.value(QStringLiteral("file")).toString(), w.deskSkinDir() + QStringLiteral("desk_manager.jpg"));
    // Path is stored without a closing slash and Name apart from it; joined by a slash they give
    // the file checked above.
    QCOMPARE(w.reg(QStringLiteral("Path")), w.appDir + QStringLiteral("/Skin/Common/DeskSkin"));
    QCOMPARE(w.reg(QStringLiteral("Name")), QStringLiteral("desk_manager.jpg"));
    QCOMPARE(w.reg(QStringLiteral("forceskin")), QStringLiteral("湖光"));

    // The next start applies it.
    const QJsonObject next = runProbe({QStringLiteral("--role"), QStringLiteral("1")});
    QCOMPARE(next.value(QStringLiteral("current")).toString(), QStringLiteral("湖光"));
    QVERIFY(!PlatformRegistry::contains(ZelkRegPaths::Skin, QStringLiteral("forceskin")));
}

void TestSkins::backslashPathMatches()
{
    SkinWorld w;
    w.installSkin(QStringLiteral("Alpha"), QStringLiteral(".png"));
    // The list is built with forward slashes while the stored folder has backslashes, so the two
    // match only if separators are treated alike.
    QString folder = w.deskSkinDir() + QStringLiteral("Alpha");
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    PlatformRegistry::setString(ZelkRegPaths::Skin, QStringLiteral("Path"), folder);
    PlatformRegistry::setString(ZelkRegPaths::Skin, QStringLiteral("Name"), QStringLiteral("Alpha.png"));

    const QJsonObject o = runProbe({});
    QCOMPARE(o.value(QStringLiteral("current")).toString(), QStringLiteral("Alpha"));
    QCOMPARE(o.value(QStringLiteral("file")).toString(), w.deskSkinDir() + QStringLiteral("Alpha/Alpha.png"));
    // A match is not written back.
    QCOMPARE(w.reg(QStringLiteral("Path")), folder);
}

void TestSkins::forcedSkinIsAppliedAndRemoved()
{
    SkinWorld w;
    w.installSkin(QStringLiteral("Alpha"));
    w.installSkin(QStringLiteral("Beta"));
    // Stores the default skin first. Without this run the next one would be a first start, which
    // leaves forceskin unapplied.
    runProbe({});
    PlatformRegistry::setString(ZelkRegPaths::Skin, QStringLiteral("forceskin"), QStringLiteral("Beta"));

    const QJsonObject o = runProbe({});
    QCOMPARE(o.value(QStringLiteral("current")).toString(), QStringLiteral("Beta"));
    QCOMPARE(w.reg(QStringLiteral("Path")), w.deskSkinDir() + QStringLiteral("Beta"));
    QCOMPARE(w.reg(QStringLiteral("Name")), QStringLiteral("Beta.jpg"));
    QVERIFY(!PlatformRegistry::contains(ZelkRegPaths::Skin, QStringLiteral("forceskin")));
}

void TestSkins::rolePictures_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("library");
    QTest::addColumn<QString>("picture");
    QTest::newRow("boss") << "0" << true << "desk_boss.jpg";
    QTest::newRow("manager") << "1" << true << "desk_manager.jpg";
    QTest::newRow("employee") << "2" << true << "desk_employee.jpg";
    // A role without a picture of its own gets the manager's, as does a start without the login
    // library.
    QTest::newRow("other") << "7" << true << "desk_manager.jpg";
    QTest::newRow("no login library") << "" << false << "desk_manager.jpg";
}

void TestSkins::rolePictures()
{
    QFETCH(QString, role);
    QFETCH(bool, library);
    QFETCH(QString, picture);
    SkinWorld w;
    // The default skin has no folder of its own, so its picture is the role's.
    QString program = qEnvironmentVariable("ZELK_SKINS_PROBE");
    if (!library) {
        // The copy runs from a new folder that holds nothing else, which is how this row gets a
        // probe without the login library. The folder is made first because QFile::copy does not
        // create it.
        const QString copy = w.env.path(QStringLiteral("nolib/skins_probe"));
        QDir().mkpath(QFileInfo(copy).path());
        QVERIFY(QFile::copy(program, copy));
        QFile::setPermissions(copy, QFile::permissions(program));
        program = copy;
    }
    // The row without a library must not pass --role, since the probe exits with code 2 when it is
    // asked for a role and finds no login library.
    const QStringList args = role.isEmpty() ? QStringList() : QStringList{QStringLiteral("--role"), role};
    const QJsonObject o = runProbe(args, program);
    QCOMPARE(o.value(QStringLiteral("current")).toString(), QStringLiteral("默认"));
    QCOMPARE(o.value(QStringLiteral("file")).toString(), w.deskSkinDir() + picture);
    QCOMPARE(w.reg(QStringLiteral("Name")), picture);
}

void TestSkins::pickingCurrentSkinWritesNothing()
{
    SkinWorld w;
    w.installSkin(QStringLiteral("Alpha"));
    // Lets the first start store its default before the snapshot is taken; otherwise that write
    // would be mistaken for one caused by the pick.
    runProbe({});
    const QByteArray before = w.registrySnapshot();
    // Two empty snapshots would be equal and prove nothing.
    QVERIFY(!before.isEmpty());

    const QJsonObject o = runProbe({QStringLiteral("--pick"), QStringLiteral("默认")});
    QCOMPARE(o.value(QStringLiteral("before")).toString(), QStringLiteral("默认"));
    QCOMPARE(o.value(QStringLiteral("signals")).toInt(), 0);
    QCOMPARE(w.registrySnapshot(), before);
}

void TestSkins::pickedSkinIsCurrentAfterRestart()
{
    SkinWorld w;
    w.installSkin(QStringLiteral("Alpha"));
    const QJsonObject o = runProbe({QStringLiteral("--pick"), QStringLiteral("Alpha")});
    QCOMPARE(o.value(QStringLiteral("signals")).toInt(), 1);
    QCOMPARE(o.value(QStringLiteral("current")).toString(), QStringLiteral("Alpha"));
    QCOMPARE(w.reg(QStringLiteral("Name")), QStringLiteral("Alpha.jpg"));

    // This run gets no --pick, so the choice can only come from the registry.
    QCOMPARE(runProbe({}).value(QStringLiteral("current")).toString(), QStringLiteral("Alpha"));
}

void TestSkins::cachedSkinSurvivesRestart()
{
    SkinWorld w;
    // Listed beside the program without its picture; the gallery fetched
    // the picture into the per-user cache.
    w.installSkin(QStringLiteral("Beta"), QString());
    const QString cached = w.env.writeFile(QStringLiteral("data/Zelk/skins/4/Beta/Beta.png"), "picture");
    // Gamma exists in the cache alone, with no folder beside the program, so the list at the end
    // must not contain it.
    w.env.writeFile(QStringLiteral("data/Zelk/skins/4/Gamma/Gamma.png"), "not listed");

    const QJsonObject first = runProbe({QStringLiteral("--pick"), QStringLiteral("Beta")});
    QCOMPARE(first.value(QStringLiteral("signals")).toInt(), 1);
    QCOMPARE(skin(first, QStringLiteral("Beta")).value(QStringLiteral("file")).toString(), cached);
    QVERIFY(skin(first, QStringLiteral("Beta")).value(QStringLiteral("downloaded")).toBool());

    const QJsonObject next = runProbe({});
    QCOMPARE(next.value(QStringLiteral("current")).toString(), QStringLiteral("Beta"));
    QCOMPARE(names(next), QStringList({QStringLiteral("默认"), QStringLiteral("Beta")}));
}

void TestSkins::unknownStoredSkinFallsBackToDefault()
{
    SkinWorld w;
    w.installSkin(QStringLiteral("Empty"), QString());
    // Names a folder that was never installed, so no listed skin can match it.
    PlatformRegistry::setString(ZelkRegPaths::Skin, QStringLiteral("Path"), w.deskSkinDir() + QStringLiteral("Gone"));
    PlatformRegistry::setString(ZelkRegPaths::Skin, QStringLiteral("Name"), QStringLiteral("Gone.jpg"));

    const QJsonObject o = runProbe({QStringLiteral("--role"), QStringLiteral("2")});
    QCOMPARE(o.value(QStringLiteral("current")).toString(), QStringLiteral("默认"));
    // The fallback is stored too: role 2's default picture replaces Gone.jpg.
    QCOMPARE(w.reg(QStringLiteral("Name")), QStringLiteral("desk_employee.jpg"));
    const QJsonObject empty = skin(o, QStringLiteral("Empty"));
    QVERIFY(empty.value(QStringLiteral("file")).toString().isEmpty());
    QVERIFY(!empty.value(QStringLiteral("downloaded")).toBool());
    // Also proves that the entry exists, because the two checks above would pass on the empty
    // object returned for a missing skin.
    QCOMPARE(empty.value(QStringLiteral("thumbnail")).toString(), w.deskSkinDir() + QStringLiteral("Empty/thumbnail.png"));
}

void TestSkins::foldersInNameOrderIgnoringCase()
{
    SkinWorld w;
    // Neither the order of creation nor plain byte order gives the expected list; byte order would
    // put Alpha and Delta before beta and gamma.
    for (const char *name : {"gamma", "Alpha", "Delta"})
        w.installSkin(QString::fromLatin1(name));
    // "beta" has no picture yet: the gallery fetches it from its page.
    w.installSkin(QStringLiteral("beta"), QString());
    w.env.writeFile(kDeskSkins + QStringLiteral("desk_boss.jpg"), "a file, not a skin");

    const QJsonObject o = runProbe({});
    QCOMPARE(names(o), QStringList({QStringLiteral("默认"), QStringLiteral("Alpha"), QStringLiteral("beta"),
                                    QStringLiteral("Delta"), QStringLiteral("gamma")}));
    // The skin service's pages follow the same order from 1; the default
    // skin is on no page.
    QList<int> pages;
    // A missing page reads as -1, so it cannot pass for the default skin's 0.
    for (const QJsonValue &v : o.value(QStringLiteral("skins")).toArray())
        pages << v.toObject().value(QStringLiteral("page")).toInt(-1);
    QCOMPARE(pages, QList<int>({0, 1, 2, 3, 4}));
    // Index 2 is beta, after the default skin and Alpha. It keeps page 2 although its picture is
    // not there yet.
    QCOMPARE(o.value(QStringLiteral("skins")).toArray().at(2).toObject().value(QStringLiteral("downloaded")).toBool(),
             false);
}

ZELK_TEST_MAIN(TestSkins)
#include "tst_skins.moc"
