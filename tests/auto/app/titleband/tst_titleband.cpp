/*
 * Tests VekSysTitleWidget, the title band, together with the login library, the message bus, local
 * web servers and a second process that listens for messages. Each test gets a fresh environment
 * and message centre from init(), while the servers last for the whole class. A test signs in
 * either before building the band, which must then find the state by itself, or afterwards, when
 * the band has to react to the result. Outcomes are read from the band's state and signals, from
 * bus messages, logs, files and registry values. cleanup() takes the shared state down again, the
 * environment last.
 */
#include "App/Shared/ZelkExitCodes.h"
#include "App/Service/ZelkChkInitJDKAutoThread.h"
#include "App/Settings/Feedback/VekFeedBackFrame.h"
#include "App/Settings/Skins/VekSkinDownUnzipThread.h"
#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkinManager.h"
#include "App/Settings/Skins/VekSkins.h"
#include "App/Channels/VekChannelManager.h"
#include "App/MainWindow/VekSysTitleWidget.h"
#include "App/UserCard/VekUserIconLabel.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekSignalSlotMessageListener.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Platform/PlatformCodec.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkMessageCapture.h"
#include "ZelkModalAnswerer.h"
#include "ZelkModalHelper.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestHttpServer.h"
#include "ZelkTestProcess.h"
#include "ZelkTestWebServices.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The same colour gives the same bytes and different colours give different ones. The avatar test
// relies on both, as it encodes the old picture a second time instead of receiving it from the
// data rows.
QByteArray pngBytes(const QColor &colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A file that cannot be opened gives an empty list, just like an empty one, so a log can be polled
// before its writer has created it.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// QCoreApplication::exit() outside the application's own loop leaves a
// flag that makes every later event loop return at once; a short pass
// through exec() clears it.
void clearQuitRequest()
{
    // The timer is set before exec() because it is what ends the loop again, on its first turn;
    // without it the call would not return.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace

// Qt Test runs init() and cleanup() around each test and each data row, but initTestCase() only
// once, before the first of them.
class TestTitleBand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void builtOnlineTellsBusAndCompanion();
    void secondSignInSendsNothingNew();
    void offlineSignIn();
    void builtOffline();
    void relog_data();
    void relog();
    void feedbackWaitsForTheSignIn();
    void galleryAndFeedbackOpenFromTheBand();
    void forcedSkinIsMarkedOnceFetched_data();
    void forcedSkinIsMarkedOnceFetched();
    void channelClicks();
    void avatarDownload_data();
    void avatarDownload();
    void avatarOfAnUnsafeIdIsNotFetched();
    void statusCheck_data();
    void statusCheck();
    void statusCheckAnsweredOkSignsInAgain();

private:
    VekLoginIntf *signIn(const QByteArray &result = "online");
    void writeAccount(const QString &employeeId);

    // Held by pointer so that init() can replace it for each test and cleanup() can end it at a
    // chosen moment, after the message centre.
    std::unique_ptr<ZelkTestEnvironment> m_env;
    // Not renewed between tests, so its list of requests may hold earlier ones. Tests compare a
    // count with one taken beforehand.
    ZelkTestHttpServer m_server;
    // The skin packages of the forced-skin cases, served as the skin
    // service serves them.
    QTemporaryDir m_world;
    ZelkTestWebServices m_services;
    // The file in which the login library notes the calls it receives; its path changes with the
    // environment in init().
    QString m_callLog;
    QString m_companionLog;
};

// Lays out the folder that m_services serves, with the packages in files/skins and world.json at
// the top, before the service is started on it.
void TestTitleBand::initTestCase()
{
    QVERIFY(m_server.isListening());
    QVERIFY(m_world.isValid());
    const QString files = m_world.filePath(QStringLiteral("files/skins/"));
    QVERIFY(QDir().mkpath(files));
    const QString packages = ZelkTestEnvironment::sourceDir() + QStringLiteral("/tests/auto/app/skingallery/packages/");
    // One row of the forced-skin test asks for gone.zip, which is not copied here, so that the
    // service has no such package.
    for (const char *zip : {"sky.zip", "corrupt.zip", "nopicture.zip"})
        QVERIFY(QFile::copy(packages + QLatin1String(zip), files + QLatin1String(zip)));
    QFile world(m_world.filePath(QStringLiteral("world.json")));
    QVERIFY(world.open(QIODevice::WriteOnly));
    // The list of skins stays empty, since the forced-skin test hands the package's address to the
    // band itself.
    world.write(QJsonDocument(QJsonObject{{"skins", QJsonArray()}}).toJson());
    // Closing writes out the buffered text before the service is started.
    world.close();
    QVERIFY(m_services.start({QStringLiteral("--data"), m_world.path()}));
}

void TestTitleBand::init()
{
    m_env = std::make_unique<ZelkTestEnvironment>();
    m_env->useSourceResources();
    // Set before the value below is written, so that the value goes into this environment's
    // configuration.
    ZelkConfigIni::setBaseDir(m_env->workDir());
    m_callLog = m_env->path(QStringLiteral("calls.log"));
    m_env->setEnv("ZELK_LOGIN_CALL_LOG", QFile::encodeName(m_callLog));
    // Avatar requests are sent to this site, which makes m_server the place where the tests answer
    // and count them.
    setConfigIniValue(ZelkSiteSettings::CloudWebsiteKey, m_server.url(QString()));
    // The id e1001 appears again in the request paths and file names that the tests look for.
    writeAccount(QStringLiteral("e1001"));
    // The bus centre's window registers in this world's runtime folder.
    QVERIFY(VekMessageCenter::createInstance());
}

void TestTitleBand::cleanup()
{
    // A sign-in left over from one test would be found by the band of the next, where
    // offlineSignIn(), for one, expects NoState.
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
        login->logout();
    VekChannelManager::instance()->channels()->clear();
    // A test that makes the band ask for the application's exit leaves such a flag behind, and the
    // waiting loops of the next test would then return at once.
    clearQuitRequest();
    // The centre goes before the environment, whose runtime folder its window is registered in.
    VekMessageCenter::destroyInstance();
    m_env.reset();
}

// Describes the account for the next sign-in. A test that needs another id calls this again before
// signIn(), which replaces the account written by init().
void TestTitleBand::writeAccount(const QString &employeeId)
{
    QJsonObject account{{"account", "zhangwei"}, {"name", "张伟"}, {"loginCode", "zw01"}, {"employeeId", employeeId},
                        {"role", 2}};
    const QString path = m_env->writeFile(QStringLiteral("account.json"), QJsonDocument(account).toJson());
    m_env->setEnv("ZELK_LOGIN_ACCOUNT", QFile::encodeName(path));
}

// Sets the outcome that the login library is to give, "online" or "offline", before asking it to
// sign in. Returns null when there is no login interface, which the callers' QVERIFY turns into a
// failure.
VekLoginIntf *TestTitleBand::signIn(const QByteArray &result)
{
    m_env->setEnv("ZELK_LOGIN_RESULT", result);
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    if (login)
        login->login();
    return login;
}

// The sign-in is made before the band exists, so the band has to find the state while it is being
// built and still tell both sides: one bus message with an empty text, and one LOGINEDN to the
// other process. Listener and companion are ready first, as a message sent earlier would miss
// them.
void TestTitleBand::builtOnlineTellsBusAndCompanion()
{
    QVERIFY(signIn());
    const QString log = m_env->path(QStringLiteral("companion.log"));
    ZelkTestProcess companion;
    QVERIFY(companion.start(qEnvironmentVariable("ZELK_MSG_TOOL"),
                            {QStringLiteral("listen"), QStringLiteral("VEK_TVNT_FRAME"), QStringLiteral("--log"), log},
                            QStringLiteral("ready")));
    VekSignalSlotMessageListener listener;
    listener.messageIDList() << VekSysTitleWidget::SignedInMessage << VekSysTitleWidget::OfflineMessage;
    QVERIFY(VekMessageCenter::registerListener(&listener));
    QSignalSpy bus(&listener, &VekSignalSlotMessageListener::sigSendMessage);

    VekSysTitleWidget band(QStringLiteral("5.0"));
    // The state is right as soon as the constructor returns, whereas the messages are waited for
    // in the event loop.
    QCOMPARE(band.state(), int(VekSysTitleWidget::Online));
    QTRY_COMPARE_WITH_TIMEOUT(bus.count(), 1, ZelkTestHangMs);
    QCOMPARE(bus.first().first().toInt(), int(VekSysTitleWidget::SignedInMessage));
    QCOMPARE(bus.first().at(1).toString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(readLines(log), QStringList{QStringLiteral("copydata 0 LOGINEDN")}, ZelkTestHangMs);
    QVERIFY(band.avatarTimer()->isActive());
    // The role's own picture while no avatar file is known.
    QCOMPARE(band.userIconLabel()->userIcon(), QStringLiteral(":/Resources/Resources/userlog_empol.png"));
    // The listener is a local object known to the bus by its address, so it is taken off before it
    // is destroyed.
    VekMessageCenter::unregisterListener(&listener);
}

// Signing in again while online still gives sigUserLogin and sigLoginSuccessed, but the bus is not
// told a second time. The one bus message comes from building the band on the first sign-in.
void TestTitleBand::secondSignInSendsNothingNew()
{
    VekLoginIntf *login = signIn();
    QVERIFY(login);
    VekSignalSlotMessageListener listener;
    listener.messageIDList() << VekSysTitleWidget::SignedInMessage;
    QVERIFY(VekMessageCenter::registerListener(&listener));
    QSignalSpy bus(&listener, &VekSignalSlotMessageListener::sigSendMessage);
    VekSysTitleWidget band(QStringLiteral("5.0"));
    QSignalSpy user(&band, &VekSysTitleWidget::sigUserLogin);
    QSignalSpy done(&band, &VekSysTitleWidget::sigLoginSuccessed);
    QTRY_COMPARE_WITH_TIMEOUT(bus.count(), 1, ZelkTestHangMs);
    // Stopped by hand, so that a restart by the second sign-in would show.
    band.avatarTimer()->stop();

    login->relogin(QString());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, ZelkTestHangMs);
    QCOMPARE(user.count(), 1);
    QCOMPARE(user.first().first().toString(), QStringLiteral("logIn-zw01"));
    // Gives a second bus message time to arrive before the count is taken.
    QTest::qWait(200);
    QCOMPARE(bus.count(), 1);
    // No restart of the avatar timer either.
    QVERIFY(!band.avatarTimer()->isActive());
    VekMessageCenter::unregisterListener(&listener);
}

// Here the band exists first and follows the sign-in, unlike in builtOffline(). It goes from
// NoState to Offline, sigLoginFail carries 3, and the bus gets OfflineMessage.
void TestTitleBand::offlineSignIn()
{
    VekSignalSlotMessageListener listener;
    listener.messageIDList() << VekSysTitleWidget::SignedInMessage << VekSysTitleWidget::OfflineMessage;
    QVERIFY(VekMessageCenter::registerListener(&listener));
    QSignalSpy bus(&listener, &VekSignalSlotMessageListener::sigSendMessage);
    VekSysTitleWidget band(QStringLiteral("5.0"));
    QCOMPARE(band.state(), int(VekSysTitleWidget::NoState));
    QSignalSpy fail(&band, &VekSysTitleWidget::sigLoginFail);
    QVERIFY(signIn("offline"));
    // Only the last signal is judged, so others may come before it. The test for emptiness has to
    // stand first, because last() needs an element.
    QTRY_VERIFY_WITH_TIMEOUT(!fail.isEmpty() && fail.last().first().toInt() == 3, ZelkTestHangMs);
    QCOMPARE(band.state(), int(VekSysTitleWidget::Offline));
    QTRY_VERIFY_WITH_TIMEOUT(!bus.isEmpty() && bus.last().first().toInt() == VekSysTitleWidget::OfflineMessage, ZelkTestHangMs);
    QVERIFY(!band.avatarTimer()->isActive());
    QCOMPARE(band.userIconLabel()->userIcon(), QStringLiteral(":/Resources/Resources/userBackImg.png"));
    VekMessageCenter::unregisterListener(&listener);
}

// The listener takes both messages, so a count of one that is OfflineMessage also shows that no
// SignedInMessage was sent.
void TestTitleBand::builtOffline()
{
    QVERIFY(signIn("offline"));
    VekSignalSlotMessageListener listener;
    listener.messageIDList() << VekSysTitleWidget::SignedInMessage << VekSysTitleWidget::OfflineMessage;
    QVERIFY(VekMessageCenter::registerListener(&listener));
    QSignalSpy bus(&listener, &VekSignalSlotMessageListener::sigSendMessage);
    VekSysTitleWidget band(QStringLiteral("5.0"));
    QTRY_COMPARE_WITH_TIMEOUT(bus.count(), 1, ZelkTestHangMs);
    QCOMPARE(bus.first().first().toInt(), int(VekSysTitleWidget::OfflineMessage));
    QVERIFY(!band.avatarTimer()->isActive());
    // Past the avatar timer's first interval: no download was asked for.
    const int before = m_server.requestsFor("/api/cloud/doc/down/head/e1001").size();
    band.show();
    QTest::qWait(1300);
    QCOMPARE(m_server.requestsFor("/api/cloud/doc/down/head/e1001").size(), before);
    VekMessageCenter::unregisterListener(&listener);
}

// The call column is the entry expected in the login library's log, and empty means none. The bare
// prefix signs in only when nobody is signed in, a part after it leads to relogin, and a request
// without the prefix is a plain login.
void TestTitleBand::relog_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("call");
    QTest::newRow("prefix only, nobody signed in") << false << QStringLiteral("relog-") << QStringLiteral("login");
    QTest::newRow("prefix only, signed in") << true << QStringLiteral("relog-") << QString();
    QTest::newRow("one account") << true << QStringLiteral("relog-a") << QStringLiteral("relogin");
    QTest::newRow("last of several parts") << true << QStringLiteral("relog-a-b-c") << QStringLiteral("relogin");
    QTest::newRow("no prefix") << false << QStringLiteral("Login") << QStringLiteral("login");
}

