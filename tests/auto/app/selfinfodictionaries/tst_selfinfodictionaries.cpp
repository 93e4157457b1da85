/*
 * Checks the reader of the personal-information dictionaries against small XML files. A test
 * writes its files into the SelfImationConfig folder of its own test environment, points
 * ZELK_APP_DIR at the Bin folder above it, and then creates a new VekGetSelfInfoIniDataII, so
 * nothing read for another row is carried over. The files must be in place before the first getter
 * call; the last test breaks that order on purpose to see which collections are read a second
 * time. The first test uses the source tree's own files instead of written ones.
 */
#include "App/Settings/Options/VekGetSelfInfoIniDataII.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

namespace {

// Element names are the region and city names themselves; attributes carry the codes. There is one
// region per case: two cities with six-digit codes, one city with a one-character code, a region
// with no cities, and a region name that occurs twice with different content.
const QByteArray kRegions = R"(<?xml version="1.0" encoding="UTF-8"?>
<RegionDict>
 <广东 FilialeID="10">
  <广州市 Code="440100" FilialeID="1001"/>
  <深圳市 Code="440300" FilialeID="1002"/>
 </广东>
 <海岛 FilialeID="20"><小岛 Code="7" FilialeID="2001"/></海岛>
 <空省 FilialeID="30"/>
 <重复 FilialeID="40"><甲 Code="110000" FilialeID="4001"/></重复>
 <重复 FilialeID="41"><乙 Code="220000" FilialeID="4101"/></重复>
</RegionDict>
)";

// The argument is inserted as ready markup, without escaping, so rows can pass empty, blank or
// nested string elements.
QByteArray soapStrings(const QByteArray &strings)
{
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><R><Result>"
           + strings + "</Result></R></soap:Body></soap:Envelope>";
}

// Flattens each item to "code=name". A missing half stays visible as an empty side: an item
// without a code gives "=name", one without a name gives "3=".
QStringList names(const QList<VekDictItem> &items)
{
    QStringList list;
    for (const VekDictItem &item : items)
        list << item.code + QLatin1Char('=') + item.name;
    return list;
}

} // namespace

class TestSelfInfoDictionaries : public QObject
{
    Q_OBJECT

private slots:
    void installedDemoFilesLoad();
    // Qt Test calls a slot ending in _data first to build the rows, then runs the slot of the same
    // name once per row.
    void provinceCode_data();
    void provinceCode();
    void regionsAndBranches();
    void listFiles_data();
    void listFiles();
    void unreadableFilesAddNothing_data();
    void unreadableFilesAddNothing();
    void emptyCollectionsAreReadAgain();

private:
    // Sets ZELK_APP_DIR to Bin rather than to the dictionary folder, because the reader adds the
    // folder name itself. A second call with the same name replaces the file, which the re-read
    // test depends on.
    static void write(ZelkTestEnvironment &env, const QString &name, const QByteArray &data)
    {
        env.writeFile(QStringLiteral("Bin/SelfImationConfig/") + name, data);
        env.setEnv("ZELK_APP_DIR", QFile::encodeName(env.path(QStringLiteral("Bin"))));
    }
};

void TestSelfInfoDictionaries::installedDemoFilesLoad()
{
    ZelkTestEnvironment env;
    env.useSourceResources();
    VekGetSelfInfoIniDataII dictionaries;
    // A lower bound, so regions can be added to the demo data without breaking the test.
    QVERIFY(dictionaries.regionDict().size() >= 3);
    QCOMPARE(dictionaries.provinceCode(QStringLiteral("广东")), QStringLiteral("44"));
    QVERIFY(!dictionaries.companyProperties().isEmpty());
    QVERIFY(!dictionaries.jobNatures().isEmpty());
    QVERIFY(!dictionaries.workTitles().isEmpty());
    QVERIFY(!dictionaries.professions().isEmpty());
    QVERIFY(!dictionaries.vocationals().isEmpty());
    QVERIFY(!dictionaries.trainProductTypes().isEmpty());
    QVERIFY(!dictionaries.trainLessonTypes().isEmpty());
    // The reader itself accepts items with an empty half, as the rows of listFiles show, so the
    // demo file has to be checked for complete pairs here.
    for (const VekDictItem &item : dictionaries.jobNatures())
        QVERIFY(!item.code.isEmpty() && !item.name.isEmpty());
    // The process-wide object reads the same folder.
    QCOMPARE(VekGetSelfInfoIniDataII::instance()->trainLessonTypes(), dictionaries.trainLessonTypes());
    // Compares the pointers: two calls must give the same object.
    QCOMPARE(VekGetSelfInfoIniDataII::instance(), VekGetSelfInfoIniDataII::instance());
}

