/*
 * Tests the training options page and the settings object behind it against real files and
 * platform registry values instead of mocks. Fixture dictionaries are written once into a
 * temporary program folder, and before every test the settings files, the registry key and the
 * captured records are cleared, because the settings object is shared by the whole process. A test
 * first puts its stored state in place, then builds the page, which fills itself from the event
 * loop, and then changes widgets and calls the page's handlers directly. Results are read back
 * from the page's working map, the saved file, the registry, the log records or a listener
 * process.
 */
#include "App/Settings/Options/VekTrainClassSettings.h"
#include "App/Settings/Options/VekTrainOptionWidget.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Filled by captureRecords() and emptied before each test, so a test can compare the whole list
// with what its own actions logged.
QStringList g_records;
QtMessageHandler g_previous = nullptr;

// Picks out the settings records from everything that is logged. QDebug prints a QString in
// quotes, so the prefix looked for begins with a quote, and the quotes are removed before the text
// is kept. Every message still goes on to the earlier handler, so the test's normal output is not
// lost.
void captureRecords(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QStringLiteral("\"设置/")))
        g_records << QString(message).remove(QLatin1Char('"'));
    if (g_previous)
        g_previous(type, context, message);
}

// Creates missing parent folders and replaces old content. The QVERIFY and QCOMPARE here return
// only from this helper: a failure is recorded, but the calling test runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A missing file and an empty one both give an empty array, which lets a caller poll for a file
// that does not exist yet.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wraps the items in a SOAP reply whose body element is named by response, in both the opening and
// the closing tag. Items go in without escaping, so they must not contain markup characters such
// as & or <.
QByteArray stringList(const char *response, const QStringList &items)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><";
    xml += response;
    xml += "><Result>";
    for (const QString &item : items)
        xml += "<string>" + item.toUtf8() + "</string>";
    xml += "</Result></";
    xml += response;
    xml += "></soap:Body></soap:Envelope>\n";
    return xml;
}

// A missing value reads as an empty string.
QString option(const QString &name)
{
    return PlatformRegistry::value(ZelkRegPaths::Options, name).toString();
}

// The order counts: tests pair a table row with the same index here, so row 1 of the product table
// is Products.at(1), and the class table matches the list below in the same way.
const QStringList Products = {QStringLiteral("财务软件"), QStringLiteral("管理软件"), QStringLiteral("行业软件")};
const QStringList Lessons = {QStringLiteral("入门课程"), QStringLiteral("进阶课程"), QStringLiteral("专题讲座")};

// Tests tell widgets of one type apart by their index in this list: table 0 holds products and
// table 1 classes; combo box 0 is the upgrade region, 1 the province and 2 the city. Adding or
// reordering such widgets on the page shifts these indexes.
template <typename T>
QList<T *> childrenOf(QWidget *page)
{
    return page->findChildren<T *>();
}

} // namespace

// The dictionaries come from fixture files in the program folder
// ($ZELK_APP_DIR): three products, three lesson types, two regions.
class TestTrainOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void noFileFollowsEveryProductAndClass();
    void otherRootIsEmptyUntilTheFileChanges();
    void rewriteWithinOneSecondIsRead();
    void userFileComesBeforeTheProgramCopy();
    void saveWritesTheFileByteForByte();
    void failedWriteKeepsTheChangeForTheNextApply();
    void noticeTimeShown_data();
    void noticeTimeShown();
    void saveEveryTwoDaysWrites48AndTellsTheSoftwareManager();
    void emptyUpgradeRegionTakesTheProvince();
    void provinceAndCityAreWritten();
    void restoreListsEachEntryOnce();
    void productNeverChosenStaysOut();
    void productAndClassClicks();

private:
    std::unique_ptr<VekTrainOptionWidget> makePage();
    // Holds the fixtures for the whole run and is deleted with the test object.
    QTemporaryDir m_appDir;
};

