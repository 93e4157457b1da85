#include "ChannelIniFuzz.h"
#include "ZelkFuzzReplay.h"
#include "Platform/PlatformCodec.h"
#include "App/Channels/VekChannelManager.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QtTest>

namespace {

struct Expected
{
    int id;
    QString name;
    int type;
    QString path;     // "@ch/" stands for the Channels folder, "@root" for the root
    QString iconPath; // same markers; "" when the record has none
};

} // namespace

Q_DECLARE_METATYPE(QList<Expected>)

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
    void fuzzFixtures_data();
    void fuzzFixtures();

private:
    // Writes channel.ini (text given as UTF-8, stored as GBK) into a fresh
    // <root>/Zelk/Core/Bin and returns that folder.
    QString writeIni(const ZelkTestEnvironment &env, const QString &text);
};

QString TestChannelModel::writeIni(const ZelkTestEnvironment &env, const QString &text)
{
    env.writeFile(QStringLiteral("Zelk/Core/Bin/channel.ini"), PlatformCodec::toGbk(text));
    return env.path(QStringLiteral("Zelk/Core/Bin"));
}

void TestChannelModel::loads_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QList<Expected>>("expected");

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

    QTest::newRow("several dots: base before the first")
        << QStringLiteral("[x]\nid=9\nname=n\nfileName=a.b.dll\n")
        << QList<Expected>{{9, QStringLiteral("n"), 0, QStringLiteral("@ch/a/a.b.dll"), QStringLiteral("@ch/a/")}};

    QTest::newRow("no extension") << QStringLiteral("[x]\nid=9\nname=n\nfileName=Plain\n")
                                  << QList<Expected>{{9, QStringLiteral("n"), 0, QStringLiteral("@ch/Plain/Plain"),
                                                      QStringLiteral("@ch/Plain/")}};

    QTest::newRow("missing keys default") << QStringLiteral("[x]\nfoo=bar\n")
                                          << QList<Expected>{{0, QString(), 0, QString(), QString()}};

    QTest::newRow("type 4 without URL") << QStringLiteral("[x]\nid=4\ntype=4\npath=/p\n")
                                        << QList<Expected>{{4, QString(), 4, QString(), QStringLiteral("@root/p/")}};

    // A list from the server may not point a page library anywhere else.
    for (const char *bad : {"../evil.dll", "..\\\\evil.dll", "sub/evil.dll", "/tmp/evil.dll", "..", ".dll"}) {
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
    auto resolve = [&](QString text) {
        text.replace(QLatin1String("@ch"), channels);
        text.replace(QLatin1String("@root"), root);
        return text;
    };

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
    const QString appDir = writeIni(env, QStringLiteral("[a]\nid=1\nname=任务\nfileName=T.dll\niconName=%1\n"
                                                        "[b]\nid=2\nname=网页\ntype=4\npath=/Zelk/Channels/W\n"
                                                        "URL=http://127.0.0.1:1/\niconName=%1\n")
                                             .arg(iconName));
    for (int i = 0; kept.isEmpty() && i < 2; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("names no plain icon file")));
    VekChannelManager::instance()->loadChannels(appDir);
    const VekChannels *list = VekChannelManager::instance()->channels();
    QCOMPARE(list->count(), 2);
    const QStringList folders{env.path(QStringLiteral("Zelk/Channels/T/")),
                              QDir::cleanPath(env.root()) + QStringLiteral("/Zelk/Channels/W/")};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(list->at(i).iconName, kept);
        QCOMPARE(list->at(i).iconPath, QDir::cleanPath(folders.at(i)) + QLatin1Char('/') + kept);
    }
}

void TestChannelModel::reloadReplacesTheList()
{
    ZelkTestEnvironment env;
    const QString appDir = writeIni(env, QStringLiteral("[a]\nname=one\n[b]\nname=two\n"));
    VekChannelManager::instance()->loadChannels(appDir);
    QCOMPARE(VekChannelManager::instance()->channels()->count(), 2);

    writeIni(env, QStringLiteral("[z]\nname=three\n"));
    VekChannelManager::instance()->loadChannels(appDir);
    QCOMPARE(VekChannelManager::instance()->channels()->count(), 1);
    QCOMPARE(VekChannelManager::instance()->channels()->at(0).name, QStringLiteral("three"));
}

void TestChannelModel::missingFileGivesAnEmptyList()
{
    ZelkTestEnvironment env;
    const QString appDir = writeIni(env, QStringLiteral("[a]\nname=one\n"));
    VekChannelManager::instance()->loadChannels(appDir);
    QCOMPARE(VekChannelManager::instance()->channels()->count(), 1);
    QFile::remove(appDir + QStringLiteral("/channel.ini"));
    VekChannelManager::instance()->loadChannels(appDir);
    QCOMPARE(VekChannelManager::instance()->channels()->count(), 0);
}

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
    const int channels = ChannelIniFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed lists channels as the service writes them.
    if (seed)
        QVERIFY(channels > 0);
}

ZELK_TEST_MAIN(TestChannelModel)
#include "tst_channelmodel.moc"