// The expected value is the first two characters of a city code in the region: 440100 gives 44. A
// shorter code is taken whole, so 7 stays 7. A region that has no city, or is not known, gives an
// empty string.
void TestSelfInfoDictionaries::provinceCode_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("code");
    QTest::newRow("six digits") << QStringLiteral("广东") << QStringLiteral("44");
    QTest::newRow("one character") << QStringLiteral("海岛") << QStringLiteral("7");
    QTest::newRow("no entries") << QStringLiteral("空省") << QString();
    QTest::newRow("unknown region") << QStringLiteral("火星") << QString();
    QTest::newRow("city is not a region") << QStringLiteral("广州市") << QString();
    // The first element of this name holds 110000 and the second 220000, so 22 rather than 11
    // shows that the later one won.
    QTest::newRow("later element replaces") << QStringLiteral("重复") << QStringLiteral("22");
}

void TestSelfInfoDictionaries::provinceCode()
{
    QFETCH(QString, region);
    QFETCH(QString, code);
    ZelkTestEnvironment env;
    write(env, QStringLiteral("RegionDict.xml"), kRegions);
    VekGetSelfInfoIniDataII dictionaries;
    QCOMPARE(dictionaries.provinceCode(region), code);
}

void TestSelfInfoDictionaries::regionsAndBranches()
{
    ZelkTestEnvironment env;
    write(env, QStringLiteral("RegionDict.xml"), kRegions);
    VekGetSelfInfoIniDataII dictionaries;
    const QMap<QString, QList<VekRegionItem>> regions = dictionaries.regionDict();
    // There are five elements under the root but four keys, since the two elements of the same
    // name share one.
    QCOMPARE(regions.size(), 4);
    const QList<VekRegionItem> cities = regions.value(QStringLiteral("广东"));
    QCOMPARE(cities.size(), 2);
    QCOMPARE(cities.at(1).name, QStringLiteral("深圳市"));
    QCOMPARE(cities.at(1).code, QStringLiteral("440300"));
    QCOMPARE(cities.at(1).branchId, QStringLiteral("1002"));
    // value() also returns an empty list for a missing key, so it is the size of 4 above that
    // shows this region is present.
    QVERIFY(regions.value(QStringLiteral("空省")).isEmpty());
    // This map goes from branch id to name and holds both levels: 10 is a region, 2001 a city.
    QCOMPARE(dictionaries.regionCodes().value(QStringLiteral("10")), QStringLiteral("广东"));
    QCOMPARE(dictionaries.regionCodes().value(QStringLiteral("2001")), QStringLiteral("小岛"));
    // Branch 4001 belongs to the first of the two equal names. Its city list was replaced in the
    // region map, but its branch id must still be found here.
    QCOMPARE(dictionaries.regionCodes().value(QStringLiteral("4001")), QStringLiteral("甲"));
}

void TestSelfInfoDictionaries::listFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    // The child elements are called a, b and c, so the element name does not matter, only the
    // attributes. The XML comment adds no item, and an item lacking one attribute is kept with
    // that half empty.
    QTest::newRow("company attributes")
        << "CompanyPros.xml"
        << QByteArray("<CompanyPros><a id=\"1\" CompanyPro=\"国企\"/><!-- c --><b CompanyPro=\"无号\"/>"
                      "<c id=\"3\"/></CompanyPros>")
        << QStringList{"1=国企", "=无号", "3="};
    // Attribute names are case-sensitive: the value x of workTitle must not be taken.
    QTest::newRow("work title attributes")
        << "WorkTitle.xml" << QByteArray("<WorkTitles><t id=\"9\" WorkTitle=\"经理\" workTitle=\"x\"/></WorkTitles>")
        << QStringList{"9=经理"};
    // The second nature sits one level deeper inside a group and is still found. The element
    // written Nature with a capital is not, so two items remain out of three.
    QTest::newRow("natures at any depth")
        << "JobNature.xml"
        << QByteArray("<natures><nature><id>1</id><name>全职</name></nature>"
                      "<group><nature><name>兼职</name></nature></group><Nature><id>x</id></Nature></natures>")
        << QStringList{"1=全职", "=兼职"};
    QTest::newRow("professions")
        << "Profession.xml" << QByteArray("<professions><profession><id>2</id><name>会计</name></profession></professions>")
        << QStringList{"2=会计"};
    QTest::newRow("vocationals")
        << "Vocational.xml" << QByteArray("<Vocationals><Vocational><id>3</id></Vocational></Vocationals>")
        << QStringList{"3="};
    // Of five strings two survive. Blank and empty ones are dropped, and so is one that begins
    // with a child element. The spaces around a kept text are not trimmed.
    QTest::newRow("product types keep their text")
        << "TrainProductType.xml"
        << soapStrings("<string> 财务 </string><string>   </string><string><b/>x</string><string/><string>b</string>")
        << QStringList{" 财务 ", "b"};
    QTest::newRow("lesson types")
        << "TrainLessonType.xml" << soapStrings("<string>入门</string><string>进阶</string>")
        << QStringList{"入门", "进阶"};
}

