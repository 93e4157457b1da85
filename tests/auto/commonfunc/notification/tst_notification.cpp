// The notification window and its store: paging, the count-down, the
// close rule, what a link opens (and when it carries the token), text that
// stays text, the per-user SQLite file, and hand-over from other threads.

#include "NotificationFuzz.h"
#include "ZelkFuzzReplay.h"
#include "CommonFunc/ZelkNotification.h"
#include "CommonFunc/ZelkNotificationDlg.h"
#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Base/ZelkConstants.h"
#include "ZelkTestEnvironment.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// The value that linkOpens_data() expects behind "accessToken=". It has to equal the token of the
// account that initTestCase() signs in, otherwise the rows that carry a token fail.
const QString DemoToken = QStringLiteral("demo-token-zhangwei");

// Builds a notification from the few members a test cares about. Whatever is left out stays an
// empty string, and login defaults to false, so a plain call such as note("w1", "通知") describes a
// text notification without a link.
ZelkNotification note(const QString &id, const QString &title, const QString &content = QString(),
                      const QString &type = QString(), const QString &summary = QString(), bool login = false)
{
    ZelkNotification n;
    n.id = id;
    n.title = title;
    n.content = content;
    n.type = type;
    n.summary = summary;
    n.isNeedLogin = login;
    n.source = QStringLiteral("测试");
    return n;
}

} // namespace

// Qt Test runs the private slots in the order of declaration: initTestCase() once, init() before
// each test and each data row, and a slot ending in _data to supply the rows of its namesake. The
// window is a single instance shared by the whole process, so tests stay independent only because
// init() discards it.
class TestNotification : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void windowWithoutParentAtTheCorner();
    void pagingThroughThree();
    void closeRemovesSeenOnly();
    void countDownHides();
    void linkOpens_data();
    void linkOpens();
    void markupShowsAsText();
    void pushJson_data();
    void pushJson();
    void fromOtherThreads();
    void storePerEmployee();
    void duplicateIdIsStillShown();
    void fuzzFixtures_data();
    void fuzzFixtures();

private:
    // On the application's thread this creates the window on demand; storePerEmployee() relies on
    // that when it sets a property straight after init(). On another thread the result can be
    // null, as fromOtherThreads() shows.
    ZelkNotificationDlg *dlg() const { return ZelkNotificationDlg::instance(); }
    // Looked up by object name at each call, not kept in a member, because init() destroys the
    // window and a stored label pointer would dangle in the next test.
    QLabel *content() const { return dlg()->findChild<QLabel *>(QStringLiteral("notificationContent")); }
    QString page() const;
    QStringList captured() const;
    int rows(const QString &employeeId, const QString &where = QString()) const;

    QTemporaryDir m_dir;
    // The log that opened addresses are written to, one line each in the form "open-url", a tab
    // and the address. It lies in m_dir, so it goes away with the temporary directory.
    QString m_capture;
};

void TestNotification::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_capture = m_dir.path() + QStringLiteral("/shell.log");
    // Set before the first link is activated, because captured() reads opened addresses back from
    // exactly this path.
    qputenv("ZELK_SHELL_CAPTURE", QFile::encodeName(m_capture));
    // The two sites differ on purpose: this one is plain http on port 8080, the account site is
    // https on its default port. The rows in linkOpens_data() depend on that difference, since
    // just the https site may receive the token.
    ZelkConfigIni::setValue(ZelkSiteSettings::VipWebsiteKey, QStringLiteral("http://vip.zelk.test:8080"));
    ZelkConfigIni::setValue(ZelkSiteSettings::AccountWebsiteKey, QStringLiteral("https://account.zelk.test"));

    const QString login = VekLoginLibrary::cachedDllPath();
    QVERIFY2(!login.isEmpty(), "the login stand-in is not beside the test program");
    // resolve() loads the library and returns null if either the library or the symbol is missing,
    // so the pointer is checked before it is called.
    auto getLogin = reinterpret_cast<VekGetLoginIntfFunc>(QLibrary::resolve(login, VekLoginExports::GetLoginIntf));
    QVERIFY(getLogin);
    // Without a signed-in account there is no token to append, and the rows that expect one could
    // not pass.
    getLogin()->login();
    QCOMPARE(getLogin()->loginState(), int(VekLoginIntf::Online));
}