// Runs once, before the first init(). The program folder has to be set and filled before any test
// loads settings or builds a page.
void TestTrainOptions::initTestCase()
{
    g_previous = qInstallMessageHandler(captureRecords);
    QVERIFY(m_appDir.isValid());
    qputenv("ZELK_APP_DIR", QFile::encodeName(m_appDir.path()));
    const QString folder = m_appDir.filePath(QStringLiteral("SelfImationConfig/"));
    writeFile(folder + QStringLiteral("TrainProductType.xml"), stringList("GetProductTypeResponse", Products));
    writeFile(folder + QStringLiteral("TrainLessonType.xml"),
              stringList("GetLessonTypeResponse", Lessons + QStringList{QStringLiteral("  ")}));
    // The province names are the element names themselves. The city codes begin with the province
    // code that provinceAndCityAreWritten() expects: 440100 and 440300 give 44, and 330100 gives
    // 33. The FilialeID values differ from these, so a mix-up would show.
    writeFile(folder + QStringLiteral("RegionDict.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RegionDict>\n"
              " <广东 FilialeID=\"1003\"><广州市 Code=\"440100\" FilialeID=\"1\"/><深圳市 Code=\"440300\" FilialeID=\"2\"/></广东>\n"
              " <浙江 FilialeID=\"1004\"><杭州市 Code=\"330100\" FilialeID=\"3\"/></浙江>\n"
              "</RegionDict>\n");
}

// Qt Test calls this before each test function and before each data row, so no row sees what the
// row before it stored.
void TestTrainOptions::init()
{
    QFile::remove(VekTrainClassSettings::userFilePath());
    QFile::remove(VekTrainClassSettings::programFilePath());
    PlatformRegistry::removeKey(ZelkRegPaths::Options);
    g_records.clear();
}

// Returns a page that is already filled. Stored files and registry values must be in place before
// the call, since the page shows what it finds while filling.
std::unique_ptr<VekTrainOptionWidget> TestTrainOptions::makePage()
{
    auto page = std::make_unique<VekTrainOptionWidget>();
    // Filled on the next turn of the event loop.
    QTableWidget *products = page->findChildren<QTableWidget *>().first();
    // Product rows are the sign that the fill has run. A timeout only warns here, and the caller's
    // own checks then fail.
    if (!QTest::qWaitFor([products] { return products->rowCount() > 0; }, 5000))
        qWarning("the training page was not filled");
    QCoreApplication::processEvents(); // the queued cities
    return page;
}

void TestTrainOptions::noFileFollowsEveryProductAndClass()
{
    const VekTrainClassSettings::ClassMap map = VekTrainClassSettings::instance()->load();
    QCOMPARE(map.size(), 3);
    for (const QString &product : Products)
        QCOMPARE(map.value(product), Lessons);

    auto page = makePage();
    QTableWidget *products = childrenOf<QTableWidget>(page.get()).at(0);
    QTableWidget *classes = childrenOf<QTableWidget>(page.get()).at(1);
    QCOMPARE(products->rowCount(), 3);
    QCOMPARE(classes->rowCount(), 3); // the blank lesson type is left out
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(products->item(row, 0)->checkState(), Qt::Checked);
        QCOMPARE(classes->item(row, 0)->checkState(), Qt::Checked);
    }
    // Showing the defaults does not count as a change by the user.
    QVERIFY(!page->isChanged());
}

void TestTrainOptions::otherRootIsEmptyUntilTheFileChanges()
{
    const QString path = VekTrainClassSettings::userFilePath();
    // XML names are case-sensitive, so Root is not root. The file exists but yields no product,
    // unlike a missing file, which yields all of them.
    writeFile(path, "<Root><product name=\"财务软件\"><class name=\"入门课程\"/></product></Root>\n");
    // A reference, not a copy: the marker inserted below must land in the settings object's own
    // map, so that finding it after the next load() proves the file was not parsed again.
    VekTrainClassSettings::ClassMap &map = VekTrainClassSettings::instance()->load();
    QVERIFY(map.isEmpty());

    // Not parsed again while the file stays as it was.
    map.insert(QStringLiteral("marker"), {});
    QVERIFY(VekTrainClassSettings::instance()->load().contains(QStringLiteral("marker")));

    auto page = makePage();
    for (int row = 0; row < 3; ++row)
        QCOMPARE(childrenOf<QTableWidget>(page.get()).at(0)->item(row, 0)->checkState(), Qt::Unchecked);

    // Blank names are dropped at both levels: the blank class goes while its product stays, and
    // the blank product goes together with its class. One product with one class is left.
    writeFile(path, "<root><product name=\"财务软件\"><class name=\" \"/><class name=\"入门课程\"/></product>"
                    "<product name=\"  \"><class name=\"进阶课程\"/></product></root>\n");
    const VekTrainClassSettings::ClassMap again = VekTrainClassSettings::instance()->load();
    QCOMPARE(again.keys(), QStringList{QStringLiteral("财务软件")});
    QCOMPARE(again.value(QStringLiteral("财务软件")), QStringList{QStringLiteral("入门课程")});
}