void TestTitleBand::relog()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, request);
    QFETCH(QString, call);
    if (signedIn)
        QVERIFY(signIn());
    VekSysTitleWidget band(QStringLiteral("5.0"));
    // Removed after the sign-in and the building of the band, so that only the call made by the
    // slot is counted.
    QFile::remove(m_callLog);
    band.slotShowLoginForm(request);
    QStringList calls;
    for (const QString &line : readLines(m_callLog)) {
        // Lines for other calls are passed over, as only the kind of sign-in matters here.
        if (line == QLatin1String("login") || line == QLatin1String("relogin"))
            calls << line;
    }
    QCOMPARE(calls, call.isEmpty() ? QStringList() : QStringList{call});
}

// Asked for while nobody is signed in, feedback starts a sign-in and the dialog waits for its
// success. The request is used up by then, so the relogin that follows does not open the dialog
// again.
void TestTitleBand::feedbackWaitsForTheSignIn()
{
    VekSysTitleWidget band(QStringLiteral("5.0"));
    ZelkMessageCapture capture;
    // The dialog runs modally; each time it shows it is counted and closed.
    int shown = 0;
    // A modal dialog runs an event loop of its own and holds up its caller, so it has to be closed
    // from a timer that fires inside that loop. The timer repeats because it is not known when the
    // dialog will come, if at all.
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&shown] {
        if (auto *dialog = qobject_cast<VekFeedBackFrame *>(QApplication::activeModalWidget())) {
            ++shown;
            dialog->done(0);
        }
    });
    closer.start();
    QSignalSpy done(&band, &VekSysTitleWidget::sigLoginSuccessed);
    band.slotUserOperate(QStringLiteral("FEEDBACK"));
    // Read right after the slot: the sign-in has been asked for, but its success is not in yet, so
    // no dialog has been shown.
    QVERIFY(readLines(m_callLog).contains(QStringLiteral("login")));
    QVERIFY(capture.texts(QStringLiteral("\"意见反馈\"")).size() == 1);
    QCOMPARE(shown, 0);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, ZelkTestHangMs);
    QCOMPARE(shown, 1);
    // Once run, a later sign-in does not run it again.
    VekLoginLibrary::loginIntf()->relogin(QString());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, ZelkTestHangMs);
    QCOMPARE(shown, 1);
}