void TestNotification::init()
{
    // A fresh window starts with no notifications. Page counts such as "1/3" are exact, so one
    // left over from the test before would break them.
    ZelkNotificationDlg::disinstance();
    // No event loop runs between two tests, and deferred deletions wait for one. Sending them here
    // makes sure that objects handed to deleteLater() are gone before the next window is made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QFile::remove(m_capture);
}

// Gives the page label's text, such as "1/3", or "hidden" when the paging bar is absent or
// switched off, which is the state with a single notification.
QString TestNotification::page() const
{
    auto *bar = dlg()->findChild<QWidget *>(QStringLiteral("notificationPaging"));
    // isHidden() looks at the bar's own state. isVisible() would also be false whenever the window
    // itself is closed, and would so mix up two different cases.
    if (!bar || bar->isHidden())
        return QStringLiteral("hidden");
    return dlg()->findChild<QLabel *>(QStringLiteral("notificationPage"))->text();
}

QStringList TestNotification::captured() const
{
    QFile f(m_capture);
    // A missing log means that nothing was opened since init() removed it, so it counts as an
    // empty list and not as an error.
    if (!f.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int TestNotification::rows(const QString &employeeId, const QString &where) const
{
    // The employee id is the folder name below the application's data folder. appDataDir() has to
    // end in a separator, since none is added here.
    const QString file = appDataDir() + employeeId + QStringLiteral("/Notification.db");
    // Checked first because opening a SQLite database creates a missing file. Without this, asking
    // for an employee who has no store would make one and report something else than -1.
    if (!QFile::exists(file))
        return -1;
    int count = -1;
    {
        // A named connection of its own keeps this reader apart from the connection the window
        // writes through. The enclosing braces end the life of db and q before removeDatabase(),
        // which otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (where == QLatin1String("pragma")) {
                // -2 when the file is in write-ahead-log mode.
                if (q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next())
                    count = q.value(0).toString() == QLatin1String("wal") ? -2 : -3;
            } else if (q.exec(QStringLiteral("select count(*) from Notification ") + where) && q.next()) {
                count = q.value(0).toInt();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return count;
}

void TestNotification::windowWithoutParentAtTheCorner()
{
    // Zero seconds switches the count-down off, so the window cannot hide itself while its place
    // is being checked.
    ZelkNotificationDlg::ShowNotification(note("w1", "通知"), 0);
    QVERIFY(dlg()->isVisible());
    QCOMPARE(dlg()->parent(), nullptr);
    QVERIFY(dlg()->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(dlg()->size(), QSize(383, 190));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Retried, because the window need not be at its final place right after the call.
    // QRect::right() is left + width - 1, so an available area of 1920 x 1080 at the origin gives
    // 1919 - 383 = 1536 and 1079 - 190 = 889.
    QTRY_COMPARE_WITH_TIMEOUT(dlg()->pos(), QPoint(area.right() - 383, area.bottom() - 190), ZelkTestHangMs);
    QCOMPARE(page(), QStringLiteral("hidden"));
}

void TestNotification::pagingThroughThree()
{
    for (int i = 1; i <= 3; ++i)
        ZelkNotificationDlg::ShowNotification(note(QStringLiteral("p%1").arg(i), QStringLiteral("标题%1").arg(i),
                                                   QStringLiteral("内容%1").arg(i)),
                                              0);
    // The newest notification goes to the front: after three calls page 1 shows number 3, page 2
    // number 2 and page 3 number 1.
    QCOMPARE(page(), QStringLiteral("1/3"));
    QCOMPARE(content()->text(), QStringLiteral("内容3"));
    auto *left = dlg()->findChild<QPushButton *>(QStringLiteral("notificationLeft"));
    auto *right = dlg()->findChild<QPushButton *>(QStringLiteral("notificationRight"));
    // Going left from the first page wraps round to the last, the oldest notification. The next
    // click to the right wraps back from 3/3 to 1/3.
    QTest::mouseClick(left, Qt::LeftButton);
    QCOMPARE(page(), QStringLiteral("3/3"));
    QCOMPARE(content()->text(), QStringLiteral("内容1"));
    QTest::mouseClick(right, Qt::LeftButton);
    QCOMPARE(page(), QStringLiteral("1/3"));
    QTest::mouseClick(right, Qt::LeftButton);
    QCOMPARE(page(), QStringLiteral("2/3"));
    QCOMPARE(content()->text(), QStringLiteral("内容2"));
}

void TestNotification::closeRemovesSeenOnly()
{
    for (int i = 1; i <= 3; ++i)
        ZelkNotificationDlg::ShowNotification(note(QStringLiteral("c%1").arg(i), QStringLiteral("t%1").arg(i),
                                                   QStringLiteral("c%1").arg(i)),
                                              0);
    // Seen: c3 (paged away from) and c1 (current when closed); c2 never shown.
    QTest::mouseClick(dlg()->findChild<QPushButton *>(QStringLiteral("notificationLeft")), Qt::LeftButton);
    // One step left from page 1/3 wraps to the oldest, so c2 in the middle is passed over without
    // being shown.
    QCOMPARE(content()->text(), QStringLiteral("c1"));
    QTest::mouseClick(dlg()->findChild<QPushButton *>(QStringLiteral("m_pBtnClose")), Qt::LeftButton);
    // Closing hides the window but keeps the instance with its unseen notifications, which the
    // next call builds on.
    QVERIFY(!dlg()->isVisible());
    ZelkNotificationDlg::ShowNotification(note("c4", "t4", "c4"), 0);
    // The new c4 joins the one survivor, c2. Had c1 or c3 been kept, the count would be 3 or 4.
    QCOMPARE(page(), QStringLiteral("1/2"));
    QTest::mouseClick(dlg()->findChild<QPushButton *>(QStringLiteral("notificationRight")), Qt::LeftButton);
    QCOMPARE(content()->text(), QStringLiteral("c2"));
}

void TestNotification::countDownHides()
{
    ZelkNotificationDlg::ShowNotification(note("t1", "倒计时"), 5);
    // The count-down timer is recognised among the window's timers by its interval of one second.
    // Changing that interval in the window makes this search fail at the QVERIFY below.
    int timerId = 0;
    for (const auto &t : QAbstractEventDispatcher::instance()->registeredTimers(dlg())) {
        if (t.interval == 1000)
            timerId = t.timerId;
    }
    QVERIFY(timerId);
    // Delivers timer events by hand, so that the test does not wait for real seconds. No event
    // loop runs in between, which keeps real ticks from being added to the counted ones.
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            QTimerEvent e(timerId);
            QCoreApplication::sendEvent(dlg(), &e);
        }
    };
    // With a count of 5 the fifth tick still leaves the window up; it is the sixth that hides it.
    tick(5);
    QVERIFY(dlg()->isVisible());
    // Another notification starts the count again.
    ZelkNotificationDlg::ShowNotification(note("t2", "倒计时"), 5);
    // These make ten ticks since the first notification. The window is still there only because
    // the second one set the count back to 5, and one more tick then hides it. The timer id found
    // above has to stay the same across that restart.
    tick(5);
    QVERIFY(dlg()->isVisible());
    tick(1);
    QVERIFY(!dlg()->isVisible());
    // Zero seconds: until the user closes it.
    ZelkNotificationDlg::ShowNotification(note("t3", "常驻"), 0);
    tick(1000);
    QVERIFY(dlg()->isVisible());
}

void TestNotification::linkOpens_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("needLogin");
    QTest::addColumn<QString>("opened"); // empty: nothing
    // The parameter as it is appended: after "?" when the address has no query, after "&" when it
    // has one. The first two rows cover both.
    const QString token = QStringLiteral("accessToken=") + DemoToken;
    QTest::newRow("configured https site, login") << "https://account.zelk.test/news" << true
                                                  << "https://account.zelk.test/news?" + token;
    QTest::newRow("with a query: &") << "https://account.zelk.test/a?b=1" << true
                                     << "https://account.zelk.test/a?b=1&" + token;
    // 443 is what https uses when no port is written, so this is the same host and port as the
    // configured site. The address still opens as written, with ":443" kept.
    QTest::newRow("explicit default port") << "https://account.zelk.test:443/a" << true
                                           << "https://account.zelk.test:443/a?" + token;
    // The token travels only encrypted, to the configured host and port.
    QTest::newRow("plain http to that host: no token") << "http://account.zelk.test/a" << true
                                                       << "http://account.zelk.test/a";
    QTest::newRow("another port: no token") << "https://account.zelk.test:8443/a" << true
                                            << "https://account.zelk.test:8443/a";
    QTest::newRow("http site configured: no token") << "http://vip.zelk.test:8080/news" << true
                                                    << "http://vip.zelk.test:8080/news";
    QTest::newRow("other site: no token") << "https://elsewhere.example/x" << true << "https://elsewhere.example/x";
    // The address begins with the text of the configured host but continues into another domain. A
    // comparison by prefix would take the two for the same host.
    QTest::newRow("look-alike host: no token") << "http://vip.zelk.test.evil.example/x" << true
                                               << "http://vip.zelk.test.evil.example/x";
    // The same address as in the first row with the flag off, which shows that the token depends
    // on isNeedLogin and not on the site alone.
    QTest::newRow("no login asked") << "https://account.zelk.test/news" << false << "https://account.zelk.test/news";
    QTest::newRow("file: not opened") << "file:///etc/passwd" << true << QString();
    QTest::newRow("javascript: not opened") << "javascript:alert(1)" << false << QString();
}

void TestNotification::linkOpens()
{
    QFETCH(QString, link);
    QFETCH(bool, needLogin);
    QFETCH(QString, opened);
    // For the type "Link" the content is the address and the summary is the text the user sees and
    // clicks.
    ZelkNotificationDlg::ShowNotification(note("l1", "链接", link, "Link", "打开", needLogin), 0);
    QVERIFY(content()->text().contains(QStringLiteral("<a href=")));
    // If the label opened links itself, it would bypass the window's own checks and would not emit
    // linkActivated(), so neither the scheme nor the token would be decided there.
    QVERIFY(!content()->openExternalLinks());
    // Stands for a click on the link. The log is read directly afterwards, so the address has to
    // be opened within this call and not from a later event.
    emit content()->linkActivated(link);
    if (opened.isEmpty())
        QVERIFY(captured().isEmpty());
    else
        QCOMPARE(captured(), QStringList{QStringLiteral("open-url\t") + opened});
}

void TestNotification::markupShowsAsText()
{
    const QString markup = QStringLiteral("<b>粗体</b><img src=\"file:///etc/x.png\"><a href=\"file:///\">x</a>");
    ZelkNotificationDlg::ShowNotification(note("m1", "标记", markup), 0);
    // As plain text the label shows the tags literally; left to detect the format on its own,
    // QLabel could render them and try to load the image.
    QCOMPARE(content()->textFormat(), Qt::PlainText);
    QCOMPARE(content()->text(), markup);
    // A link notification: address and text are escaped.
    ZelkNotificationDlg::ShowNotification(
        note("m2", "链接", "http://vip.zelk.test/\"><img src=x>", "Link", "<script>x</script>"), 0);
    QCOMPARE(content()->textFormat(), Qt::RichText);
    // Without escaping, the quote in the address would end the href attribute and the <img> after
    // it would become a real tag. So " turns into &quot;, < into &lt; and > into &gt;, in the
    // address as well as in the visible text.
    QCOMPARE(content()->text(),
             QStringLiteral("<html> <body><a href=\"http://vip.zelk.test/&quot;&gt;&lt;img src=x&gt;\">"
                            "&lt;script&gt;x&lt;/script&gt;</a> </body></html>"));
    // Paged back to, a notification looks as it did first.
    QTest::mouseClick(dlg()->findChild<QPushButton *>(QStringLiteral("notificationLeft")), Qt::LeftButton);
    QCOMPARE(content()->text(), markup);
    QTest::mouseClick(dlg()->findChild<QPushButton *>(QStringLiteral("notificationLeft")), Qt::LeftButton);
    QVERIFY(content()->text().startsWith(QStringLiteral("<html> <body><a href=")));
}

void TestNotification::pushJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("title"); // empty: ignored
    QTest::newRow("full") << R"({"id":"j1","type":"Link","title":"推送","content":"http://vip.zelk.test/","summary":"看看","source":"s","isNeedLogin":true})"
                          << "推送";
    QTest::newRow("members missing") << R"({"title":"只有标题"})" << "只有标题";
    // Cut off in the middle, so the parser fails. The next row is valid JSON but an array, which
    // is ignored too, even though the object inside it has a title.
    QTest::newRow("not JSON") << "{\"title\":" << QString();
    QTest::newRow("array") << R"([{"title":"x"}])" << QString();
}