// A time stamp alone cannot reveal a second write made within the clock's resolution. The test
// forces equal stamps, while the content grows from 32 to 58 bytes.
void TestTrainOptions::rewriteWithinOneSecondIsRead()
{
    const QString path = VekTrainClassSettings::userFilePath();
    writeFile(path, "<root><product name=\"A\"/></root>");
    QCOMPARE(VekTrainClassSettings::instance()->load().keys(), QStringList{QStringLiteral("A")});
    const QDateTime stamp = QFileInfo(path).lastModified();

    writeFile(path, "<root><product name=\"B\"><class name=\"x\"/></product></root>");
    QFile file(path);
    // ReadWrite opens the file without truncating it, and setFileTime() needs an open file.
    // WriteOnly would empty the text just written.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime)); // the same time stamp
    file.close();
    QCOMPARE(VekTrainClassSettings::instance()->load().keys(), QStringList{QStringLiteral("B")});
}

void TestTrainOptions::userFileComesBeforeTheProgramCopy()
{
    // With no user file the program copy is read. save() then creates the user file, which takes
    // over, and leaves the program copy untouched.
    writeFile(VekTrainClassSettings::programFilePath(), "<root><product name=\"程序\"/></root>");
    QCOMPARE(VekTrainClassSettings::instance()->load().keys(), QStringList{QStringLiteral("程序")});
    QVERIFY(VekTrainClassSettings::instance()->save({{QStringLiteral("用户"), {QStringLiteral("c")}}}));
    QVERIFY(VekTrainClassSettings::userFilePath().startsWith(appDataDir() + QStringLiteral("SelfImationConfig/")));
    QCOMPARE(VekTrainClassSettings::instance()->load().keys(), QStringList{QStringLiteral("用户")});
    QCOMPARE(readFile(VekTrainClassSettings::programFilePath()), QByteArray("<root><product name=\"程序\"/></root>"));
}

void TestTrainOptions::saveWritesTheFileByteForByte()
{
    // Covers the special cases of the format: entries come out in key order and not in the order
    // inserted, an empty product name leaves out the attribute, a product without classes becomes
    // a self-closing element, and & is escaped.
    VekTrainClassSettings::ClassMap map;
    map.insert(QStringLiteral("管理软件"), {QStringLiteral("入门课程"), QStringLiteral("专题讲座")});
    map.insert(QStringLiteral("P&2"), {});
    map.insert(QString(), {QStringLiteral("x")});
    QVERIFY(VekTrainClassSettings::instance()->save(map));
    QCOMPARE(readFile(VekTrainClassSettings::userFilePath()),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<root>\n"
                        " <product>\n"
                        "  <class name=\"x\"/>\n"
                        " </product>\n"
                        " <product name=\"P&amp;2\"/>\n"
                        " <product name=\"管理软件\">\n"
                        "  <class name=\"入门课程\"/>\n"
                        "  <class name=\"专题讲座\"/>\n"
                        " </product>\n"
                        "</root>\n"));
}

void TestTrainOptions::failedWriteKeepsTheChangeForTheNextApply()
{
    // A file where the folder should be: the write fails.
    const QString folder = QFileInfo(VekTrainClassSettings::userFilePath()).path();
    // The folder must go first, since a file cannot be opened where a directory stands.
    QDir(folder).removeRecursively();
    writeFile(folder, "in the way");
    auto page = makePage();
    QTableWidget *products = childrenOf<QTableWidget>(page.get()).at(0);
    // The state is set before the handler is called, so that the handler finds the new state in
    // the item.
    products->item(1, 0)->setCheckState(Qt::Unchecked);
    page->onProductCodeCheckChanged(products->item(1, 0));
    QVERIFY(page->isChanged());
    page->onSave();
    QVERIFY(page->isChanged());

    // Once the obstacle is gone, the second onSave() must write the earlier change with no new
    // click, which works only if the failed save left the page marked as changed.
    QFile::remove(folder);
    page->onSave();
    QVERIFY(!page->isChanged());
    const VekTrainClassSettings::ClassMap map = VekTrainClassSettings::instance()->load();
    QCOMPARE(map.size(), 2);
    QVERIFY(!map.contains(Products.at(1)));
}

// The stored text counts hours and the spin box shows days: 72 / 24 = 3, while 12 hours is less
// than a day and shows as 1. The other rows select a choice without an interval, so the spin box
// stays at 1 and is disabled.
void TestTrainOptions::noticeTimeShown_data()
{
    QTest::addColumn<QString>("stored"); // null: missing
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("spinEnabled");
    QTest::newRow("72 hours") << "72" << "每隔" << 3 << true;
    QTest::newRow("12 hours") << "12" << "每隔" << 1 << true;
    QTest::newRow("never") << "-1" << "不提醒" << 1 << false;
    QTest::newRow("half an hour") << "0.5" << "程序启动半小时后" << 1 << false;
    QTest::newRow("missing") << QString() << "程序启动半小时后" << 1 << false;
}

