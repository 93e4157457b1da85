/*
 * Tests how channel.ini turns into channel records and how those records are given pages. The list
 * tests write the file below a test root, load it through the shared VekChannelManager and compare
 * what the list holds. pageMap() drives a VekChannelPageMap directly, without a file, and
 * fuzzFixtures() runs stored inputs through the fuzz target. Because the manager is a single
 * instance, a test that uses it must load its own list before looking at the result.
 */
#include "ChannelIniFuzz.h"
#include "ZelkFuzzReplay.h"
#include "Platform/PlatformCodec.h"
#include "App/Channels/VekChannelManager.h"
#include "App/Channels/VekChannelPageMap.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QtTest>

#include <algorithm>
#include <optional>

namespace {

// One record as a test row wants it. The paths use markers because the root folder is only known
// once the test has created its environment.
struct Expected
{
    int id;
    QString name;
    int type;
    QString path;     // "@ch/" stands for the Channels folder, "@root" for the root
    QString iconPath; // same markers; "" when the record has none
};

} // namespace

// Lets QtTest carry the list through a QVariant between the data function and QFETCH. It has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Expected>)
// {page, record, id} as given to setPage, in order.
using PageEntries = QList<QVector<int>>;
using IntMap = QHash<int, int>;

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot named before the suffix. writeIni() is not a slot, so it is not run as a test.
class TestChannelModel : public QObject
{
    Q_OBJECT

private slots:
    void loads_data();
    void loads();
    void iconNamesArePlainFileNames_data();
    void iconNamesArePlainFileNames();
    void reloadReplacesTheList();
    void missingFileGivesAnEmptyList();
    void indexOfName();
    void pageMap_data();
    void pageMap();
    void pagesFollowTheListAsRead();
    void fuzzFixtures_data();
    void fuzzFixtures();

private:
    // Writes channel.ini (text given as UTF-8, stored as GBK) into a fresh
    // <root>/Zelk/Core/Bin and returns that folder.
    QString writeIni(const ZelkTestEnvironment &env, const QString &text);
};

// A second call with the same environment writes to the same path, which the reload tests use to
// change the list under the manager.
QString TestChannelModel::writeIni(const ZelkTestEnvironment &env, const QString &text)
{
    env.writeFile(QStringLiteral("Zelk/Core/Bin/channel.ini"), PlatformCodec::toGbk(text));
    return env.path(QStringLiteral("Zelk/Core/Bin"));
}

