// Browsers named by the registry store, the opening of web pages with them
// or the desktop's handler, the failure box with the clipboard, and the
// signed-in pages against the web-services stand-in.

#include "CommonFunc/TvOauthTorvanUrl.h"
#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/system/TvEnumBrowsers.h"
#include "Common/system/ZelkConfigIni.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "WebTestWorld.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestWebServices.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Installed browsers are registered below this key. registerBrowser() writes to it and init()
// clears it, so both must use the same path.
const QString StartMenu = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet");
// Passed in as the signed-in user's access token. The local service has to accept it for the
// "issued by the service" row of signedInPage().
const QString DemoToken = QStringLiteral("demo-token-zhangwei");

// Closes every modal box that comes up while it exists and keeps what it said.
class BoxWatcher
{
public:
    // A modal box runs its own event loop inside the call under test, which would not return until
    // somebody closed it. The timer fires within that loop and closes the box, so a watcher has to
    // exist before the call that may bring one up.
    BoxWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // Nothing modal on show is the usual case; the next tick looks again.
            if (!box || !box->isVisible())
                return;
            QStringList texts;
            // The texts of the labels are kept as one list for each box, so a test can look for a
            // message without knowing which label carries it.
            for (QLabel *l : box->findChildren<QLabel *>()) {
                if (!l->text().isEmpty())
                    texts << l->text();
            }
            boxes << texts;
            // Ends the box's event loop with result 1, and the call under test goes on.
            box->done(1);
        });
        m_timer.start(10);
    }
    // One entry for each box closed, in order. An empty list after a call means that no box was
    // caught.
    QList<QStringList> boxes;

private:
    // Declared after boxes and so destroyed before it: no tick can come in when the list is
    // already gone.
    QTimer m_timer;
};

} // namespace

// The tests share one local server and one registry store. init() clears the store, while server
// faults are cleared by signedInPage() itself. A page counts as opened either by a fake browser,
// read through launched(), or by the desktop's handler, read through shellCaptured().
class TestOauthUrl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void browserChoice_data();
    void browserChoice();
    void browserMapNamesAndPaths();
    void addressArrivesAsOneArgument();
    void onlyWebAddressesOpen_data();
    void onlyWebAddressesOpen();
    void failingStartShowsTheBox();
    void membershipPage_data();
    void membershipPage();
    void signedInPage_data();
    void signedInPage();
    void signedInPageWithoutToken();

private:
    // With executable set to false the file exists but cannot be started, which is the case
    // failingStartShowsTheBox() needs.
    QString fakeBrowser(const QString &name, bool executable = true);
    void registerBrowser(const QString &key, const QString &name, const QString &command);
    // The first entry is the argument count, followed by the arguments; the list is empty if the
    // program did not run in time. Tests that expect no start pass a short timeout, because they
    // wait it out in full.
    QStringList launched(const QString &name, int timeoutMs = 5000) const;
    QStringList shellCaptured() const;

    QTemporaryDir m_dir;
    QString m_capture;
    ZelkTestWebServices m_server;
};

void TestOauthUrl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_capture = m_dir.path() + QStringLiteral("/shell.log");
    qputenv("ZELK_SHELL_CAPTURE", QFile::encodeName(m_capture));

    const QString world = m_dir.path() + QStringLiteral("/world");
    const QString account = WebTestWorld::write(world);
    // The data and the signing key are put in place before the server is started.
    WebTestWorld::setSigningKey();
    QVERIFY(m_server.start({"--data", world, "--account", account}));
    // Built after start(), since the port is known only once the server runs.
    const QString site = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
    // All three settings point at the same server, so the membership page, the request for a login
    // token and the sign-in page share one address in the expected results.
    for (const QString &key : {ZelkSiteSettings::VipWebsiteKey, ZelkSiteSettings::AccountApiWebsiteKey,
                               ZelkSiteSettings::AccountWebsiteKey})
        ZelkConfigIni::setValue(key, site);

    const QString login = VekLoginLibrary::cachedDllPath();
    QVERIFY2(!login.isEmpty(), "the login stand-in is not beside the test program");
    auto getLogin = reinterpret_cast<VekGetLoginIntfFunc>(QLibrary::resolve(login, VekLoginExports::GetLoginIntf));
    QVERIFY(getLogin);
    getLogin()->login();
    QCOMPARE(getLogin()->loginState(), int(VekLoginIntf::Online));
}