void TestTitleBand::galleryAndFeedbackOpenFromTheBand()
{
    // The band sits in a window, as in the main window; the gallery runs
    // over that window.
    QWidget window;
    auto *band = new VekSysTitleWidget(QStringLiteral("5.0"), &window);
    ZelkMessageCapture capture;
    QWidget *galleryParent = nullptr;
    bool galleryShown = false;
    // Set up before the slot is called, since the slot does not return while the gallery is open.
    // The callback only notes what it sees, because a failed QVERIFY would leave just the callback
    // and not the test.
    ZelkModal::whenShown([&](QWidget *box) {
        galleryShown = qobject_cast<VekSkinManager *>(box) != nullptr;
        galleryParent = box->parentWidget();
        ZelkModal::clickIn(box, QStringLiteral("escape"));
    });
    band->slotShowSkinManager();
    QVERIFY(galleryShown);
    QCOMPARE(galleryParent, &window);
    QCOMPARE(capture.texts(QStringLiteral("\"查看皮肤\"")).size(), 1);

    // Signed in, feedback opens at once, and it is the same dialog each
    // time, so a text not sent yet is still there.
    QSignalSpy signedIn(band, &VekSysTitleWidget::sigLoginSuccessed);
    QVERIFY(signIn());
    QTRY_COMPARE_WITH_TIMEOUT(signedIn.count(), 1, ZelkTestHangMs);
    QList<QWidget *> dialogs;
    // The word is accepted in different mixtures of capitals, here "feedback" and "FeedBack", and
    // "FEEDBACK" in the test before.
    for (const QString &ask : {QStringLiteral("feedback"), QStringLiteral("FeedBack")}) {
        ZelkModal::whenShown([&dialogs](QWidget *box) {
            // The dialog is closed here and not deleted; its address is kept for comparison with
            // the one from the second round.
            dialogs << box;
            qobject_cast<QDialog *>(box)->done(0);
        });
        band->slotUserOperate(ask);
    }
    QCOMPARE(dialogs.size(), 2);
    QVERIFY(qobject_cast<VekFeedBackFrame *>(dialogs.first()));
    QCOMPARE(dialogs.last(), dialogs.first());
    QCOMPARE(capture.texts(QStringLiteral("\"意见反馈\"")).size(), 2);
    // Neither request caused another sign-in.
    QCOMPARE(signedIn.count(), 1);
}

