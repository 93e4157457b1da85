/*
 * Tests a settings page of six check boxes against a registry, an autostart folder, a login
 * library and a helper process that plays the start window. init() resets the stored state before
 * each row, so a page opens with known boxes; the tests then toggle, apply or restore and compare
 * the store with what they expect. The page's usage records arrive as log messages, which
 * captureRecords() collects in g_records. Stored values must be set before a page is built,
 * because apply works from the state the page opened with.
 */
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "App/Settings/Options/VekCommonOptionWidget.h"
#include "Base/ZelkConstants.h"
#include "Common/log/ZelkUserExperience.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Platform/PlatformAutoStart.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestProcess.h"

namespace {

const QString Run = PlatformAutoStart::runKeyPath();
const QString &Root = ZelkRegPaths::Root;
const QString &Options = ZelkRegPaths::Options;

// The order is a contract: the data rows and the tests address boxes by position here, 0 for auto
// start up to 5 for the user experience programme. The texts must equal the labels on the page
// exactly.
const QStringList BoxTexts = {
    QStringLiteral("开机自动启动"),     QStringLiteral("启动后自动为我登录账号"), QStringLiteral("启动后显示左下角"),
    QStringLiteral("启动后自动显示每日精选"), QStringLiteral("退出时弹出确认窗口"),   QStringLiteral("参加用户体验计划"),
};

// Gives one entry per text in BoxTexts, in that order. A text without a box yields a null pointer
// rather than a shorter list, so the later positions stay right. If two boxes share a text, the
// last one found wins.
QList<QCheckBox *> boxes(QWidget *page)
{
    QList<QCheckBox *> out;
    for (const QString &text : BoxTexts) {
        QCheckBox *found = nullptr;
        for (QCheckBox *b : page->findChildren<QCheckBox *>()) {
            if (b->text() == text)
                found = b;
        }
        out << found;
    }
    return out;
}

// A missing box counts as unchecked instead of being dereferenced, so the list keeps its six
// positions.
QList<bool> states(QWidget *page)
{
    QList<bool> out;
    for (QCheckBox *b : boxes(page))
        out << (b && b->isChecked());
    return out;
}

// Every value of the three folders the page writes.
QMap<QString, QVariant> snapshot()
{
    // Keys have the form "folder|name", the same form the data rows use. QMap keeps them sorted,
    // so two snapshots compare equal whatever order the names were listed in.
    QMap<QString, QVariant> all;
    for (const QString &key : {Root, Options, Run}) {
        for (const QString &name : PlatformRegistry::valueNames(key))
            all.insert(key + QLatin1Char('|') + name, PlatformRegistry::value(key, name));
    }
    return all;
}

// The usage records the page made: "name data" per record.
QStringList g_records;
// The handler that was active before initTestCase() installed captureRecords().
QtMessageHandler g_previous = nullptr;

void captureRecords(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The leading quote is part of the match because QDebug prints a QString in quotes. All quotes
    // are then removed, so a record compares as plain text such as "设置/自动登录账号 关闭".
    if (message.startsWith(QStringLiteral("\"设置/"))) {
        QString line = message;
        line.remove(QLatin1Char('"'));
        g_records << line;
    }
    // Records are passed on as well, so the test framework still sees the complete log.
    if (g_previous)
        g_previous(type, context, message);
}

// A file that cannot be opened reads as empty, so a log that was never written fails the
// comparison instead of stopping the helper.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Has the same signature as VekLoginLibrary::loginOptionIntf, so startStates() can hand either one
// to the page.
VekLoginOptionIntf *noLoginLibrary()
{
    return nullptr;
}

// QVERIFY returns from this helper only. After a failure here the test is marked as failed, but
// the caller carries on.
void placeExecutable(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
}

} // namespace