void TestOauthUrl::init()
{
    // Browsers are looked up in three places, and entries outlive the test that wrote them.
    // Clearing all three lets a test state exactly what is installed; browserMapNamesAndPaths()
    // counts on a map of three.
    PlatformRegistry::removeKey(StartMenu);
    PlatformRegistry::removeKey(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\Applications"));
    PlatformRegistry::removeKey(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths"));
    QFile::remove(m_capture);
    // An address found on the clipboard later must come from the call under test, not from an
    // earlier one.
    QApplication::clipboard()->clear();
    // launched() returns as soon as an .args file exists, so one left by the previous test would
    // be taken for a new start.
    for (const QString &f : QDir(m_dir.path()).entryList({QStringLiteral("*.args")}))
        QFile::remove(m_dir.filePath(f));
}

// A program that writes its argument count and arguments, one a line.
QString TestOauthUrl::fakeBrowser(const QString &name, bool executable)
{
    const QString path = m_dir.path() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    // Written under a temporary name and then renamed, so launched() cannot see a half-written
    // file. For a single address the result is the line "1" and then the address. Each %1 becomes
    // the program's path, while %s is left for the shell's printf.
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.args.tmp' && mv '%1.args.tmp' '%1.args'\n")
                .arg(path)
                .toUtf8());
    f.close();
    // Without the owner's execute permission the system refuses to start the script, although the
    // path exists.
    f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

void TestOauthUrl::registerBrowser(const QString &key, const QString &name, const QString &command)
{
    // Mirrors the Windows layout: the display name is the default value of the browser's key, the
    // command the default value of its shell\open\command subkey. An empty value name addresses
    // the default value.
    const QString k = StartMenu + QLatin1Char('\\') + key;
    // With no display name written, the browser goes by the name of its key, as "Google Chrome"
    // does in these tests.
    if (!name.isEmpty())
        PlatformRegistry::setString(k, QString(), name);
    PlatformRegistry::setString(k + QStringLiteral("\\shell\\open\\command"), QString(), command);
}

QStringList TestOauthUrl::launched(const QString &name, int timeoutMs) const
{
    const QString file = m_dir.path() + QLatin1Char('/') + name + QStringLiteral(".args");
    QDeadlineTimer deadline(timeoutMs);
    // The browser runs as a process of its own and may write its file after the call has returned,
    // so the file is polled every 20 ms until the deadline.
    while (!QFile::exists(file) && !deadline.hasExpired())
        QTest::qWait(20);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The closing line break leaves one empty entry at the end: "1\nurl\n" splits into "1", "url"
    // and "". Just that one is dropped, so an empty last argument would still show up.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList TestOauthUrl::shellCaptured() const
{
    QFile f(m_capture);
    if (!f.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestOauthUrl::browserChoice_data()
{
    QTest::addColumn<QStringList>("installed"); // key|name|program|suffix after the quoted path
    QTest::addColumn<QString>("expected");      // the program started, or "desktop"
    // Firefox is registered first here and in the next row, yet the other browser is started: the
    // choice follows a preference among browsers, not the order of registration.
    QTest::newRow("Chrome and Firefox: Chrome")
        << QStringList{"FIREFOX.EXE|Mozilla Firefox|firefox|", "Google Chrome||chrome|"} << "chrome";
    QTest::newRow("Firefox and 360: 360")
        << QStringList{"FIREFOX.EXE|Mozilla Firefox|firefox|", "360Chrome|360极速浏览器|se360|"} << "se360";
    QTest::newRow("only the system's own: desktop")
        << QStringList{"IEXPLORE.EXE|Internet Explorer|iexplore|"} << "desktop";
    // A command with anything behind the quoted path is passed over, and the page goes to the
    // desktop's handler instead of being started without the argument.
    QTest::newRow("arguments after the path: not taken")
        << QStringList{"Google Chrome||chrome| --incognito"} << "desktop";
    QTest::newRow("missing program: not taken") << QStringList{"Google Chrome||missing|"} << "desktop";
    QTest::newRow("nothing installed") << QStringList() << "desktop";
}

void TestOauthUrl::browserChoice()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, expected);
    for (const QString &entry : installed) {
        // Empty parts are kept, so "Google Chrome||chrome|" still gives four entries, with an
        // empty name at index 1 and an empty suffix at index 3.
        const QStringList p = entry.split(QLatin1Char('|'));
        // For "missing" the path is registered but no file is created behind it.
        const QString program = p.at(2) == QLatin1String("missing") ? m_dir.path() + QStringLiteral("/missing")
                                                                     : fakeBrowser(p.at(2));
        registerBrowser(p.at(0), p.at(1), QLatin1Char('"') + program + QLatin1Char('"') + p.at(3));
    }
    const QString url = QStringLiteral("https://example.invalid/page?a=1");
    BoxWatcher boxes;
    TvOauthTorvanUrl::OpenUrlOnBrowser(url);
    QVERIFY(boxes.boxes.isEmpty());
    if (expected == QLatin1String("desktop")) {
        // The two ways exclude each other: here the address must be in the desktop handler's log,
        // and in the other branch that log must stay empty.
        QCOMPARE(shellCaptured(), QStringList{QStringLiteral("open-url\t") + url});
    } else {
        QCOMPARE(launched(expected), (QStringList{"1", url}));
        QVERIFY(shellCaptured().isEmpty());
    }
}

void TestOauthUrl::browserMapNamesAndPaths()
{
    // Windows forms in the store map to the programs here.
    const QString chrome = fakeBrowser(QStringLiteral("chrome"));
    // The store names chrome.exe while the file on disk is called chrome; the lookup is expected
    // to drop the ending and return the existing program.
    registerBrowser(QStringLiteral("Google Chrome"), QString(), QLatin1Char('"') + chrome + QStringLiteral(".exe\""));
    const QString qq = fakeBrowser(QStringLiteral("QQBrowser"));
    // This place gives only the folder, here with backslashes. The program's name comes from the
    // key itself, so QQBrowser.exe and the folder together lead to the file QQBrowser.
    PlatformRegistry::setString(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QQBrowser.exe"),
        QStringLiteral("path"), QString(m_dir.path()).replace(QLatin1Char('/'), QLatin1Char('\\')));
    const QString sogou = fakeBrowser(QStringLiteral("SogouExplorer"));
    // Here the command is a quoted path followed by the "%1" placeholder; only the path may end up
    // in the map.
    PlatformRegistry::setString(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\Applications\\SogouExplorer.exe\\shell\\open\\command"),
        QString(), QLatin1Char('"') + sogou + QStringLiteral(".exe\" \"%1\""));
    const QMap<QString, QString> map = TvEnumBrowsers::GetAllBrowsers();
    // Entries are keyed by the name of their registry key: "Google Chrome" from the start menu
    // list, the .exe name from the other two places.
    QCOMPARE(map.value(QStringLiteral("Google Chrome")), chrome);
    QCOMPARE(map.value(QStringLiteral("QQBrowser.exe")), qq);
    QCOMPARE(map.value(QStringLiteral("SogouExplorer.exe")), sogou);
    QCOMPARE(map.size(), 3);
    QCOMPARE(TvEnumBrowsers::findBrowserPath(QStringLiteral("QQBrowser.exe")), qq);
    QCOMPARE(TvEnumBrowsers::preferredBrowserPath(), chrome);
}

void TestOauthUrl::addressArrivesAsOneArgument()
{
    registerBrowser(QStringLiteral("Google Chrome"), QString(), QLatin1Char('"') + fakeBrowser("chrome") + QLatin1Char('"'));
    // The blanks and the semicolon would split this address if it went through a shell or an
    // unquoted command line. The browser must report a count of 1, with blanks and Chinese
    // characters percent-encoded and "?", "&", "=" and ";" left as they are.
    TvOauthTorvanUrl::OpenUrlOnBrowser(QStringLiteral("http://127.0.0.1/a b/工程?x=1&y=2; rm -rf ~"));
    QCOMPARE(launched(QStringLiteral("chrome")),
             (QStringList{"1", "http://127.0.0.1/a%20b/%E5%B7%A5%E7%A8%8B?x=1&y=2;%20rm%20-rf%20~"}));
}

void TestOauthUrl::onlyWebAddressesOpen_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("local path") << "/usr/bin/xterm";
    QTest::newRow("javascript") << "javascript:alert(1)";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x";
    // The scheme is allowed, but there is no host to go to. The empty address below is refused
    // with the same message.
    QTest::newRow("no host") << "http://";
    QTest::newRow("empty") << "";
}

void TestOauthUrl::onlyWebAddressesOpen()
{
    QFETCH(QString, url);
    // A browser that can be started is registered, so the refusal is due to the address and not to
    // the lack of a program.
    registerBrowser(QStringLiteral("Google Chrome"), QString(), QLatin1Char('"') + fakeBrowser("chrome") + QLatin1Char('"'));
    BoxWatcher boxes;
    TvOauthTorvanUrl::OpenUrlOnBrowser(url);
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes.first().join(QLatin1Char('|')).contains(QStringLiteral("网址非法或文件名关联不完整！27。")),
             qPrintable(boxes.boxes.first().join(QLatin1Char('|'))));
    // The address is put on the clipboard exactly as it was passed in, even though it was refused.
    QCOMPARE(QApplication::clipboard()->text(), url);
    // That nothing starts can only be shown by waiting; 300 ms for each row keeps this short
    // compared with the default of five seconds.
    QVERIFY(launched(QStringLiteral("chrome"), 300).isEmpty());
    QVERIFY(shellCaptured().isEmpty());
}

void TestOauthUrl::failingStartShowsTheBox()
{
    // A browser that cannot be started: the code-2 text, the address on the clipboard.
    registerBrowser(QStringLiteral("Google Chrome"), QString(),
                    QLatin1Char('"') + fakeBrowser(QStringLiteral("chrome"), false) + QLatin1Char('"'));
    const QString url = QStringLiteral("https://127.0.0.1/doc?id=7");
    ZelkMessageCapture log;
    BoxWatcher boxes;
    TvOauthTorvanUrl::OpenUrlOnBrowser(url);
    QCOMPARE(boxes.boxes.size(), 1);
    // contains() on the list asks for a label with exactly this text, whereas
    // onlyWebAddressesOpen() joins the labels and looks for a part.
    QVERIFY(boxes.boxes.first().contains(QStringLiteral("打开浏览器error")));
    QVERIFY(boxes.boxes.first().contains(
        QStringLiteral("未找到对应程序！2。\n网址已放入剪贴板，请直接打开浏览器在地址栏中粘贴网址以进行页面访问！")));
    QCOMPARE(QApplication::clipboard()->text(), url);
    // One log line with the code and the browser, not the address.
    const QStringList lines = log.texts(QStringLiteral("OpenUrlOnBrowser"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(QStringLiteral("result 2")));
    // "doc?id" is a piece of the address tested, so finding it would mean that the address had
    // been logged.
    QVERIFY(!lines.first().contains(QStringLiteral("doc?id")));
}

void TestOauthUrl::membershipPage_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected"); // the page, or the box text
    const QString vip = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
    // The customer id "C 1&x=2" has to arrive as one value. Unencoded, its "&" would start a
    // separate parameter x; encoded it reads C%201%26x%3D2.
    QTest::newRow("configured site") << QString() << DemoToken
                                     << vip + "/login/jumpToHomeWithId?accessToken=demo-token-zhangwei&customerId=C%201%26x%3D2";
    // "+" becomes %2B because servers commonly read a bare "+" in a query as a blank; "&" becomes
    // %26, "=" %3D and the blank %20. The address needs no server behind it, since it is only
    // written to the log.
    QTest::newRow("given site, token encoded") << "http://10.9.8.7:81" << "a+b&c=d 中"
                                               << "http://10.9.8.7:81/login/jumpToHomeWithId?accessToken=a%2Bb%26c%3Dd%20%E4%B8%AD&customerId=C%201%26x%3D2";
    // Without a token no page is opened: the box asks the user to sign in, whether or not a site
    // is given.
    QTest::newRow("signed out") << QString() << QString() << "box:您当前处于离线状态，请登录！";
    QTest::newRow("signed out, given site") << "http://10.9.8.7:81" << QString() << "box:您当前处于离线状态，请登录！";
}

void TestOauthUrl::membershipPage()
{
    QFETCH(QString, site);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    BoxWatcher boxes;
    const QString customer = QStringLiteral("C 1&x=2");
    // An empty site selects the call that takes the address from the configuration; otherwise the
    // given site is passed on.
    if (site.isEmpty())
        TvOauthTorvanUrl::OpenVipUrlOnBrowser(token, customer);
    else
        TvOauthTorvanUrl::OpenUrlWithCompantyOnBrowser(site, token, customer);
    // The prefix "box:" marks a row that expects a message, and mid(4) cuts off its four
    // characters.
    if (expected.startsWith(QLatin1String("box:"))) {
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes.first().contains(expected.mid(4)));
        QVERIFY(shellCaptured().isEmpty());
    } else {
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(shellCaptured(), QStringList{QStringLiteral("open-url\t") + expected});
    }
}

