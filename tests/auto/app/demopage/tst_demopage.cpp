/*
 * Loads a page library at run time, creates its widget through the exported createFrame function
 * and checks that it behaves as a VekMsgFrame. Tests that depend on environment variables set them
 * before calling createPage, then drive the page through onMsg and onParam or by painting it.
 * Results come back through signals, a log file, properties of the application and of the page,
 * and grabbed pixels.
 */
#include "Platform/PlatformCodec.h"
#include "CommonFunc/VekMsgFrame.h"
#include "ZelkTestEnvironment.h"

#include <QApplication>
#include <QLibrary>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using CreateFrameFn = QWidget *(*)(QObject *);

class TestDemoPage : public QObject
{
    Q_OBJECT

private slots:
    void pageIsAMsgFrameAcrossLibraries();
    void commands();
    void quitAnswer_data();
    void quitAnswer();
    void drawsItsColourAndName();

private:
    std::unique_ptr<VekMsgFrame> createPage(int id);
};

// Returns null when the symbol cannot be resolved or the widget is not a VekMsgFrame, so callers
// check the pointer before using it. In the second case the widget is deleted here, because the
// caller never gets to see it.
std::unique_ptr<VekMsgFrame> TestDemoPage::createPage(int id)
{
    auto create = reinterpret_cast<CreateFrameFn>(
        QLibrary::resolve(qEnvironmentVariable("ZELK_DEMO_PAGE_LIBRARY"), "createFrame"));
    if (!create)
        return nullptr;
    QWidget *widget = create(nullptr);
    auto *page = qobject_cast<VekMsgFrame *>(widget);
    if (!page) {
        delete widget;
        return nullptr;
    }
    page->setChannelId(id);
    return std::unique_ptr<VekMsgFrame>(page);
}

void TestDemoPage::pageIsAMsgFrameAcrossLibraries()
{
    std::unique_ptr<VekMsgFrame> page = createPage(2);
    QVERIFY(page); // qobject_cast across the library boundary
    // Compares addresses, not class names: it holds only if the page derives directly from
    // VekMsgFrame and the library shares one copy of that class with the test.
    QCOMPARE(page->metaObject()->superClass(), &VekMsgFrame::staticMetaObject);
}

void TestDemoPage::commands()
{
    ZelkTestEnvironment env;
    const QString log = env.path(QStringLiteral("demo.log"));
    env.setEnv("ZELK_DEMO_PAGE_LOG", QFile::encodeName(log));
    std::unique_ptr<VekMsgFrame> page = createPage(7);
    QVERIFY(page);
    // A spy records only what is emitted after its construction, so the four stand before the
    // first onMsg.
    QSignalSpy tip(page.get(), &VekMsgFrame::sigChangeChannelTipNum);
    QSignalSpy login(page.get(), &VekMsgFrame::sigLogin);
    QSignalSpy post(page.get(), &VekMsgFrame::postMsg);
    QSignalSpy send(page.get(), &VekMsgFrame::sendMsg);

    page->onMsg(QStringLiteral("demo:tip=5"));
    page->onMsg(QStringLiteral("demo:login"));
    page->onMsg(QStringLiteral("demo:post=_Channel=任务;hello"));
    page->onMsg(QStringLiteral("demo:send=relog-x"));
    page->onParam(QStringLiteral("skin=/a/b.png"));

    QCOMPARE(tip.count(), 1);
    // 7 is the channel id given to createPage, 5 the number after "tip=".
    QCOMPARE(tip.first(), (QList<QVariant>{7, 5}));
    QCOMPARE(login.count(), 1);
    // The text after "demo:post=" must arrive whole, although it holds another "=" and a ";".
    QCOMPARE(post.first().first().toString(), QStringLiteral("_Channel=任务;hello"));
    QCOMPARE(send.first().first().toString(), QStringLiteral("relog-x"));

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()),
             QStringLiteral("onMsg 7 demo:tip=5\nonMsg 7 demo:login\nonMsg 7 demo:post=_Channel=任务;hello\n"
                            "onMsg 7 demo:send=relog-x\nonParam 7 skin=/a/b.png\n"));
}

void TestDemoPage::quitAnswer_data()
{
    QTest::addColumn<QByteArray>("canQuit"); // "-" leaves it unset
    QTest::addColumn<bool>("answer");
    QTest::newRow("default") << QByteArray("-") << true;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("0") << QByteArray("0") << false;
}

void TestDemoPage::quitAnswer()
{
    QFETCH(QByteArray, canQuit);
    QFETCH(bool, answer);
    ZelkTestEnvironment env;
    if (canQuit != "-")
        env.setEnv("ZELK_DEMO_PAGE_CANQUIT", canQuit);
    else
        qunsetenv("ZELK_DEMO_PAGE_CANQUIT");
    env.setEnv("ZELK_DEMO_PAGE_QUIT_MESSAGE", "上传未完成");
    std::unique_ptr<VekMsgFrame> page = createPage(2);
    QVERIFY(page);
    // Starts from the opposite of the expected answer, so a page that leaves the property alone
    // fails: the row "0" starts at true and must end at false.
    qApp->setProperty("isCanQuit", !answer);
    qApp->setProperty("isCanQuitMessage", QString());
    page->onMsg(QStringLiteral("isCanQuit"));
    QCOMPARE(qApp->property("isCanQuit").toBool(), answer);
    QCOMPARE(qApp->property("isCanQuitMessage").toString(), answer ? QString() : QStringLiteral("上传未完成"));
}

void TestDemoPage::drawsItsColourAndName()
{
    ZelkTestEnvironment env;
    env.writeFile(QStringLiteral("Bin/channel.ini"), PlatformCodec::toGbk(QStringLiteral("[a]\nid=3\nname=工具\n")));
    env.setEnv("ZELK_APP_DIR", QFile::encodeName(env.path(QStringLiteral("Bin"))));
    std::unique_ptr<VekMsgFrame> page = createPage(3);
    QVERIFY(page);
    page->resize(400, 300);
    const QImage image = page->grab().toImage();
    const QColor colour = page->property("demoColor").value<QColor>();
    QVERIFY(colour.isValid());
    // Near the lower left corner of the 400x300 page, where plain background is expected.
    QCOMPARE(image.pixelColor(5, 295).rgb(), colour.rgb());
    std::unique_ptr<VekMsgFrame> other = createPage(4);
    other->resize(10, 10);
    other->grab();
    QVERIFY(other->property("demoColor").value<QColor>().rgb() != colour.rgb()); // one colour per channel
    // Text was drawn: not every pixel of the upper area is the page colour.
    bool drawn = false;
    // Scans one row of pixels at y=55 and stops at the first that differs.
    for (int x = 40; x < 300 && !drawn; ++x)
        drawn = image.pixelColor(x, 55).rgb() != colour.rgb();
    QVERIFY(drawn);
}

ZELK_TEST_GUI_MAIN(TestDemoPage)
#include "tst_demopage.moc"