void TestNotification::pushJson()
{
    QFETCH(QString, json);
    QFETCH(QString, title);
    // Something has to be on show already: an ignored push is recognised by paging staying hidden
    // and the text staying the same.
    ZelkNotificationDlg::ShowNotification(note("first", "先前", "先前"), 0);
    // A push arrives as JSON text through this signal. It is emitted on the window's own thread
    // and the result is checked without running the event loop, so it must be handled directly.
    emit dlg()->sigNewNotification(json);
    if (title.isEmpty()) {
        QCOMPARE(page(), QStringLiteral("hidden"));
        QCOMPARE(content()->text(), QStringLiteral("先前"));
    } else {
        QCOMPARE(page(), QStringLiteral("1/2"));
        QVERIFY(dlg()->findChildren<QLabel *>().size() > 0);
        // The title label is found by its text among the window's labels, so this holds whatever
        // its object name is.
        bool titleShown = false;
        for (QLabel *l : dlg()->findChildren<QLabel *>())
            titleShown = titleShown || l->text() == title;
        QVERIFY(titleShown);
    }
}

void TestNotification::fromOtherThreads()
{
    // The window does not exist yet; another thread never waits for the
    // application's thread, which here is blocked in join().
    std::atomic<bool> returned{false};
    // A value that is neither null nor a real window, never dereferenced. It proves that the null
    // found later came from instance() and was not there from the start.
    ZelkNotificationDlg *first = reinterpret_cast<ZelkNotificationDlg *>(1);
    std::thread t([&] {
        first = ZelkNotificationDlg::instance();
        returned = true;
    });
    t.join();
    QVERIFY(returned);
    QCOMPARE(first, nullptr);
    // Made later on the application's thread.
    QCoreApplication::processEvents();
    ZelkNotificationDlg *made = dlg();
    QCOMPARE(made->thread(), qApp->thread());

    ZelkNotificationDlg *fromThread = nullptr;
    // The thread uses both ways in: the static call, and the signal that takes a notification
    // instead of JSON. By now the window exists, so instance() returns it here too.
    std::thread u([&] {
        ZelkNotificationDlg::ShowNotification(note("o1", "线程", "来自线程"), 0);
        fromThread = ZelkNotificationDlg::instance();
        if (fromThread)
            emit fromThread->sigNewNotification(note("o2", "信号", "来自信号"));
    });
    u.join();
    QCOMPARE(fromThread, made);
    // Both notifications reach the window only when this thread handles events, which the retrying
    // comparison does while it waits. The second one in front shows that their order was kept.
    QTRY_COMPARE_WITH_TIMEOUT(page(), QStringLiteral("1/2"), ZelkTestHangMs);
    QCOMPARE(content()->text(), QStringLiteral("来自信号"));
}