void TestChannelModel::loads_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QList<Expected>>("expected");

    // The ids 1, 5, 2, 3 come back in that order, so the list is not sorted by id. The second
    // record has no icon name, and its icon path is just the folder with a final slash. In the
    // fourth, type 4 takes its path from URL, ignores fileName, and finds the icon under its own
    // path below the root.
    QTest::newRow("four types, file order by group name")
        << QStringLiteral("[a]\nid=1\nname=程序\ntype=1\nfileName=Prog.exe\niconName=p.png\n"
                          "[b]\nid=5\nname=软件\ntype=2\nfileName=Mgr.exe\n"
                          "[c]\nid=2\nname=任务\ntype=0\nfileName=DemoPage.dll\niconName=t.png\nactiveID=7\n"
                          "[d]\nid=3\nname=云文档\ntype=4\npath=/Zelk/Channels/WebDemo\nURL=http://127.0.0.1:1/x\n"
                          "iconName=w.png\nfileName=ignored.dll\n")
        << QList<Expected>{
               {1, QStringLiteral("程序"), 1, QStringLiteral("@ch/Prog/Prog.exe"), QStringLiteral("@ch/Prog/p.png")},
               {5, QStringLiteral("软件"), 2, QStringLiteral("@ch/Mgr/Mgr.exe"), QStringLiteral("@ch/Mgr/")},
               {2, QStringLiteral("任务"), 0, QStringLiteral("@ch/DemoPage/DemoPage.dll"),
                QStringLiteral("@ch/DemoPage/t.png")},
               {3, QStringLiteral("云文档"), 4, QStringLiteral("http://127.0.0.1:1/x"),
                QStringLiteral("@root/Zelk/Channels/WebDemo/w.png")}};

    // The folder is "a", not "a.b", while the file keeps its full name.
    QTest::newRow("several dots: base before the first")
        << QStringLiteral("[x]\nid=9\nname=n\nfileName=a.b.dll\n")
        << QList<Expected>{{9, QStringLiteral("n"), 0, QStringLiteral("@ch/a/a.b.dll"), QStringLiteral("@ch/a/")}};

    // Without a dot the whole name serves as both folder and file.
    QTest::newRow("no extension") << QStringLiteral("[x]\nid=9\nname=n\nfileName=Plain\n")
                                  << QList<Expected>{{9, QStringLiteral("n"), 0, QStringLiteral("@ch/Plain/Plain"),
                                                      QStringLiteral("@ch/Plain/")}};

    // A group with no known key still yields a record, with zeros and empty strings, rather than
    // being skipped.
    QTest::newRow("missing keys default") << QStringLiteral("[x]\nfoo=bar\n")
                                          << QList<Expected>{{0, QString(), 0, QString(), QString()}};

    // Without a URL the path stays empty, but the icon folder still comes from the path key.
    QTest::newRow("type 4 without URL") << QStringLiteral("[x]\nid=4\ntype=4\npath=/p\n")
                                        << QList<Expected>{{4, QString(), 4, QString(), QStringLiteral("@root/p/")}};

    // A list from the server may not point a page library anywhere else.
    for (const char *bad : {"../evil.dll", "..\\\\evil.dll", "sub/evil.dll", "/tmp/evil.dll", "..", ".dll"}) {
        // The refused record stays in the list with its id and name and only loses its paths, and
        // the good one after it must load as usual. ".dll" is among the bad names because nothing
        // stands before its first dot to name a folder.
        QTest::newRow(qPrintable(QStringLiteral("refused %1").arg(QLatin1String(bad))))
            << QStringLiteral("[x]\nid=6\nname=bad\nfileName=%1\n[y]\nid=7\nname=good\nfileName=G.dll\n")
                   .arg(QLatin1String(bad))
            << QList<Expected>{{6, QStringLiteral("bad"), 0, QString(), QString()},
                               {7, QStringLiteral("good"), 0, QStringLiteral("@ch/G/G.dll"),
                                QStringLiteral("@ch/G/")}};
    }
}

void TestChannelModel::loads()
{
    QFETCH(QString, ini);
    QFETCH(QList<Expected>, expected);

    ZelkTestEnvironment env;
    const QString appDir = writeIni(env, ini);
    VekChannelManager::instance()->loadChannels(appDir);
    const VekChannels *list = VekChannelManager::instance()->channels();

    const QString channels = QDir::cleanPath(env.path(QStringLiteral("Zelk/Channels")));
    const QString root = QDir::cleanPath(env.root());
    // Turns a marker into the real folder: "@ch/Prog/p.png" becomes
    // "<root>/Zelk/Channels/Prog/p.png". Both folders were cleaned first, because the paths are
    // compared as plain text.
    auto resolve = [&](QString text) {
        text.replace(QLatin1String("@ch"), channels);
        text.replace(QLatin1String("@root"), root);
        return text;
    };

    // The count comes first: QCOMPARE leaves the function on a mismatch, so at(i) below is not
    // asked for a record that does not exist.
    QCOMPARE(list->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const VekChannelRecord &r = list->at(i);
        QCOMPARE(r.id, expected[i].id);
        QCOMPARE(r.name, expected[i].name);
        QCOMPARE(r.type, expected[i].type);
        QCOMPARE(r.path, resolve(expected[i].path));
        QCOMPARE(r.iconPath, resolve(expected[i].iconPath));
    }
}