// Qt Test runs initTestCase() once and init() before every test function and every data row, so no
// test may rely on what an earlier one stored.
class TestCommonOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startStates_data();
    void startStates();
    void eachChangeWritesOneValueAndOneRecord_data();
    void eachChangeWritesOneValueAndOneRecord();
    void noChangeWritesNothingYetTellsTheStartWindow_data();
    void noChangeWritesNothingYetTellsTheStartWindow();
    void aStartWindowThatNeverAnswersCostsAboutASecond();
    void restoreChecksAllAndRegistersTheLoaderWithItsEntry();
    void learnMoreOpensTheProgrammePage();

private:
    // Used without a null check in the tests; initTestCase() has verified it, and Qt Test runs no
    // test function when that fails.
    VekLoginOptionIntf *login() const { return VekLoginLibrary::loginOptionIntf(); }
    // Always m_root plus "/Zelk/Core/Bin". The loader is expected in m_root, three folders further
    // up.
    QString m_appDir;
    QString m_root;
};

void TestCommonOptions::initTestCase()
{
    g_previous = qInstallMessageHandler(captureRecords);
    QVERIFY2(login(), "the login stand-in is not beside the test");
}

void TestCommonOptions::init()
{
    // With the three folders gone, snapshot() is empty at the start, so whatever it shows later
    // was put there by the row or by the page.
    for (const QString &key : {Root, Options, Run})
        PlatformRegistry::removeKey(key);
    // The autostart entries are files outside the registry, so removing the Run folder does not
    // clear them.
    QDir(PlatformAutoStart::autostartDir()).removeRecursively();
    // The stand-in keeps what the last test stored.
    login()->setAutoLogin(true);
    g_records.clear();
    m_root = QDir::currentPath() + QStringLiteral("/tree");
    m_appDir = m_root + QStringLiteral("/Zelk/Core/Bin");
    QDir().mkpath(m_appDir);
    qputenv("ZELK_APP_DIR", QFile::encodeName(m_appDir));
}

// The checked lists follow BoxTexts. Only auto start opens unchecked when nothing is stored; the
// other five fall back to checked.
void TestCommonOptions::startStates_data()
{
    QTest::addColumn<QVariantMap>("stored"); // "folder|name" -> value
    QTest::addColumn<QString>("loginState");
    QTest::addColumn<QList<bool>>("checked");
    const QString run = Run + QStringLiteral("|Vek");
    QTest::newRow("nothing stored") << QVariantMap() << "auto" << QList<bool>{false, true, true, true, true, true};
    // A Vek value that exists but is empty counts as not registered, so box 0 stays unchecked.
    QTest::newRow("Vek with empty text") << QVariantMap{{run, QString()}} << "auto"
                                         << QList<bool>{false, true, true, true, true, true};
    QTest::newRow("Vek with a command") << QVariantMap{{run, QStringLiteral("\"/x/VekLoader.exe\" -AutoRun")}}
                                        << "auto" << QList<bool>{true, true, true, true, true, true};
    // ShowStartButton drives box 2, ShowDailyNews box 3, ShowQuitWidget box 4 and InUserExperience
    // box 5. With false, true, false, false stored, the boxes from 2 on read the same.
    QTest::newRow("stored booleans")
        << QVariantMap{{Root + QStringLiteral("|ShowStartButton"), QStringLiteral("false")},
                       {Root + QStringLiteral("|ShowDailyNews"), QStringLiteral("true")},
                       {Options + QStringLiteral("|ShowQuitWidget"), QStringLiteral("false")},
                       {Root + QStringLiteral("|InUserExperience"), QStringLiteral("false")}}
        << "auto" << QList<bool>{false, true, false, true, false, false};
    QTest::newRow("other stored booleans")
        << QVariantMap{{Root + QStringLiteral("|ShowStartButton"), QStringLiteral("true")},
                       {Root + QStringLiteral("|ShowDailyNews"), QStringLiteral("false")}}
        << "auto" << QList<bool>{false, true, true, false, true, true};
    // Box 1 follows the last account. It is unchecked only when that account has automatic login
    // off; with no last account or no library it falls back to checked, as the next two rows show.
    QTest::newRow("account without automatic login") << QVariantMap() << "off"
                                                     << QList<bool>{false, false, true, true, true, true};
    QTest::newRow("no last account") << QVariantMap() << "cleared" << QList<bool>{false, true, true, true, true, true};
    QTest::newRow("no login library") << QVariantMap() << "none" << QList<bool>{false, true, true, true, true, true};
}