void TestNotification::storePerEmployee()
{
    dlg()->setProperty("EmployeeId", QStringLiteral("E1"));
    ZelkNotificationDlg::ShowNotification(note("s1", "一"), 0);
    // Changed while the window is open: the id in force when a notification arrives decides which
    // store it goes to. s1 therefore lands in E1, s2 and s3 in E_2-b.
    dlg()->setProperty("EmployeeId", QStringLiteral("E_2-b"));
    ZelkNotificationDlg::ShowNotification(note("s2", "二"), 0);
    ZelkNotificationDlg::ShowNotification(note("s3", "三"), 0);
    QCOMPARE(rows(QStringLiteral("E1")), 1);
    QCOMPARE(rows(QStringLiteral("E_2-b")), 2);
    QCOMPARE(rows(QStringLiteral("E_2-b"), QStringLiteral("where id = 's3' and title = '三'")), 1);
    // An id that is no plain folder name stores nothing, anywhere; the
    // window still shows it.
    dlg()->setProperty("EmployeeId", QStringLiteral("../E1"));
    ZelkNotificationDlg::ShowNotification(note("s4", "四"), 0);
    // The counts are absolute, so this also shows that s4 did not end up in the first employee's
    // store.
    QCOMPARE(rows(QStringLiteral("E1")), 1);
    QVERIFY(!QFile::exists(appDataDir() + QStringLiteral("../E1")));
    // The window does not separate employees: s1 to s4 are still paged together after two changes
    // of id.
    QCOMPARE(page(), QStringLiteral("1/4"));
}