// The three failing rows stop at different stages: there is nothing to download, the archive is
// broken, or it holds no picture. None of them may leave a mark.
void TestTitleBand::forcedSkinIsMarkedOnceFetched_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("marked");
    QTest::newRow("fetched") << QStringLiteral("sky.zip") << true;
    QTest::newRow("not on the service") << QStringLiteral("gone.zip") << false;
    QTest::newRow("broken package") << QStringLiteral("corrupt.zip") << false;
    QTest::newRow("package without the picture") << QStringLiteral("nopicture.zip") << false;
}

// Starts the fetch through the skin registry's signal, waits for the worker to go, and then checks
// that the registry mark, the skin's record and the cached picture agree: all of them are there,
// or none.
void TestTitleBand::forcedSkinIsMarkedOnceFetched()
{
    QFETCH(QString, package);
    QFETCH(bool, marked);
    VekSysTitleWidget band(QStringLiteral("5.0"));
    QVERIFY(!band.forcedSkinThread());
    // Handed over by address and filled in with the picture's path by the fetch, so it has to stay
    // alive until the worker is gone.
    VekSkinInfo info;
    info.strName = QStringLiteral("sky");
    info.strDownloadUrl = m_services.url(QStringLiteral("/files/skins/") + package);
    // The folder and the picture both bear the skin's name, so "sky" is expected as sky/sky.png in
    // the cache.
    const QString cached = skinCacheDir() + QStringLiteral("sky/sky.png");

    // The skin registry announces the forced skin; the band fetches it.
    emit VekSkins::instance()->sigFindForceDownSkin(&info);
    // The pointer turns null when the worker is deleted, which is how the test learns that the
    // fetch is over.
    QPointer<VekSkinDownUnzipThread> worker = band.forcedSkinThread();
    QVERIFY(worker);
    // Nothing is marked before the package is in.
    QVERIFY(!PlatformRegistry::contains(ZelkRegPaths::Skin, VekSkins::forceSkinValue()));
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), ZelkTestHangMs);
    // Runs what is still queued for the main thread, so that the results are complete before they
    // are read.
    QCoreApplication::sendPostedEvents();

    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Skin, VekSkins::forceSkinValue()).toString(),
             marked ? QStringLiteral("sky") : QString());
    QCOMPARE(info.strSkinFile, marked ? cached : QString());
    QCOMPARE(QFileInfo(cached).isFile(), marked);
    // The downloaded archive must not stay in the cache, even after a failure.
    QVERIFY(!QFileInfo::exists(skinCacheDir() + QStringLiteral("sky/skin.zip")));
}