void TestCommonOptions::startStates()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, loginState);
    QFETCH(QList<bool>, checked);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // The bar separates folder and name, so neither may contain one.
        const QStringList where = it.key().split(QLatin1Char('|'));
        // Booleans are stored as the texts "true" and "false", which is also how the page writes
        // them.
        QVERIFY(PlatformRegistry::setString(where.at(0), where.at(1), it.value().toString()));
    }
    if (loginState == QLatin1String("off"))
        login()->setAutoLogin(false);
    else if (loginState == QLatin1String("cleared"))
        login()->clearLogin();

    // Both branches are plain function pointers of one type. The login state has to be arranged
    // before this point, as the page reads it while it is built.
    const auto source = loginState == QLatin1String("none") ? &noLoginLibrary : &VekLoginLibrary::loginOptionIntf;
    VekCommonOptionWidget page(source, nullptr);
    QCOMPARE(states(&page), checked);
    for (QCheckBox *b : boxes(&page)) {
        // The two properties differ for auto start: its defaultSetting is true although it opens
        // unchecked, while defaultState holds the state the box really opened with.
        QCOMPARE(b->property("defaultSetting"), QVariant(true));
        QCOMPARE(b->property("defaultState"), QVariant(b->isChecked()));
    }
    // Building writes nothing.
    QCOMPARE(snapshot().size(), stored.size());
}

void TestCommonOptions::eachChangeWritesOneValueAndOneRecord_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("written"); // "folder|name", empty: nothing in the store
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("record");
    QTest::newRow("auto start on") << 0 << Run + QStringLiteral("|Vek") << "(command)" << "设置/开机自动启动 开启";
    // Automatic login is kept by the login library and not in the registry, hence the empty key.
    // The test checks the library separately for box 1.
    QTest::newRow("automatic login off") << 1 << QString() << QString() << "设置/自动登录账号 关闭";
    QTest::newRow("start button off") << 2 << Root + QStringLiteral("|ShowStartButton") << "false"
                                      << "设置/显示左下角 关闭";
    QTest::newRow("daily selection off") << 3 << Root + QStringLiteral("|ShowDailyNews") << "false"
                                         << "设置/每日精选 关闭";
    QTest::newRow("exit confirmation off") << 4 << Options + QStringLiteral("|ShowQuitWidget") << "false"
                                           << "设置/显示退出确认窗口 关闭";
    QTest::newRow("user experience off") << 5 << Root + QStringLiteral("|InUserExperience") << "false"
                                         << "设置/参加用户体验计划 关闭";
}

// Toggles one box, applies twice, then toggles back and applies again. Each of the first two
// applies must write exactly one value and one record, and the last must write nothing.
void TestCommonOptions::eachChangeWritesOneValueAndOneRecord()
{
    QFETCH(int, box);
    QFETCH(QString, written);
    QFETCH(QString, value);
    QFETCH(QString, record);
    // The command contains the folder that init() puts in ZELK_APP_DIR, and init() runs after the
    // data function. The row therefore carries a marker that is resolved here.
    if (value == QLatin1String("(command)"))
        value = VekCommonOptionWidget::autoStartCommand();

    VekCommonOptionWidget page;
    QCheckBox *b = boxes(&page).at(box);
    b->toggle();
    for (int round = 1; round <= 2; ++round) {
        // The opening state stays the reference: a second apply writes again.
        g_records.clear();
        // Clearing the store between the rounds proves that the second apply wrote the value
        // itself; otherwise the one left by the first round would satisfy the check.
        if (round == 2)
            PlatformRegistry::removeKey(QStringLiteral("HKEY_CURRENT_USER\\Software"));
        page.applySettings();
        const QMap<QString, QVariant> after = snapshot();
        if (written.isEmpty()) {
            QVERIFY(after.isEmpty());
        } else {
            QCOMPARE(after.keys(), QStringList{written});
            QCOMPARE(after.first().toString(), value);
        }
        QCOMPARE(g_records, QStringList{record});
    }
    if (box == 1)
        QCOMPARE(login()->loginOption(login()->lastUserName()).autoLogin, false);
    // The uploaders read the option through the same reader the page writes for.
    if (box == 5)
        QVERIFY(!isUserExperienceEnabled());

    // Switched back before applying: nothing.
    PlatformRegistry::removeKey(QStringLiteral("HKEY_CURRENT_USER\\Software"));
    g_records.clear();
    // The box is back in its opening state. Although the changed value was applied twice, apply
    // compares with the opening state and not with the last one applied, so it finds no change.
    b->toggle();
    page.applySettings();
    QVERIFY(snapshot().isEmpty());
    QVERIFY(g_records.isEmpty());
}