void TestNotification::duplicateIdIsStillShown()
{
    dlg()->setProperty("EmployeeId", QStringLiteral("dup"));
    ZelkNotification n = note("same", "重复", "第一次");
    n.isNeedLogin = true;
    ZelkNotificationDlg::ShowNotification(n, 0);
    // Only the content changes, so window and store can be told apart: the window shows the second
    // text, the store keeps the first.
    n.content = QStringLiteral("第二次");
    ZelkNotificationDlg::ShowNotification(n, 0);
    QCOMPARE(page(), QStringLiteral("1/2"));
    QCOMPARE(content()->text(), QStringLiteral("第二次"));
    // The id is unique in the store. The second notification adds no row and does not overwrite
    // the first, which the next line checks by its content and its flag, stored as 1.
    QCOMPARE(rows(QStringLiteral("dup")), 1);
    QCOMPARE(rows(QStringLiteral("dup"), QStringLiteral("where content = '第一次' and isNeedLogin = 1")), 1);
    // Written ahead of the file, so a crash loses no committed row.
    QCOMPARE(rows(QStringLiteral("dup"), QStringLiteral("pragma")), -2);
}

void TestNotification::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    ZelkFuzzReplay::addRows(QStringLiteral("notification"));
}

void TestNotification::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    const QByteArray input = ZelkFuzzReplay::read(path);
    // For inputs that are not seeds the result is ignored: they pass if the call returns without
    // crashing.
    const int read = NotificationFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
    // Every seed is a JSON object as a push carries it.
    if (seed)
        QCOMPARE(read, 1);
}

// Supplies main() for the test class. The .moc file has to be included below because a class with
// Q_OBJECT is defined in this source file and not in a header.
ZELK_TEST_GUI_MAIN(TestNotification)
#include "tst_notification.moc"