void TestChannelModel::iconNamesArePlainFileNames_data()
{
    QTest::addColumn<QString>("iconName"); // as written in the file
    QTest::addColumn<QString>("kept");     // what the record keeps; empty: no icon
    QTest::newRow("plain") << "t.png" << "t.png";
    // Two dots inside a name do not climb out of a folder, so a plain search for ".." would refuse
    // too much.
    QTest::newRow("dots inside a name") << "..t..png" << "..t..png";
    QTest::newRow("climbs out") << "../../../../etc/shadow" << QString();
    QTest::newRow("sub folder") << "sub/t.png" << QString();
    QTest::newRow("absolute") << "/etc/shadow" << QString();
    QTest::newRow("backslash") << "..\\\\t.png" << QString();
    QTest::newRow("parent") << ".." << QString();
    QTest::newRow("current") << "." << QString();
}

// The task bar joins the icon name to the skin folders: a name from the
// list that is not one plain file name would load an image from elsewhere.
void TestChannelModel::iconNamesArePlainFileNames()
{
    QFETCH(QString, iconName);
    QFETCH(QString, kept);
    ZelkTestEnvironment env;
    // The same icon name goes into a library channel and a type 4 channel, since the two find
    // their icon folder differently: one from fileName, the other from path.
    const QString appDir = writeIni(env, QStringLiteral("[a]\nid=1\nname=任务\nfileName=T.dll\niconName=%1\n"
                                                        "[b]\nid=2\nname=网页\ntype=4\npath=/Zelk/Channels/W\n"
                                                        "URL=http://127.0.0.1:1/\niconName=%1\n")
                                             .arg(iconName));
    // A refused name must warn once for each of the two records. The messages are announced before
    // loading, and QtTest fails the test if an announced one does not come.
    for (int i = 0; kept.isEmpty() && i < 2; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("names no plain icon file")));
    VekChannelManager::instance()->loadChannels(appDir);
    const VekChannels *list = VekChannelManager::instance()->channels();
    QCOMPARE(list->count(), 2);
    const QStringList folders{env.path(QStringLiteral("Zelk/Channels/T/")),
                              QDir::cleanPath(env.root()) + QStringLiteral("/Zelk/Channels/W/")};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(list->at(i).iconName, kept);
        // For a refused name kept is empty, so the expected path ends at the folder's slash, as
        // for a record without an icon.
        QCOMPARE(list->at(i).iconPath, QDir::cleanPath(folders.at(i)) + QLatin1Char('/') + kept);
    }
}

void TestChannelModel::reloadReplacesTheList()
{
    ZelkTestEnvironment env;
    const QString appDir = writeIni(env, QStringLiteral("[a]\nname=one\n[b]\nname=two\n"));
    VekChannelManager::instance()->loadChannels(appDir);
    QCOMPARE(VekChannelManager::instance()->channels()->count(), 2);

    // Appending instead of replacing would give three records here, and a merge by group name
    // would as well.
    writeIni(env, QStringLiteral("[z]\nname=three\n"));
    VekChannelManager::instance()->loadChannels(appDir);
    QCOMPARE(VekChannelManager::instance()->channels()->count(), 1);
    QCOMPARE(VekChannelManager::instance()->channels()->at(0).name, QStringLiteral("three"));
}

void TestChannelModel::missingFileGivesAnEmptyList()
{
    ZelkTestEnvironment env;
    // A list is loaded first so that the final count of 0 shows the old records being dropped, not
    // merely a manager that was empty from the start.
    const QString appDir = writeIni(env, QStringLiteral("[a]\nname=one\n"));
    VekChannelManager::instance()->loadChannels(appDir);
    QCOMPARE(VekChannelManager::instance()->channels()->count(), 1);
    QFile::remove(appDir + QStringLiteral("/channel.ini"));
    VekChannelManager::instance()->loadChannels(appDir);
    QCOMPARE(VekChannelManager::instance()->channels()->count(), 0);
}

