/*
 * Checks the settings page whose check box controls the reminder about new privileges: how the
 * stored value sets its starting state, and when applying writes it back. Each test builds the
 * page, changes the box and calls onApply() or onRestore(). Results are read from the platform
 * registry and from g_records, which a message handler installed for the whole run fills. A value
 * meant to shape the starting state has to be stored before the page is built.
 */
#include <QCheckBox>
#include <QTest>

#include "App/Settings/Options/VekTipOptionWidget.h"
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkTestEnvironment.h"

namespace {

const QString Tip = QStringLiteral("UploadPrivilegeTip");

QStringList g_records;
QtMessageHandler g_previous = nullptr;

// Looks for the opening quote as well, since qDebug() puts quotes around a QString, and then
// strips the quotes so that tests compare bare text. The message is passed on in any case, so the
// usual output and Qt Test's own handling are kept.
void captureRecords(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QStringLiteral("\"设置/")))
        g_records << QString(message).remove(QLatin1Char('"'));
    if (g_previous)
        g_previous(type, context, message);
}

QCheckBox *box(QWidget *page)
{
    return page->findChild<QCheckBox *>();
}

} // namespace

class TestTipOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(captureRecords); }
    // Runs before each data row too, so the "missing" row really starts without a value.
    void init()
    {
        PlatformRegistry::removeKey(ZelkRegPaths::Options);
        g_records.clear();
    }
    void startState_data();
    void startState();
    void uncheckAndApplyWritesAndRecordsEveryTime();
    void restoreChecksTheBox();
};

void TestTipOptions::startState_data()
{
    QTest::addColumn<QString>("stored"); // null: nothing stored
    QTest::addColumn<bool>("checked");
    QTest::newRow("missing") << QString() << true;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("false") << "false" << false;
}

void TestTipOptions::startState()
{
    QFETCH(QString, stored);
    QFETCH(bool, checked);
    if (!stored.isNull())
        PlatformRegistry::setString(ZelkRegPaths::Options, Tip, stored);
    VekTipOptionWidget page;
    QCOMPARE(box(&page)->text(), QStringLiteral("登陆后若有本地新特权则提醒我同步"));
    QCOMPARE(box(&page)->isChecked(), checked);
    QCOMPARE(box(&page)->property("defaultState"), QVariant(checked));

    // No change: nothing written, nothing recorded.
    page.onApply();
    // An unchanged apply must not store the default either, so a missing value is still missing
    // afterwards.
    QCOMPARE(PlatformRegistry::contains(ZelkRegPaths::Options, Tip), !stored.isNull());
    QVERIFY(g_records.isEmpty());
}

// The box is off while the page was opened with it on, so each apply counts as a change: the value
// removed in between is written again and a second record is made.
void TestTipOptions::uncheckAndApplyWritesAndRecordsEveryTime()
{
    VekTipOptionWidget page;
    box(&page)->setChecked(false);
    page.onApply();
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Options, Tip).toString(), QStringLiteral("false"));
    QCOMPARE(g_records, QStringList{QStringLiteral("设置/有新特权提醒同步 关闭")});

    // The state at opening stays the reference for the dialog's life.
    PlatformRegistry::removeValue(ZelkRegPaths::Options, Tip);
    page.onApply();
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Options, Tip).toString(), QStringLiteral("false"));
    QCOMPARE(g_records.size(), 2);

    // Opened on "false", checked again.
    VekTipOptionWidget again;
    QVERIFY(!box(&again)->isChecked());
    box(&again)->setChecked(true);
    again.onApply();
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Options, Tip).toString(), QStringLiteral("true"));
    QCOMPARE(g_records.last(), QStringLiteral("设置/有新特权提醒同步 开启"));
}

// Opened on "false", so the box checked by onRestore() differs from the opening state and the
// apply that follows has something to write.
void TestTipOptions::restoreChecksTheBox()
{
    PlatformRegistry::setString(ZelkRegPaths::Options, Tip, QStringLiteral("false"));
    VekTipOptionWidget page;
    page.onRestore();
    QVERIFY(box(&page)->isChecked());
    // Restoring writes nothing; the next apply does.
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Options, Tip).toString(), QStringLiteral("false"));
    page.onApply();
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Options, Tip).toString(), QStringLiteral("true"));
}

ZELK_TEST_GUI_MAIN(TestTipOptions)
#include "tst_tipoptions.moc"