void TestTitleBand::channelClicks()
{
    for (const char *name : {"任务", "工具"}) {
        VekChannelRecord page;
        page.name = QString::fromUtf8(name);
        VekChannelManager::instance()->channels()->addChannel(page);
    }
    // Read back and not taken as 2, so the test does not depend on the list being empty at the
    // start.
    const int count = VekChannelManager::instance()->channels()->count();
    VekSysTitleWidget band(QStringLiteral("5.0"));
    QSignalSpy clicked(&band, &VekSysTitleWidget::sigChannelClicked);
    ZelkMessageCapture capture;
    // The two neighbours of the valid range from 0 to count - 1 must give neither a signal nor a
    // log entry.
    band.slotOnChannelClicked(count);
    band.slotOnChannelClicked(-1);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(capture.texts(QStringLiteral("切换频道")).isEmpty());
    band.slotOnChannelClicked(count - 1);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().toInt(), count - 1);
    QCOMPARE(capture.texts(QStringLiteral("\"切换频道\" \"")
                           + VekChannelManager::instance()->channels()->at(count - 1).name + QLatin1Char('"'))
                 .size(),
             1);
}

// The taken column tells whether the answer becomes the avatar. The page of HTML is refused
// although the server answers with status 200, so the status alone does not decide.
void TestTitleBand::avatarDownload_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("taken");
    const QByteArray old = pngBytes(Qt::red);
    QTest::newRow("same picture") << old << QByteArray("image/png") << true;
    QTest::newRow("new picture") << pngBytes(Qt::blue) << QByteArray("image/png") << true;
    QTest::newRow("error page") << QByteArray("<html><body>not found</body></html>") << QByteArray("text/html")
                                << false;
    // Begins as a valid picture and is padded with zero bytes to just over 6 MiB, so here it is
    // the size that leads to the refusal.
    QByteArray huge = pngBytes(Qt::green);
    huge.append(QByteArray(6 * 1024 * 1024, '\0'));
    QTest::newRow("6 MiB") << huge << QByteArray("image/png") << false;
}