// The result is a position in the list, not an id: the third record has id 3 but is found at 2. An
// empty name finds nothing.
void TestChannelModel::indexOfName()
{
    ZelkTestEnvironment env;
    const QString appDir =
        writeIni(env, QStringLiteral("[a]\nid=1\nname=Tools\n[b]\nid=2\nname=TOOLS\n[c]\nid=3\nname=云文档\n"));
    VekChannelManager::instance()->loadChannels(appDir);
    const VekChannels *list = VekChannelManager::instance()->channels();
    QCOMPARE(list->indexOfName(QStringLiteral("tools")), 0); // letter case ignored, first wins
    QCOMPARE(list->indexOfName(QStringLiteral("云文档")), 2);
    QCOMPARE(list->indexOfName(QStringLiteral("missing")), -1);
    QCOMPARE(list->indexOfName(QString()), -1);
}

void TestChannelModel::pageMap_data()
{
    QTest::addColumn<PageEntries>("entries");
    QTest::addColumn<IntMap>("pageToRecord");
    QTest::addColumn<IntMap>("pageOfId"); // id -> page a switch to it shows; -1: none

    QTest::newRow("pages in stack order") << PageEntries{{0, 2, 20}, {1, 3, 30}} << IntMap{{0, 2}, {1, 3}}
                                          << IntMap{{20, 0}, {30, 1}, {99, -1}};
    // Record 1 (id 30) was not built: the later channel keeps its real page.
    QTest::newRow("a channel without a page") << PageEntries{{0, 0, 20}, {1, 2, 40}} << IntMap{{0, 0}, {1, 2}}
                                              << IntMap{{20, 0}, {30, -1}, {40, 1}};
    // The second entry takes page 0 from record 0, so id 20 is left without a page instead of
    // sharing it.
    QTest::newRow("a page given to another channel") << PageEntries{{0, 0, 20}, {0, 1, 30}} << IntMap{{0, 1}}
                                                     << IntMap{{20, -1}, {30, 0}};
    // Record 0 goes from page 0 to page 2. Its old page disappears from the map, and record 1
    // stays on page 1 rather than moving down.
    QTest::newRow("a channel moved to another page") << PageEntries{{0, 0, 20}, {1, 1, 30}, {2, 0, 20}}
                                                     << IntMap{{1, 1}, {2, 0}} << IntMap{{20, 2}, {30, 1}};
    // Id 30 is given page 4 before page 1, yet the answer is 1: the lowest page counts, not the
    // earliest entry.
    QTest::newRow("an id on two pages: the first in stack order")
        << PageEntries{{4, 3, 30}, {1, 1, 30}, {0, 0, 20}} << IntMap{{0, 0}, {1, 1}, {4, 3}}
        << IntMap{{20, 0}, {30, 1}};
    // Guards against treating 0 as "no id"; asking for -1 must still find nothing.
    QTest::newRow("id 0 is an id") << PageEntries{{0, 5, 0}} << IntMap{{0, 5}} << IntMap{{0, 0}, {-1, -1}};
    // A negative page or a negative record is enough to have the entry ignored.
    QTest::newRow("negative positions refused") << PageEntries{{-1, 0, 20}, {0, -1, 30}} << IntMap{}
                                                << IntMap{{20, -1}, {30, -1}};
}