// The last number of the logged message follows the start button box: 1 when it is checked, 0 when
// it is not.
void TestCommonOptions::noChangeWritesNothingYetTellsTheStartWindow_data()
{
    QTest::addColumn<QString>("startButton");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("shown") << "true" << QByteArray("message 3040 0 1\n");
    QTest::newRow("hidden") << "false" << QByteArray("message 3040 0 0\n");
}

void TestCommonOptions::noChangeWritesNothingYetTellsTheStartWindow()
{
    QFETCH(QString, startButton);
    QFETCH(QByteArray, logged);
    // Stored before the snapshot is taken, so it belongs to both sides of the comparison below.
    PlatformRegistry::setString(Root, QStringLiteral("ShowStartButton"), startButton);
    const QString log = QDir::currentPath() + QStringLiteral("/startframe.log");
    // Both rows use the same path, so a log left by the first could pass for the answer of the
    // second.
    QFile::remove(log);
    ZelkTestProcess frame;
    // The listener has to be up before applySettings() sends its message, or nothing would be
    // logged.
    QVERIFY(frame.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
                        {QStringLiteral("listen"), VekCommonOptionWidget::startFrameProperty(), QStringLiteral("--log"), log},
                        QStringLiteral("ready")));

    const QMap<QString, QVariant> before = snapshot();
    VekCommonOptionWidget page;
    page.applySettings();
    QCOMPARE(snapshot(), before);
    QVERIFY(g_records.isEmpty());
    // Read without a retry, which counts on applySettings() not returning before a responsive
    // window has handled the message.
    QCOMPARE(fileText(log), logged);
}

void TestCommonOptions::aStartWindowThatNeverAnswersCostsAboutASecond()
{
    const QString log = QDir::currentPath() + QStringLiteral("/stalled.log");
    ZelkTestProcess frame;
    // The window holds its answer back for 30000 ms, far beyond the 5000 ms bound, so a page that
    // waited for the answer would clearly fail.
    QVERIFY(frame.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
                        {QStringLiteral("listen"), VekCommonOptionWidget::startFrameProperty(), QStringLiteral("--delay"),
                         QStringLiteral("30000"), QStringLiteral("--log"), log},
                        QStringLiteral("ready")));

    VekCommonOptionWidget page;
    QElapsedTimer clock;
    clock.start();
    page.applySettings();
    // The time-out is 1000 ms; the bound leaves room for a loaded machine
    // but not for a wait on the window's answer.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Retried, because the page no longer waits for the window once its time-out has passed. The
    // message ends in 1 since nothing is stored and the start button box opens checked.
    QTRY_COMPARE_WITH_TIMEOUT(fileText(log), QByteArray("message 3040 0 1\n"), ZelkTestHangMs);
}