// Starts with a red picture in the cache and lets the band fetch the row's answer. An accepted
// answer is announced by sigLOGODownloadFinished and entered in the user's record; a refused one
// gives no signal and leaves the old bytes in place.
void TestTitleBand::avatarDownload()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, taken);
    const QByteArray old = pngBytes(Qt::red);
    const QString target = VekSysTitleWidget::avatarFile(QStringLiteral("e1001"));
    QCOMPARE(target, ssoLogUserInfoDir() + QStringLiteral("/e1001.pngZELK"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    const QFileInfo before(target);
    // An hour in the past, so that rewriting the file would show in its time even where the bytes
    // stay the same.
    const QDateTime stamp = QDateTime::currentDateTime().addSecs(-3600);
    {
        // Opened a second time for this, because the write above sets the time anew until its file
        // is closed.
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // Set before the band exists, so that no request can meet a server without the row's answer.
    m_server.setReply("/api/cloud/doc/down/head/e1001", ZelkTestHttpServer::Reply::text(200, answer, contentType));

    QVERIFY(signIn());
    VekSysTitleWidget band(QStringLiteral("5.0"));
    // Stopped so that the download comes from the direct call below and not from the timer.
    band.avatarTimer()->stop();
    // The cached file wins over the role's picture.
    QCOMPARE(band.userIconLabel()->userIcon(), target);
    band.show();
    QSignalSpy finished(&band, &VekSysTitleWidget::sigLOGODownloadFinished);
    const int before_requests = m_server.requestsFor("/api/cloud/doc/down/head/e1001").size();
    band.slotActiveLOGO();
    if (taken) {
        QVERIFY(finished.wait(ZelkTestHangMs));
    } else {
        // A refusal gives no signal to wait for, so the test waits for the request to reach the
        // server and then half a second for the answer to be handled.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsFor("/api/cloud/doc/down/head/e1001").size(), before_requests + 1,
                                  ZelkTestHangMs);
        QTest::qWait(500);
        QCOMPARE(finished.count(), 0);
    }
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), taken ? answer : old);
    // The passing file with the ending Temp must be gone, whether the answer was taken or not.
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("Temp")));
    // An equal picture is not written again and a refused one is dropped, so the file keeps its
    // old time. Only the "new picture" row may change it.
    if (answer == old || !taken)
        QCOMPARE(QFileInfo(target).lastModified(), stamp);
    if (taken) {
        VekLoginRecord current;
        QVERIFY(VekLoginLibrary::copyCurrentUser(&current));
        QCOMPARE(current.avatarFile, target);
        QVERIFY(!band.avatarTimer()->isActive());
    }
    // One request per run, whatever its answer.
    band.slotActiveLOGO();
    QTest::qWait(200);
    QCOMPARE(m_server.requestsFor("/api/cloud/doc/down/head/e1001").size(), before_requests + 1);
}