// The file name of the row picks the getter. The final else stands for TrainLessonType.xml, so a
// row for a further file needs its own branch before it, or it is compared with the lesson types.
void TestSelfInfoDictionaries::listFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    ZelkTestEnvironment env;
    write(env, file, content);
    VekGetSelfInfoIniDataII dictionaries;
    QStringList got;
    if (file == QLatin1String("CompanyPros.xml"))
        got = names(dictionaries.companyProperties());
    else if (file == QLatin1String("WorkTitle.xml"))
        got = names(dictionaries.workTitles());
    else if (file == QLatin1String("JobNature.xml"))
        got = names(dictionaries.jobNatures());
    else if (file == QLatin1String("Profession.xml"))
        got = names(dictionaries.professions());
    else if (file == QLatin1String("Vocational.xml"))
        got = names(dictionaries.vocationals());
    else if (file == QLatin1String("TrainProductType.xml"))
        got = dictionaries.trainProductTypes();
    else
        got = dictionaries.trainLessonTypes();
    QCOMPARE(got, expected);
}

void TestSelfInfoDictionaries::unreadableFilesAddNothing_data()
{
    QTest::addColumn<QByteArray>("regions");
    QTest::addColumn<QByteArray>("companies");
    QTest::addColumn<QByteArray>("lessons");
    // The first two roots differ from the accepted names only in letter case. The third has
    // neither the soap prefix nor the levels between envelope and string.
    QTest::newRow("wrong root")
        << QByteArray("<regiondict><广东 FilialeID=\"1\"><广州 Code=\"44\"/></广东></regiondict>")
        << QByteArray("<Companypros><a id=\"1\" CompanyPro=\"x\"/></Companypros>")
        << QByteArray("<Envelope><string>x</string></Envelope>");
    // The region file breaks only after a complete city, and the company file after a complete
    // item, so these rows show that entries read before the error are not kept.
    QTest::newRow("not XML")
        << QByteArray("<RegionDict><广东 FilialeID=\"1\"><广州 Code=\"44\"/></RegionDict>")
        << QByteArray("<CompanyPros><a id=\"1\" CompanyPro=\"x\"/>")
        << QByteArray("\x89PNG\r\n");
    QTest::newRow("empty files") << QByteArray() << QByteArray() << QByteArray();
}

// The three files stand for the three layouts: nested regions, attribute items and SOAP strings.
// One object reads all of them.
void TestSelfInfoDictionaries::unreadableFilesAddNothing()
{
    QFETCH(QByteArray, regions);
    QFETCH(QByteArray, companies);
    QFETCH(QByteArray, lessons);
    ZelkTestEnvironment env;
    write(env, QStringLiteral("RegionDict.xml"), regions);
    write(env, QStringLiteral("CompanyPros.xml"), companies);
    write(env, QStringLiteral("TrainLessonType.xml"), lessons);
    VekGetSelfInfoIniDataII dictionaries;
    QVERIFY(dictionaries.regionDict().isEmpty());
    QVERIFY(dictionaries.regionCodes().isEmpty());
    QCOMPARE(dictionaries.provinceCode(QStringLiteral("广东")), QString());
    QVERIFY(dictionaries.companyProperties().isEmpty());
    QVERIFY(dictionaries.trainLessonTypes().isEmpty());
}

// One dictionary object lives through the whole test while the files change beneath it, so the
// results show what it keeps and what it reads again.
void TestSelfInfoDictionaries::emptyCollectionsAreReadAgain()
{
    ZelkTestEnvironment env;
    write(env, QStringLiteral("TrainLessonType.xml"), soapStrings("<string>  </string>"));
    VekGetSelfInfoIniDataII dictionaries;
    // The lesson file exists but holds just a blank string; the other three files do not exist
    // yet. Both cases leave an empty collection.
    QVERIFY(dictionaries.trainLessonTypes().isEmpty());
    QVERIFY(dictionaries.trainProductTypes().isEmpty());
    QVERIFY(dictionaries.regionDict().isEmpty());
    QVERIFY(dictionaries.companyProperties().isEmpty());

    write(env, QStringLiteral("TrainLessonType.xml"), soapStrings("<string>入门</string>"));
    write(env, QStringLiteral("TrainProductType.xml"), soapStrings("<string>软件</string>"));
    write(env, QStringLiteral("RegionDict.xml"), kRegions);
    write(env, QStringLiteral("CompanyPros.xml"), "<CompanyPros><a id=\"1\" CompanyPro=\"x\"/></CompanyPros>");
    QCOMPARE(dictionaries.trainLessonTypes(), QStringList{QStringLiteral("入门")});
    QCOMPARE(dictionaries.trainProductTypes(), QStringList{QStringLiteral("软件")});
    // Asked through provinceCode rather than regionDict, so the lookup by itself must lead to the
    // second read.
    QCOMPARE(dictionaries.provinceCode(QStringLiteral("广东")), QStringLiteral("44"));
    // Only the region map and the two training lists are read again.
    QVERIFY(dictionaries.companyProperties().isEmpty());

    // A filled list is not read again.
    write(env, QStringLiteral("TrainLessonType.xml"), soapStrings("<string>其他</string>"));
    QCOMPARE(dictionaries.trainLessonTypes(), QStringList{QStringLiteral("入门")});
}

// The Q_OBJECT class is declared in a source file, so the generated moc code has to be included
// here for its meta-object to be built.
ZELK_TEST_MAIN(TestSelfInfoDictionaries)
#include "tst_selfinfodictionaries.moc"