void TestOauthUrl::signedInPage_data()
{
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<QString>("token"); // the login token expected in the page; empty: the bare target
    // A token made by the service cannot be known beforehand, so "issued" is a marker that
    // signedInPage() turns into a check of the form.
    QTest::newRow("issued by the service") << QString() << "issued";
    const QString t64(64, QLatin1Char('k'));
    QTest::newRow("64 characters") << QStringLiteral(R"({"body":"%1"})").arg(t64) << t64;
    // One character more than the longest token accepted. This answer, like the three after it,
    // leads to the target page without a sign-in instead of an error.
    QTest::newRow("65 characters") << QStringLiteral(R"({"body":"%1"})").arg(QString(65, QLatin1Char('k')))
                                   << QString();
    QTest::newRow("blank inside") << R"({"body":"ab cd"})" << QString();
    QTest::newRow("empty answer") << R"({"empty":true})" << QString();
    QTest::newRow("service error") << R"({"status":500})" << QString();
}

void TestOauthUrl::signedInPage()
{
    QFETCH(QString, faultText);
    QFETCH(QString, token);
    // The server is shared, so a fault set by the previous row would otherwise still apply, also
    // to the first row's request for a real token.
    m_server.control(QJsonObject{{"cmd", "clear"}});
    if (!faultText.isEmpty()) {
        // The row holds only what the fault does; the command name and the path are added here.
        // {"status":500} thus becomes a fault on /account/login_token that answers with status
        // 500.
        QJsonObject command = QJsonDocument::fromJson(faultText.toUtf8()).object();
        command.insert("cmd", "fault");
        command.insert("path", "/account/login_token");
        // Had the server refused the command, the row would run against the normal service and
        // test something else.
        QVERIFY(m_server.control(command).value("ok").toBool());
    }
    // The target has a query of its own and Chinese text in it, so a missing encoding step would
    // change the address.
    const QString target = QStringLiteral("http://127.0.0.1:%1/vux.html?from=客户端&x=1").arg(m_server.port());
    ZelkMessageCapture log;
    BoxWatcher boxes;
    TvOauthTorvanUrl::OpenTorvanUrlOnBrowser(DemoToken, target);
    QVERIFY(boxes.boxes.isEmpty());
    const QStringList captured = shellCaptured();
    QCOMPARE(captured.size(), 1);
    const QString opened = captured.first().mid(QStringLiteral("open-url\t").size());
    const QString site = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
    if (token.isEmpty()) {
        // Without a usable login token the user still gets the page, just not signed in, and no
        // box comes up.
        QCOMPARE(opened, QUrl(target).toString(QUrl::FullyEncoded));
    } else {
        const QString prefix = site + QStringLiteral("/tokenLogin?token=");
        QVERIFY2(opened.startsWith(prefix), qPrintable(opened));
        // The target is encoded as a whole, including its "&". Otherwise "x=1" would become a
        // parameter of the sign-in page and be lost from the target.
        const QString suffix = QStringLiteral("&target_url=") + QString::fromLatin1(QUrl::toPercentEncoding(target));
        QVERIFY2(opened.endsWith(suffix), qPrintable(opened));
        // What lies between the known prefix and the known suffix is the login token. Both ends
        // have been checked above, so the length comes out right.
        const QString loginToken = opened.mid(prefix.size(), opened.size() - prefix.size() - suffix.size());
        if (token == QLatin1String("issued")) {
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(loginToken).hasMatch());
            // The page signs in once and leads to the target.
            QNetworkAccessManager manager;
            // The reply is declared after the manager and so deleted before it. The status check
            // needs the redirect itself, so the manager must not follow it.
            QScopedPointer<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(opened))));
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), ZelkTestHangMs);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
            // Compared as QUrl and not as text, so that a different but equivalent encoding of the
            // Chinese characters does not count as a difference.
            QCOMPARE(QUrl(QString::fromUtf8(reply->rawHeader("Location"))), QUrl(target));
        } else {
            QCOMPARE(loginToken, token);
        }
        // The login token is a credential as well and must stay out of the log. The capture began
        // before the call, so it covers the request and the opening of the page.
        for (const auto &m : log.messages())
            QVERIFY2(!m.text.contains(loginToken), qPrintable(m.text));
    }
    // The access token never reaches the program log.
    for (const auto &m : log.messages())
        QVERIFY2(!m.text.contains(DemoToken), qPrintable(m.text));
}

void TestOauthUrl::signedInPageWithoutToken()
{
    BoxWatcher boxes;
    // With an empty access token the call stops at the message: the target is not even opened
    // without a sign-in, unlike when the service fails to give a login token.
    TvOauthTorvanUrl::OpenTorvanUrlOnBrowser(QString(), QStringLiteral("http://127.0.0.1/x"));
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(boxes.boxes.first().contains(QStringLiteral("用户处于离线状态，请登录！")));
    QVERIFY(shellCaptured().isEmpty());
}

ZELK_TEST_GUI_MAIN(TestOauthUrl)
#include "tst_oauthurl.moc"