void TestTrainOptions::noticeTimeShown()
{
    QFETCH(QString, stored);
    QFETCH(QString, checked);
    QFETCH(int, days);
    QFETCH(bool, spinEnabled);
    if (!stored.isNull())
        PlatformRegistry::setString(ZelkRegPaths::Options, QStringLiteral("TrainTipTime"), stored);
    auto page = makePage();
    QStringList on;
    for (QRadioButton *radio : childrenOf<QRadioButton>(page.get()))
        if (radio->isChecked())
            on << radio->text();
    // Comparing the whole list also proves that exactly one radio button is on.
    QCOMPARE(on, QStringList{checked});
    QSpinBox *spin = childrenOf<QSpinBox>(page.get()).first();
    QCOMPARE(spin->value(), days);
    QCOMPARE(spin->isEnabled(), spinEnabled);
}

void TestTrainOptions::saveEveryTwoDaysWrites48AndTellsTheSoftwareManager()
{
    const QString log = m_appDir.filePath(QStringLiteral("softmgr.log"));
    ZelkTestProcess softMgr;
    // The listener has to be running before onSave(), because the message is sent during the save.
    QVERIFY(softMgr.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
                          {QStringLiteral("listen"), VekTrainOptionWidget::SoftMgrWindowProperty,
                           QStringLiteral("--log"), log},
                          QStringLiteral("ready")));
    auto page = makePage();
    for (QRadioButton *radio : childrenOf<QRadioButton>(page.get()))
        if (radio->text() == QStringLiteral("每隔"))
            radio->click();
    QSpinBox *spin = childrenOf<QSpinBox>(page.get()).first();
    QVERIFY(spin->isEnabled());
    spin->setValue(2);
    page->onSave();
    // 2 days * 24 = 48 hours.
    QCOMPARE(option(QStringLiteral("TrainTipTime")), QStringLiteral("48"));
    QCOMPARE(g_records, QStringList{QStringLiteral("设置/培训时间通知时机 48")});
    // The listener is another process and logs in its own time, so the log is polled.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("message 3057 0 0"), ZelkTestHangMs);

    for (QRadioButton *radio : childrenOf<QRadioButton>(page.get()))
        if (radio->text() == QStringLiteral("不提醒"))
            radio->click();
    page->onSave();
    QCOMPARE(option(QStringLiteral("TrainTipTime")), QStringLiteral("-1"));
    QCOMPARE(g_records.last(), QStringLiteral("设置/培训时间通知时机 不提醒"));
}

// Opening the page is enough to store the upgrade region; onSave() is not called. The stored city
// belongs to 广东 while the province is 浙江, so the city list holds just "--" and 杭州市, two entries.
void TestTrainOptions::emptyUpgradeRegionTakesTheProvince()
{
    PlatformRegistry::setString(ZelkRegPaths::Options, QStringLiteral("Province"), QStringLiteral("浙江"));
    PlatformRegistry::setString(ZelkRegPaths::Options, QStringLiteral("City"), QStringLiteral("深圳市"));
    auto page = makePage();
    const QList<QComboBox *> combos = childrenOf<QComboBox>(page.get());
    QCOMPARE(combos.at(0)->currentText(), QStringLiteral("浙江"));
    QCOMPARE(option(QStringLiteral("UpgradeRegion")), QStringLiteral("浙江"));
    QCOMPARE(combos.at(1)->currentText(), QStringLiteral("浙江"));
    // A stored city of another province: "--" on top.
    QCOMPARE(combos.at(2)->itemText(0), QStringLiteral("--"));
    QCOMPARE(combos.at(2)->currentText(), QStringLiteral("--"));
    QCOMPARE(combos.at(2)->count(), 2);
}