// An id with a step up in its path gives no file name at all: avatarFile() returns an empty string
// and the band sends no request.
void TestTitleBand::avatarOfAnUnsafeIdIsNotFetched()
{
    writeAccount(QStringLiteral("../e1001"));
    QVERIFY(signIn());
    QCOMPARE(VekSysTitleWidget::avatarFile(QStringLiteral("../e1001")), QString());
    VekSysTitleWidget band(QStringLiteral("5.0"));
    band.show();
    // Counts requests to any path, since such an id could lead to another one than e1001 does.
    const int before = m_server.requests().size();
    band.slotActiveLOGO();
    QTest::qWait(300);
    QCOMPARE(m_server.requests().size(), before);
    QVERIFY(!band.avatarTimer()->isActive());
}

// The flag is the state in the user's record, and a message of 0 stands for none. The question
// comes when check and record disagree: status 1 with the flag clear asks, status 1 with the flag
// set does not. The bus message follows the status in both cases, while a failed check, -1,
// neither asks nor sends.
void TestTitleBand::statusCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<int>("message");
    QTest::addColumn<bool>("asked");
    QTest::newRow("on, flag set") << 1 << true << int(VekSysTitleWidget::ProgressControlOnMessage) << false;
    QTest::newRow("off, flag clear") << 0 << false << int(VekSysTitleWidget::ProgressControlOffMessage) << false;
    QTest::newRow("on, flag clear") << 1 << false << int(VekSysTitleWidget::ProgressControlOnMessage) << true;
    QTest::newRow("failed check") << -1 << false << 0 << false;
}

