/*
 * Drives the multi-version settings page through its own buttons, then compares what it leaves in
 * the registry store and in the message log. A page reads the stored values while it is built and
 * writes them in slotApplySettings(), so a test first stores its starting values, then builds the
 * page, clicks and applies. The log side runs through a message handler that collects the settings
 * records in g_records. Stored values and records are shared by the tests and are therefore
 * emptied in init().
 */
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

#include "App/Settings/Options/VekMultiVersionWidget.h"
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"

namespace {

const QString &Options = ZelkRegPaths::Options;
const QString SameVersion = QStringLiteral("优先使用同版本软件，没有则使用最高版本（咨询公司推荐选择）");
const QString Highest = QStringLiteral("直接使用最高版本");
const QString Choose = QStringLiteral("弹出版本选择窗口，让我选择用哪个版本打开");
// Copies the three strings above, so it has to stay below them: objects at file level are
// initialised in the order they are defined.
const QStringList Strategies = {SameVersion, Highest, Choose};

QStringList g_records;
QtMessageHandler g_previous = nullptr;

// Picks the settings records out of the message stream. QDebug prints a QString in quotes, hence
// the quote in the prefix; the quotes are removed so that tests can compare plain text. The
// message goes on to the previous handler in either case, so normal test output is kept.
void captureRecords(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QStringLiteral("\"设置/")))
        g_records << QString(message).remove(QLatin1Char('"'));
    if (g_previous)
        g_previous(type, context, message);
}

// Finds a button by its exact label, or returns null. The tests thus depend on the wording of the
// page, and a changed label has to be changed here too.
QAbstractButton *button(QWidget *page, const QString &text)
{
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Joins the texts of all checked strategies instead of stopping at the first. Two checked buttons
// give a longer string and none gives an empty one, so a comparison with a single strategy also
// proves that exactly one is checked.
QString selected(QWidget *page)
{
    QString out;
    for (const QString &s : Strategies) {
        if (button(page, s)->isChecked())
            out += s;
    }
    return out;
}

QStringList valueNames()
{
    return PlatformRegistry::valueNames(Options);
}

} // namespace

class TestMultiVersion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(captureRecords); }
    // QTest calls this before each test function and before each data row, so a row starts without
    // the values stored by the row before it.
    void init()
    {
        PlatformRegistry::removeKey(Options);
        g_records.clear();
    }
    void openTypeAsRead_data();
    void openTypeAsRead();
    void highestVersionWritesTwo();
    void switchingAwayAndBackWritesNothing();
    void restoreFromHighestThenApplyWritesOne();
    void eachCheckBoxWritesItsValue_data();
    void eachCheckBoxWritesItsValue();
};

// A missing value and a stored 0 differ: the first gives the default strategy, the second falls to
// the selection window like 3, 7 and unreadable text. Text holding a number counts as that number,
// so "2" behaves like 2u.
void TestMultiVersion::openTypeAsRead_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: missing
    QTest::addColumn<QString>("strategy");
    QTest::newRow("missing") << QVariant() << SameVersion;
    QTest::newRow("0") << QVariant(0u) << Choose;
    QTest::newRow("1") << QVariant(1u) << SameVersion;
    QTest::newRow("2") << QVariant(2u) << Highest;
    QTest::newRow("3") << QVariant(3u) << Choose;
    QTest::newRow("7") << QVariant(7u) << Choose;
    QTest::newRow("text 2") << QVariant(QStringLiteral("2")) << Highest;
    QTest::newRow("text x") << QVariant(QStringLiteral("x")) << Choose;
}

void TestMultiVersion::openTypeAsRead()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, strategy);
    // The type of the variant decides how the value is stored: 2u as a number, "2" as text, and an
    // invalid variant not at all.
    if (stored.type() == QVariant::UInt)
        PlatformRegistry::setDWord(Options, QStringLiteral("OpenType"), stored.toUInt());
    else if (stored.isValid())
        PlatformRegistry::setString(Options, QStringLiteral("OpenType"), stored.toString());

    VekMultiVersionWidget page;
    QCOMPARE(selected(&page), strategy);
    // Nothing else stored: the three check boxes start checked.
    for (QCheckBox *b : page.findChildren<QCheckBox *>())
        QVERIFY(b->isChecked());
    QCOMPARE(button(&page, SameVersion)->property("defaultSetting"), QVariant(true));
    QCOMPARE(button(&page, Highest)->property("defaultSetting"), QVariant(false));

    // Applying without a change rewrites nothing.
    const QVariant before = PlatformRegistry::value(Options, QStringLiteral("OpenType"));
    // For the row "7" the page shows the third strategy, whose own number is 3. The stored 7 still
    // has to survive, because the user changed nothing.
    page.slotApplySettings();
    QCOMPARE(PlatformRegistry::value(Options, QStringLiteral("OpenType")), before);
    QCOMPARE(valueNames().size(), stored.isValid() ? 1 : 0);
    QVERIFY(g_records.isEmpty());
}

