/*
 * Checks the proxy options page against the registry: what it shows when opened, what applying
 * writes, which records and message boxes follow, and whether a freshly started program then
 * fetches through the stored proxy. The tests share one message capture and the Options key, and
 * init() empties both before each test and data row. Stored values have to be prepared before the
 * page is constructed, because it reads them then. A ZelkModalAnswerer has to exist before
 * applySettings, which can open a modal box.
 */
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "App/Settings/Options/VekProxyOptionWidget.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkProxySettings.h"
#include "Common/system/ZelkTextScrambler.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkMessageCapture.h"
#include "ZelkModalAnswerer.h"
#include "ZelkProxyServers.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"
#include "ZelkTestProcess.h"

#include <memory>

namespace {

const QString &Options = ZelkRegPaths::Options;
// These labels are also lookup keys: radio() compares the exact button text, so a label changed on
// the page has to be changed here too.
const QString NoProxy = QStringLiteral("不使用代理");
const QString SystemProxy = QStringLiteral("使用系统代理设置(推荐)");
const QString Manual = QStringLiteral("自定义代理设置");
const QStringList Modes = {NoProxy, SystemProxy, Manual};

// Every message of the process, from any thread.
std::unique_ptr<ZelkMessageCapture> g_capture;

// Keeps the settings records and strips their quotation marks, so that "设置/代理设置 无代理" in quotes
// compares equal to the plain text in the data rows.
QStringList records()
{
    QStringList out;
    for (const QString &m : g_capture->texts()) {
        if (m.startsWith(QStringLiteral("\"设置/")))
            out << QString(m).remove(QLatin1Char('"'));
    }
    return out;
}

// Returns null when no button has the text. The callers use the result at once, so they must pass
// a label that is on the page.
QRadioButton *radio(QWidget *page, const QString &text)
{
    for (QRadioButton *b : page->findChildren<QRadioButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Joins the labels of the checked modes instead of stopping at the first. Two checked buttons give
// a longer text and none gives an empty one, so comparing with one label also proves that exactly
// one is checked.
QString checkedMode(QWidget *page)
{
    QString out;
    for (const QString &m : Modes) {
        if (radio(page, m)->isChecked())
            out += m;
    }
    return out;
}

// The line edits in their order of creation: server, user, port, password.
QList<QLineEdit *> fields(QWidget *page)
{
    return page->findChildren<QLineEdit *>();
}

// A snapshot of the values under the key. The map sorts by name, so two snapshots compare equal
// whatever order the names are listed in.
QMap<QString, QVariant> stored()
{
    QMap<QString, QVariant> all;
    for (const QString &name : PlatformRegistry::valueNames(Options))
        all.insert(name, PlatformRegistry::value(Options, name));
    return all;
}

// Writes the manual values and leaves the mode alone, so UseProxy has to be set separately. A
// failed QVERIFY marks the test as failed but returns from this helper only; the calling test goes
// on.
void storeManual(int type, const QString &server, const QString &port, const QString &user, const QString &password)
{
    ProxyInfo info;
    info.type = type;
    info.server = server;
    info.port = port;
    info.user = user;
    info.password = password;
    QVERIFY(writeManualProxyInfo(info));
}

// Fills the manual fields as a user types them.
void typeManual(QWidget *page, bool socks, const QString &server, const QString &port, const QString &user,
                const QString &password)
{
    // Manual mode comes first, because the type buttons and the fields are disabled in the other
    // modes.
    radio(page, Manual)->click();
    radio(page, socks ? QStringLiteral("SOCKS") : QStringLiteral("HTTP"))->click();
    const QList<QLineEdit *> f = fields(page);
    // The fields run server, user, port, password, while the parameters run server, port, user,
    // password. This list has to follow the fields.
    const QStringList texts = {server, user, port, password};
    for (int i = 0; i < 4; ++i) {
        // As typed or pasted: the field's validator has its say.
        f.at(i)->clear();
        f.at(i)->insert(texts.at(i));
    }
}

} // namespace

class TestProxyOptions : public QObject
{
    Q_OBJECT

private slots:
    // One capture serves the whole run, and Forward::Yes still passes the messages on to the test
    // output.
    void initTestCase() { g_capture = std::make_unique<ZelkMessageCapture>(ZelkMessageCapture::Forward::Yes); }
    void init()
    {
        // Removing the key makes UseProxy truly missing, which the rows with -1 rely on.
        PlatformRegistry::removeKey(Options);
        g_capture->clear();
    }
    void startState_data();
    void startState();
    void applyTransitions_data();
    void applyTransitions();
    void manualValuesSurviveLeavingManualMode();
    void passwordIsStoredScrambledAndNeverLogged();
    void unstorablePasswordWritesNothing_data();
    void unstorablePasswordWritesNothing();
    void portTakesOnlyNumbers();
    void restoreThenApplyMeansNoProxy();
    void freshProcessFetchesThroughTheAppliedProxy_data();
    void freshProcessFetchesThroughTheAppliedProxy();
};

void TestProxyOptions::startState_data()
{
    QTest::addColumn<int>("useProxy"); // -1: missing
    QTest::addColumn<QString>("mode");
    QTest::newRow("missing") << -1 << NoProxy;
    QTest::newRow("0") << 0 << NoProxy;
    QTest::newRow("1") << 1 << SystemProxy;
    QTest::newRow("2") << 2 << Manual;
    // A number outside 0 to 2 is shown as no proxy.
    QTest::newRow("5 reads as no proxy") << 5 << NoProxy;
}

void TestProxyOptions::startState()
{
    QFETCH(int, useProxy);
    QFETCH(QString, mode);
    if (useProxy >= 0)
        PlatformRegistry::setDWord(Options, ZelkCommonConstants::UseProxy, quint32(useProxy));
    // Stored for every row, so empty fields outside manual mode show that the page holds the
    // values back and not that there were none.
    storeManual(ProxyTypeSocks5, QStringLiteral("proxy.example"), QStringLiteral("1080"), QStringLiteral("u1"),
                QStringLiteral("p1"));

    VekProxyOptionWidget page;
    QCOMPARE(checkedMode(&page), mode);
    const bool manual = mode == Manual;
    for (QLineEdit *f : fields(&page))
        QCOMPARE(f->isEnabled(), manual);
    QCOMPARE(radio(&page, QStringLiteral("SOCKS"))->isEnabled(), manual);
    // The manual values show only in manual mode.
    QCOMPARE(fields(&page).at(0)->text(), manual ? QStringLiteral("proxy.example") : QString());
    QCOMPARE(fields(&page).at(3)->text(), manual ? QStringLiteral("p1") : QString());
    // The stored type is SOCKS5 in each row, but the button reflects it in manual mode only.
    QCOMPARE(radio(&page, QStringLiteral("SOCKS"))->isChecked(), manual);
    QCOMPARE(fields(&page).at(3)->echoMode(), QLineEdit::Password);

    // Switching modes enables and disables the manual fields.
    radio(&page, Manual)->click();
    QVERIFY(fields(&page).at(0)->isEnabled());
    radio(&page, SystemProxy)->click();
    QVERIFY(!fields(&page).at(0)->isEnabled());
}

void TestProxyOptions::applyTransitions_data()
{
    QTest::addColumn<int>("from"); // -1: missing
    QTest::addColumn<QString>("to");
    // The value expected in UseProxy after applying, whether or not the mode was changed.
    QTest::addColumn<quint32>("written");
    QTest::addColumn<QStringList>("records");
    const QStringList none;
    QTest::newRow("missing, unchanged") << -1 << NoProxy << 0u << none;
    QTest::newRow("0 to system") << 0 << SystemProxy << 1u << QStringList{QStringLiteral("设置/代理设置 IE代理")};
    QTest::newRow("system to 0") << 1 << NoProxy << 0u << QStringList{QStringLiteral("设置/代理设置 无代理")};
    QTest::newRow("0 to manual") << 0 << Manual << 2u << QStringList{QStringLiteral("设置/代理设置 自定义代理")};
    QTest::newRow("manual unchanged") << 2 << Manual << 2u << none;
    QTest::newRow("system unchanged") << 1 << SystemProxy << 1u << none;
    // The page shows 5 as no proxy, so choosing that mode is no change and gives neither record
    // nor box. The stored 5 is still replaced by 0.
    QTest::newRow("5 left as shown") << 5 << NoProxy << 0u << none;
}

void TestProxyOptions::applyTransitions()
{
    QFETCH(int, from);
    QFETCH(QString, to);
    QFETCH(quint32, written);
    QFETCH(QStringList, records);
    if (from >= 0)
        PlatformRegistry::setDWord(Options, ZelkCommonConstants::UseProxy, quint32(from));

    VekProxyOptionWidget page;
    radio(&page, to)->click();
    for (int round = 1; round <= 2; ++round) {
        // The mode read at opening stays the reference: a second apply of
        // the same change tells the user again.
        g_capture->clear();
        // A new answerer for each round starts with an empty list, so the count below covers this
        // apply alone.
        ZelkModalAnswerer answerer;
        page.applySettings();
        QCOMPARE(PlatformRegistry::value(Options, ZelkCommonConstants::UseProxy).toUInt(), written);
        // The :: is needed because the fetched variable of the same name hides the function.
        QCOMPARE(::records(), records);
        // Boxes and records go together: one of each for a change, none without one.
        QCOMPARE(answerer.shown().size(), records.size());
        if (!records.isEmpty())
            QVERIFY(answerer.shown().first().contains(VekProxyOptionWidget::restartNotice()));
    }
}

void TestProxyOptions::manualValuesSurviveLeavingManualMode()
{
    PlatformRegistry::setDWord(Options, ZelkCommonConstants::UseProxy, 2);
    storeManual(ProxyTypeHttp, QStringLiteral("10.0.0.1"), QStringLiteral("3128"), QStringLiteral("me"),
                QStringLiteral("pw"));
    // Taken after both writes, so it holds the mode as well as the manual values.
    const QMap<QString, QVariant> before = stored();
    {
        VekProxyOptionWidget page;
        radio(&page, NoProxy)->click();
        ZelkModalAnswerer answerer;
        page.applySettings();
        QCOMPARE(answerer.shown().size(), 1);
    }
    QMap<QString, QVariant> after = stored();
    // take() returns the mode and removes it from the map, so what is left can be compared with
    // the earlier values, which lose their mode entry below.
    QCOMPARE(after.take(ZelkCommonConstants::UseProxy).toUInt(), 0u);
    QMap<QString, QVariant> expected = before;
    expected.remove(ZelkCommonConstants::UseProxy);
    QCOMPARE(after, expected);

    // Back in manual mode the page shows them again.
    PlatformRegistry::setDWord(Options, ZelkCommonConstants::UseProxy, 2);
    // A new page is needed, since the mode and the values are read during construction.
    VekProxyOptionWidget page;
    QCOMPARE(fields(&page).at(0)->text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(fields(&page).at(2)->text(), QStringLiteral("3128"));
    QCOMPARE(fields(&page).at(3)->text(), QStringLiteral("pw"));
}

void TestProxyOptions::passwordIsStoredScrambledAndNeverLogged()
{
    // Mixes ASCII and Chinese characters, so the round trip below also covers text outside ASCII.
    const QString password = QStringLiteral("Kx9-秘密-pass");
    VekProxyOptionWidget page;
    typeManual(&page, true, QStringLiteral("127.0.0.1"), QStringLiteral("1080"), QStringLiteral("用户"), password);
    ZelkModalAnswerer answerer;
    page.applySettings();
    QCOMPARE(answerer.shown().size(), 1);

    QCOMPARE(PlatformRegistry::value(Options, ZelkCommonConstants::UseProxy).toUInt(), 2u);
    QCOMPARE(PlatformRegistry::value(Options, ZelkCommonConstants::ProxyType).toUInt(), 1u);
    QCOMPARE(PlatformRegistry::value(Options, ZelkCommonConstants::ProxyServer).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(PlatformRegistry::value(Options, ZelkCommonConstants::ProxyPort).toString(), QStringLiteral("1080"));
    QCOMPARE(PlatformRegistry::value(Options, ZelkCommonConstants::ProxyUser).toString(), QStringLiteral("用户"));
    const QString scrambled = PlatformRegistry::value(Options, ZelkCommonConstants::ProxyPass).toString();
    // The 11 characters of the password are stored as 100, so the stored text does not give away
    // the length.
    QCOMPARE(scrambled.size(), 100);
    // Unscrambling has to give back the exact text; the checks for absence alone would also pass
    // if the password had been lost.
    QCOMPARE(unscrambleText(scrambled, proxyScrambleKey()), password);

    // Not in any log line, not in any file of the store.
    for (const QString &m : g_capture->texts())
        QVERIFY2(!m.contains(password), qPrintable(m));
    const QString registry = qEnvironmentVariable("ZELK_REGISTRY_DIR");
    // Without the folder the search below would look in the wrong place and prove nothing.
    QVERIFY(!registry.isEmpty());
    QDirIterator files(registry, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Searches the raw bytes for the UTF-8 form of the password, whichever file of the store
        // they are in.
        QVERIFY(!f.readAll().contains(password.toUtf8()));
    }
}

void TestProxyOptions::unstorablePasswordWritesNothing_data()
{
    QTest::addColumn<QString>("password");
    // Sixty characters exceed what can be stored, although each of them could be encoded. The
    // other row is short but has a character that cannot be encoded.
    QTest::newRow("too long") << QString(60, QLatin1Char('p'));
    QTest::newRow("outside the local code page") << QStringLiteral("pass\U0001F600");
}

void TestProxyOptions::unstorablePasswordWritesNothing()
{
    QFETCH(QString, password);
    // Starts in system mode with a full set of old values, so both a changed mode and a partly
    // written set would show up in the comparison.
    PlatformRegistry::setDWord(Options, ZelkCommonConstants::UseProxy, 1);
    storeManual(ProxyTypeHttp, QStringLiteral("old.example"), QStringLiteral("8080"), QStringLiteral("old"),
                QStringLiteral("old-pw"));
    const QMap<QString, QVariant> before = stored();

    VekProxyOptionWidget page;
    typeManual(&page, false, QStringLiteral("new.example"), QStringLiteral("3128"), QStringLiteral("new"), password);
    ZelkModalAnswerer answerer;
    page.applySettings();
    // One box, the refusal; no restart notice, no record, nothing stored.
    QCOMPARE(answerer.shown().size(), 1);
    QVERIFY(answerer.shown().first().contains(VekProxyOptionWidget::passwordRefused()));
    // Covers the whole key: UseProxy is still 1, and server, port, type and user are the old ones
    // although just the password was refused.
    QCOMPARE(stored(), before);
    QVERIFY(records().isEmpty());
    for (const QString &m : g_capture->texts())
        QVERIFY2(!m.contains(password), qPrintable(m));
}

void TestProxyOptions::portTakesOnlyNumbers()
{
    PlatformRegistry::setDWord(Options, ZelkCommonConstants::UseProxy, 2);
    // Written straight to the registry, since the page's validator would not let letters through.
    PlatformRegistry::setString(Options, ZelkCommonConstants::ProxyPort, QStringLiteral("abc"));
    VekProxyOptionWidget page;
    QLineEdit *port = fields(&page).at(2);
    // A stored value shows as it was stored.
    QCOMPARE(port->text(), QStringLiteral("abc"));
    port->clear();
    // Each key is judged on its own: the letters a, b and c are dropped and the digits 8, 0, 8, 0
    // stay.
    QTest::keyClicks(port, QStringLiteral("8a0b8c0"));
    QCOMPARE(port->text(), QStringLiteral("8080"));
    port->clear();
    QTest::keyClicks(port, QStringLiteral("99999"));
    // Asks whether the entry is acceptable and not what the field shows, because a validator may
    // keep digits as an unfinished entry. 99999 lies above 65535, the highest port number.
    QVERIFY(!port->hasAcceptableInput());
    port->clear();
    QTest::keyClicks(port, QStringLiteral("65535"));
    QVERIFY(port->hasAcceptableInput());
}

void TestProxyOptions::restoreThenApplyMeansNoProxy()
{
    PlatformRegistry::setDWord(Options, ZelkCommonConstants::UseProxy, 2);
    VekProxyOptionWidget page;
    fields(&page).at(0)->setText(QStringLiteral("kept.example"));
    // Changes the page and nothing else: the server text stays, and the registry keeps its 2 until
    // the settings are applied.
    page.restoreSettings();
    QCOMPARE(checkedMode(&page), NoProxy);
    QVERIFY(!fields(&page).at(0)->isEnabled());
    QCOMPARE(fields(&page).at(0)->text(), QStringLiteral("kept.example"));
    QCOMPARE(PlatformRegistry::value(Options, ZelkCommonConstants::UseProxy).toUInt(), 2u);

    ZelkModalAnswerer answerer;
    page.applySettings();
    QCOMPARE(PlatformRegistry::value(Options, ZelkCommonConstants::UseProxy).toUInt(), 0u);
    // The mode was 2 when the page was opened, so going to 0 counts as a change and brings the box
    // and the record.
    QCOMPARE(answerer.shown().size(), 1);
    QCOMPARE(records(), QStringList{QStringLiteral("设置/代理设置 无代理")});
}

void TestProxyOptions::freshProcessFetchesThroughTheAppliedProxy_data()
{
    QTest::addColumn<bool>("socks");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("reaches");
    QTest::newRow("tinyproxy, Basic authentication") << false << "right-pw" << true;
    QTest::newRow("tinyproxy, wrong password") << false << "wrong-pw" << false;
    QTest::newRow("microsocks, user and password") << true << "right-pw" << true;
    QTest::newRow("microsocks, wrong password") << true << "wrong-pw" << false;
}

void TestProxyOptions::freshProcessFetchesThroughTheAppliedProxy()
{
    QFETCH(bool, socks);
    QFETCH(QString, password);
    QFETCH(bool, reaches);
    ZelkTestHttpServer web;
    QVERIFY(web.isListening());
    web.setReply("/page", ZelkTestHttpServer::Reply::text(200, "through the proxy"));

    // Both servers are constructed, but the row decides which one is started and supplies the
    // port.
    ZelkTest::TinyproxyServer tinyproxy;
    ZelkTest::MicrosocksServer microsocks;
    quint16 port = 0;
    if (socks) {
        // The server always expects "right-pw"; the password from the row goes into the page, so a
        // wrong one is refused by the proxy itself.
        QVERIFY(microsocks.start(QStringLiteral("proxyuser"), QStringLiteral("right-pw")));
        port = microsocks.port();
    } else {
        QVERIFY(tinyproxy.start(QStringLiteral("proxyuser"), QStringLiteral("right-pw")));
        port = tinyproxy.port();
    }

    {
        VekProxyOptionWidget page;
        typeManual(&page, socks, QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("proxyuser"),
                   password);
        ZelkModalAnswerer answerer;
        page.applySettings();
        QCOMPARE(answerer.shown().size(), 1);
    }

    ZelkTestProcess fetch;
    // The new process has nothing but the registry to learn the proxy from, which proves that the
    // applied values are complete and can be unscrambled elsewhere.
    QVERIFY(fetch.start(qEnvironmentVariable("PROXY_FETCH"), {web.url(QStringLiteral("/page"))}));
    QVERIFY(fetch.waitForFinished(ZelkTestHangMs));
    const QByteArray out = fetch.output();
    // QNetworkProxy numbers SOCKS5 as 1 and HTTP as 3. This holds for a wrong password too, since
    // the proxy is installed before any login is attempted.
    QVERIFY2(out.startsWith("proxy " + QByteArray::number(socks ? 1 : 3) + " 127.0.0.1 " + QByteArray::number(port)),
             out.constData());
    if (!reaches) {
        QVERIFY2(out.contains("\nerror "), out.constData());
        // No request may reach the web server: after a refused login the fetch must fail and not
        // go there directly.
        QCOMPARE(web.requestsFor("/page").size(), 0);
        return;
    }
    QVERIFY2(out.contains("\nstatus 200 through the proxy"), out.constData());
    QCOMPARE(web.requestsFor("/page").size(), 1);
    // tinyproxy names itself in the request it forwards.
    if (!socks)
        QVERIFY(web.requestsFor("/page").at(0).header("Via").contains("tinyproxy"));
}

// The page is a widget and so needs the GUI form of the test main. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
ZELK_TEST_GUI_MAIN(TestProxyOptions)
#include "tst_proxyoptions.moc"