// Every question the window, the task bar and the switches by id ask of the
// one map agrees with the others, whichever way it is asked.
void TestChannelModel::pageMap()
{
    QFETCH(PageEntries, entries);
    QFETCH(IntMap, pageToRecord);
    QFETCH(IntMap, pageOfId);

    VekChannelPageMap map;
    // Filled for refused and replaced entries too. That does no harm, because it is consulted only
    // for records that pageToRecord still lists.
    QHash<int, int> idOfRecord;
    for (const QVector<int> &e : entries) {
        map.setPage(e[0], e[1], e[2]);
        idOfRecord.insert(e[1], e[2]);
    }
    QCOMPARE(map.pageToRecord(), pageToRecord);
    QCOMPARE(map.count(), pageToRecord.size());
    // The range goes one below the first page and past the highest one in the rows, which is 4, so
    // positions without a page are asked for as well.
    for (int page = -1; page < 6; ++page) {
        const int record = pageToRecord.value(page, -1);
        QCOMPARE(map.recordOfPage(page), record);
        const std::optional<int> id = map.idOfPage(page);
        // The id is optional so that a page whose channel has id 0 differs from a page that does
        // not exist.
        QCOMPARE(id.has_value(), record >= 0);
        if (id)
            QCOMPARE(*id, idOfRecord.value(record));
    }
    // Looks the expected map up backwards. The answer is unambiguous because no row leaves a
    // record on two pages.
    for (int record = -1; record < 6; ++record)
        QCOMPARE(map.pageOfRecord(record), pageToRecord.key(record, -1));
    for (auto it = pageOfId.constBegin(); it != pageOfId.constEnd(); ++it) {
        QCOMPARE(map.pageOfId(it.key()), it.value());
        // Every page of the id, the first one first.
        QList<int> pages;
        for (auto p = pageToRecord.constBegin(); p != pageToRecord.constEnd(); ++p) {
            if (idOfRecord.value(p.value()) == it.key())
                pages << p.key();
        }
        // A QHash has no fixed order, so the expected pages are sorted before they are compared
        // with the map's ascending list.
        std::sort(pages.begin(), pages.end());
        QCOMPARE(map.pagesOfId(it.key()), pages);
    }
    // After clearing, each id asked for before must give -1, so no reverse lookup may keep old
    // entries.
    map.clear();
    QVERIFY(map.pageToRecord().isEmpty());
    for (auto it = pageOfId.constBegin(); it != pageOfId.constEnd(); ++it)
        QCOMPARE(map.pageOfId(it.key()), -1);
}

// As the list is read, its page channels (types 0 and 4) take the pages in
// list order; a list read again starts afresh.
void TestChannelModel::pagesFollowTheListAsRead()
{
    ZelkTestEnvironment env;
    const QString appDir = writeIni(env, QStringLiteral("[a]\nid=2\nname=任务\nfileName=T.dll\n"
                                                        "[b]\nid=1\nname=程序\ntype=1\nfileName=P.exe\n"
                                                        "[c]\nid=4\nname=网页\ntype=4\nURL=http://127.0.0.1:1/\n"
                                                        "[d]\nid=6\nname=链接\ntype=3\nURL=http://127.0.0.1:1/\n"
                                                        "[e]\nid=3\nname=工具\nfileName=T.dll\n"));
    VekChannelManager::instance()->loadChannels(appDir);
    const VekChannelPageMap &pages = VekChannelManager::instance()->channels()->pages();
    // Records 0, 2 and 4 are the page channels, of types 0, 4 and 0 (the default), and take pages
    // 0, 1 and 2. Types 1 and 3 get none, so page and record numbers drift apart: id 3 is record 4
    // but page 2.
    QCOMPARE(pages.pageToRecord(), (QHash<int, int>{{0, 0}, {1, 2}, {2, 4}}));
    QCOMPARE(pages.pageOfId(3), 2);
    QCOMPARE(pages.pageOfId(1), -1);
    QCOMPARE(pages.pageOfId(6), -1);

    // The first channel removed: the others move up a page.
    writeIni(env, QStringLiteral("[c]\nid=4\nname=网页\ntype=4\nURL=http://127.0.0.1:1/\n"
                                 "[e]\nid=3\nname=工具\nfileName=T.dll\n"));
    VekChannelManager::instance()->loadChannels(appDir);
    // The reference pages was taken before this second load, so the check also needs the manager
    // to refill the same map rather than put a new one in its place. Ids 4 and 3 are now records 0
    // and 1, on pages 0 and 1.
    QCOMPARE(pages.pageToRecord(), (QHash<int, int>{{0, 0}, {1, 1}}));
    QCOMPARE(pages.pageOfId(3), 1);
    QCOMPARE(pages.pageOfId(2), -1);
}

void TestChannelModel::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("channelini"));
}

void TestChannelModel::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    // For an input that is not a seed, getting through this call is the whole test, since
    // malformed text may rightly list no channels.
    const int channels = ChannelIniFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed lists channels as the service writes them.
    if (seed)
        QVERIFY(channels > 0);
}

ZELK_TEST_MAIN(TestChannelModel)
#include "tst_channelmodel.moc"