void TestMultiVersion::highestVersionWritesTwo()
{
    VekMultiVersionWidget page;
    button(&page, Highest)->click();
    page.slotApplySettings();
    const QVariant written = PlatformRegistry::value(Options, QStringLiteral("OpenType"));
    // toUInt() would accept the text "2" as well, so the type is checked separately.
    QCOMPARE(int(written.type()), int(QMetaType::UInt));
    QCOMPARE(written.toUInt(), 2u);
    QCOMPARE(valueNames(), QStringList{QStringLiteral("OpenType")});
    QCOMPARE(g_records, QStringList{QStringLiteral("设置/多个版本能打开时策略 最高版本")});

    // Same page after a first apply: the new choice is compared with what was applied last. The
    // earlier record is still in the list, hence last().
    button(&page, Choose)->click();
    page.slotApplySettings();
    QCOMPARE(PlatformRegistry::value(Options, QStringLiteral("OpenType")).toUInt(), 3u);
    QCOMPARE(g_records.last(), QStringLiteral("设置/多个版本能打开时策略 弹出选择窗口"));
}

void TestMultiVersion::switchingAwayAndBackWritesNothing()
{
    // 7 opens as Choose, so the three clicks end where the page began. What counts is the final
    // state against the opening one, not the clicks between; a page that noted each click would
    // replace 7 with 3.
    PlatformRegistry::setDWord(Options, QStringLiteral("OpenType"), 7);
    VekMultiVersionWidget page;
    button(&page, Highest)->click();
    button(&page, SameVersion)->click();
    button(&page, Choose)->click();
    page.slotApplySettings();
    QCOMPARE(PlatformRegistry::value(Options, QStringLiteral("OpenType")).toUInt(), 7u);
    QVERIFY(g_records.isEmpty());
}

void TestMultiVersion::restoreFromHighestThenApplyWritesOne()
{
    // Both values differ from the defaults, so the restore has something to change in the strategy
    // and in one check box.
    PlatformRegistry::setDWord(Options, QStringLiteral("OpenType"), 2);
    PlatformRegistry::setString(Options, QStringLiteral("PromptSameVersion"), QStringLiteral("false"));
    VekMultiVersionWidget page;
    QCOMPARE(selected(&page), Highest);
    page.slotRestoreSettings();
    QCOMPARE(selected(&page), SameVersion);
    for (QCheckBox *b : page.findChildren<QCheckBox *>())
        QVERIFY(b->isChecked());
    // Restore itself writes nothing.
    QCOMPARE(PlatformRegistry::value(Options, QStringLiteral("OpenType")).toUInt(), 2u);

    page.slotApplySettings();
    QCOMPARE(PlatformRegistry::value(Options, QStringLiteral("OpenType")).toUInt(), 1u);
    QCOMPARE(PlatformRegistry::value(Options, QStringLiteral("PromptSameVersion")).toString(), QStringLiteral("true"));
    // The check box is recorded before the strategy. The other two boxes were already on and leave
    // no record.
    QCOMPARE(g_records, (QStringList{QStringLiteral("设置/高版本打开低版本提醒 开启"),
                                     QStringLiteral("设置/多个版本能打开时策略 相同版本")}));
}

void TestMultiVersion::eachCheckBoxWritesItsValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("record");
    QTest::newRow("missing version") << "双击打开文件前检查所需软件版本，缺失则提醒安装" << "PromptNoMatchVersion"
                                     << "设置/双击文件缺失提醒 关闭";
    QTest::newRow("lower version") << "高版本软件打开低版本文件时，智能提醒我安装低版本软件" << "PromptSameVersion"
                                   << "设置/高版本打开低版本提醒 关闭";
    QTest::newRow("same version") << "使用相同版本打开工程文件时提示我" << "ShowOpenSameVerFileMsgTip"
                                  << "设置/相同版本打开工程提醒 关闭";
}

void TestMultiVersion::eachCheckBoxWritesItsValue()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    QFETCH(QString, record);
    VekMultiVersionWidget page;
    // The boxes start checked, so one click switches this one off; that is why the records in the
    // table end in 关闭.
    button(&page, text)->click();
    page.slotApplySettings();
    // Comparing the whole list of names also shows that the strategy and the other two boxes were
    // not written.
    QCOMPARE(valueNames(), QStringList{value});
    QCOMPARE(PlatformRegistry::value(Options, value).toString(), QStringLiteral("false"));
    QCOMPARE(g_records, QStringList{record});
}

ZELK_TEST_GUI_MAIN(TestMultiVersion)
#include "tst_multiversion.moc"