void TestCommonOptions::restoreChecksAllAndRegistersTheLoaderWithItsEntry()
{
    PlatformRegistry::setString(Root, QStringLiteral("ShowDailyNews"), QStringLiteral("false"));
    PlatformRegistry::setString(Root, QStringLiteral("InUserExperience"), QStringLiteral("false"));
    // The program lies three folders above the application folder: with /w/tree/Zelk/Core/Bin the
    // command is "/w/tree/VekLoader.exe" -AutoRun, with the path in quotes.
    const QString command = QLatin1Char('"') + m_root + QStringLiteral("/VekLoader.exe\" -AutoRun");
    QCOMPARE(VekCommonOptionWidget::autoStartCommand(), command);

    // Without the loader on disk: the value alone.
    {
        VekCommonOptionWidget page;
        page.restoreSettings();
        QCOMPARE(states(&page), (QList<bool>{true, true, true, true, true, true}));
        // restoreSettings() changes the boxes only. The stored false stays until applySettings()
        // runs.
        QCOMPARE(PlatformRegistry::boolValue(Root, QStringLiteral("ShowDailyNews"), true), false);
        page.applySettings();
        QCOMPARE(PlatformRegistry::value(Run, QStringLiteral("Vek")).toString(), command);
        QCOMPARE(PlatformRegistry::value(Root, QStringLiteral("ShowDailyNews")).toString(), QStringLiteral("true"));
        QCOMPARE(PlatformRegistry::value(Root, QStringLiteral("InUserExperience")).toString(), QStringLiteral("true"));
        QVERIFY(!QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Vek"))));
        // Auto start, daily selection and user experience opened unchecked and are now checked,
        // which makes three records. The other three boxes were checked already.
        QCOMPARE(g_records.size(), 3);
    }

    // With the loader: the entry too, starting the mapped program.
    PlatformRegistry::removeValue(Run, QStringLiteral("Vek"));
    // Placed without the .exe that the registered command carries; the autostart entry is expected
    // to name this file.
    placeExecutable(m_root + QStringLiteral("/VekLoader"));
    {
        VekCommonOptionWidget page;
        // The Vek value was removed above so that this box opens unchecked. Otherwise checking it
        // would be no change and apply would write no entry.
        boxes(&page).at(0)->setChecked(true);
        page.applySettings();
        QFile entry(PlatformAutoStart::entryPath(QStringLiteral("Vek")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // The newlines on both sides pin down the whole Exec line, so extra arguments would fail
        // the check.
        QVERIFY(entry.readAll().contains("\nExec=\"" + m_root.toUtf8() + "/VekLoader\" -AutoRun\n"));
    }

    // Unchecked: value and entry go.
    {
        VekCommonOptionWidget page;
        // A new page is needed to pick up the value stored by the block before. The old page would
        // still compare with its unchecked opening state.
        QVERIFY(boxes(&page).at(0)->isChecked());
        boxes(&page).at(0)->setChecked(false);
        page.applySettings();
        QVERIFY(!PlatformRegistry::contains(Run, QStringLiteral("Vek")));
        QVERIFY(!QFileInfo::exists(PlatformAutoStart::entryPath(QStringLiteral("Vek"))));
    }
}

void TestCommonOptions::learnMoreOpensTheProgrammePage()
{
    // ZELK_SHELL_CAPTURE names a file that receives the open request as "open-url", a tab and the
    // address, so no browser is needed.
    const QString capture = QDir::currentPath() + QStringLiteral("/shell.txt");
    qputenv("ZELK_SHELL_CAPTURE", QFile::encodeName(capture));
    VekCommonOptionWidget page;
    page.learnDeatail();
    // Unset before the first check, because a failing QVERIFY returns at once and would leave the
    // variable set for whatever runs next.
    qunsetenv("ZELK_SHELL_CAPTURE");
    QFile file(capture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()).trimmed(),
             QStringLiteral("open-url\t") + ZelkSiteSettings::CompanionWebsiteDefault + QStringLiteral("/vux.html"));
}

ZELK_TEST_GUI_MAIN(TestCommonOptions)
#include "tst_commonoptions.moc"