void TestTitleBand::statusCheck()
{
    QFETCH(int, status);
    QFETCH(bool, flag);
    QFETCH(int, message);
    QFETCH(bool, asked);
    QVERIFY(signIn());
    // Changed after signing in, as there has to be a current user to change, and before the slot
    // compares it with the status.
    VekLoginLibrary::updateCurrentUser(
        [flag](VekLoginRecord &r) { r.flags[VekLoginRecord::ProgressControlFlag] = flag ? 1 : 0; });
    VekSignalSlotMessageListener listener;
    listener.messageIDList() << VekSysTitleWidget::ProgressControlOnMessage
                             << VekSysTitleWidget::ProgressControlOffMessage;
    QVERIFY(VekMessageCenter::registerListener(&listener));
    QSignalSpy bus(&listener, &VekSignalSlotMessageListener::sigSendMessage);
    VekSysTitleWidget band(QStringLiteral("5.0"));
    QStringList shown;
    {
        // The answerer has to exist before the slot runs, because the question is modal and is
        // answered from inside that call. It answers with cancel, so no new sign-in follows.
        ZelkModalAnswerer answerer(QStringLiteral("取消"));
        band.slotStartInitJDKChk(status);
        shown = answerer.shown();
    }
    QCOMPARE(shown.size(), asked ? 1 : 0);
    if (asked)
        QVERIFY(shown.first().contains(QStringLiteral("进度管控已经启用，需要重新登录，是否重新登录？")));
    if (message) {
        QTRY_COMPARE_WITH_TIMEOUT(bus.count(), 1, ZelkTestHangMs);
        QCOMPARE(bus.first().first().toInt(), message);
    } else {
        QTest::qWait(200);
        QCOMPARE(bus.count(), 0);
    }
    // The next check is due after 1800000 ms, which is 30 minutes. The timer runs in each row, so
    // a failed check does not end the checking.
    QVERIFY(band.statusCheckTimer()->isActive());
    QCOMPARE(band.statusCheckTimer()->interval(), 1800000);
    VekMessageCenter::unregisterListener(&listener);
}

// The record says on and the check says off, so the band asks. Answered with OK, it ends the
// running loop with SwitchAccountExitCode, and the bus still gets its message about the new state.
void TestTitleBand::statusCheckAnsweredOkSignsInAgain()
{
    QVERIFY(signIn());
    VekLoginLibrary::updateCurrentUser([](VekLoginRecord &r) { r.flags[VekLoginRecord::ProgressControlFlag] = 1; });
    VekSignalSlotMessageListener listener;
    listener.messageIDList() << VekSysTitleWidget::ProgressControlOffMessage;
    QVERIFY(VekMessageCenter::registerListener(&listener));
    QSignalSpy bus(&listener, &VekSignalSlotMessageListener::sigSendMessage);
    VekSysTitleWidget band(QStringLiteral("5.0"));
    ZelkMessageCapture capture;
    QString text;
    // The text is collected before the click, since the box may be gone after it.
    ZelkModal::whenShown([&text](QWidget *box) {
        for (QLabel *label : box->findChildren<QLabel *>())
            text += label->text();
        ZelkModal::clickIn(box, QStringLiteral("确定"));
    });
    // QCoreApplication::exit() ends the main thread's running loops with its code, so this local
    // loop can receive the code that would otherwise end the application.
    QEventLoop loop;
    // Called from inside the loop, because an exit asked for before exec() would not be returned
    // by it.
    QTimer::singleShot(0, &band, [&band] { band.slotStartInitJDKChk(0); });
    // Ends the loop with -1 after ten seconds, so a missing request fails the comparison and does
    // not hang the test.
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(-1); });
    QCOMPARE(loop.exec(), int(ZelkExitCodes::SwitchAccountExitCode));
    QVERIFY(text.contains(QStringLiteral("进度管控已经关闭，需要重新登录，是否重新登录？")));
    QTRY_COMPARE_WITH_TIMEOUT(bus.count(), 1, ZelkTestHangMs);
    QCOMPARE(capture.texts(QStringLiteral("\"进度管控状态切换登录\"")).size(), 1);
    VekMessageCenter::unregisterListener(&listener);
}

ZELK_TEST_GUI_MAIN(TestTitleBand)
#include "tst_titleband.moc"