// Choosing the province refills the city list later, from the event loop, and the stored city is
// then selected again; hence the wait before saving. The upgrade region is set to the other
// province so that the two sets of values cannot be confused.
void TestTrainOptions::provinceAndCityAreWritten()
{
    PlatformRegistry::setString(ZelkRegPaths::Options, QStringLiteral("City"), QStringLiteral("深圳市"));
    auto page = makePage();
    const QList<QComboBox *> combos = childrenOf<QComboBox>(page.get());
    combos.at(1)->setCurrentText(QStringLiteral("广东"));
    QTRY_COMPARE_WITH_TIMEOUT(combos.at(2)->currentText(), QStringLiteral("深圳市"), ZelkTestHangMs);
    combos.at(0)->setCurrentText(QStringLiteral("浙江"));
    page->onSave();
    QCOMPARE(option(QStringLiteral("Province")), QStringLiteral("广东"));
    QCOMPARE(option(QStringLiteral("ProvinceCode")), QStringLiteral("44"));
    QCOMPARE(option(QStringLiteral("City")), QStringLiteral("深圳市"));
    QCOMPARE(option(QStringLiteral("UpgradeRegion")), QStringLiteral("浙江"));
    QCOMPARE(option(QStringLiteral("UpgradeRegionCode")), QStringLiteral("33"));

    // With no stored city to return to, the new province's list stays on "--", and that text is
    // saved as it is.
    PlatformRegistry::removeValue(ZelkRegPaths::Options, QStringLiteral("City"));
    combos.at(1)->setCurrentText(QStringLiteral("浙江"));
    QTRY_COMPARE_WITH_TIMEOUT(combos.at(2)->currentText(), QStringLiteral("--"), ZelkTestHangMs);
    page->onSave();
    QCOMPARE(option(QStringLiteral("City")), QStringLiteral("--"));
}

void TestTrainOptions::restoreListsEachEntryOnce()
{
    PlatformRegistry::setString(ZelkRegPaths::Options, QStringLiteral("Province"), QStringLiteral("广东"));
    auto page = makePage();
    // Two resets with no event loop turn between them queue the filling twice. The counts below
    // would grow if a fill added to the old entries instead of replacing them.
    page->onReset();
    page->onReset();
    QTest::qWait(50);
    QCoreApplication::processEvents();
    const QList<QComboBox *> combos = childrenOf<QComboBox>(page.get());
    QCOMPARE(combos.at(0)->count(), 3);
    QCOMPARE(combos.at(1)->count(), 3);
    QCOMPARE(combos.at(2)->count(), 3); // "--", 广州市, 深圳市
    QCOMPARE(childrenOf<QTableWidget>(page.get()).at(0)->rowCount(), 3);
    QCOMPARE(childrenOf<QTableWidget>(page.get()).at(1)->rowCount(), 3);
}

void TestTrainOptions::productNeverChosenStaysOut()
{
    // The user follows only the second product; opening the page and
    // applying must not bring the first one back.
    VekTrainClassSettings::instance()->save({{Products.at(1), {Lessons.at(0)}}});
    auto page = makePage();
    QTableWidget *products = childrenOf<QTableWidget>(page.get()).at(0);
    QCOMPARE(products->item(0, 0)->checkState(), Qt::Unchecked);
    QVERIFY(!page->workingMap().contains(Products.at(0)));
    QVERIFY(!page->isChanged());

    // Checking it gives it every class.
    products->item(0, 0)->setCheckState(Qt::Checked);
    page->onProductCodeCheckChanged(products->item(0, 0));
    QCOMPARE(page->workingMap().value(Products.at(0)), Lessons);
    QVERIFY(page->isChanged());
}

void TestTrainOptions::productAndClassClicks()
{
    VekTrainClassSettings::instance()->save({{Products.at(1), {Lessons.at(0)}}});
    auto page = makePage();
    QTableWidget *products = childrenOf<QTableWidget>(page.get()).at(0);
    QTableWidget *classes = childrenOf<QTableWidget>(page.get()).at(1);
    // The item's state is unchanged, so this acts as a click that only picks the product: the
    // class table shows its one lesson, and nothing counts as changed.
    page->onProductCodeCheckChanged(products->item(1, 0));
    QCOMPARE(classes->item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(classes->item(1, 0)->checkState(), Qt::Unchecked);
    QVERIFY(!page->isChanged());

    classes->item(2, 0)->setCheckState(Qt::Checked);
    page->onClassCheckChanged(classes->item(2, 0));
    // The classes are kept in dictionary order, here the first and the third.
    QCOMPARE(page->workingMap().value(Products.at(1)), (QStringList{Lessons.at(0), Lessons.at(2)}));
    classes->item(0, 0)->setCheckState(Qt::Unchecked);
    page->onClassCheckChanged(classes->item(0, 0));
    classes->item(2, 0)->setCheckState(Qt::Unchecked);
    page->onClassCheckChanged(classes->item(2, 0));
    // Unchecking a product's last class removes the product itself, not just its classes.
    QVERIFY(!page->workingMap().contains(Products.at(1)));
    QVERIFY(page->isChanged());
    page->onSave();
    // This was the only product, so an empty map is saved. It loads as empty and does not fall
    // back to every product, because the file now exists.
    QVERIFY(VekTrainClassSettings::instance()->load().isEmpty());
}

ZELK_TEST_GUI_MAIN(TestTrainOptions)
#include "tst_trainoptions.moc"
