/*
 * Drives the system settings form the way a user would, through its navigation buttons and
 * captioned controls, and checks what ends up in the ini file, the registry, the per-user config
 * and the application proxy. The form is subclassed so that the folder chooser returns a path set
 * by the test, and message boxes are answered and recorded by a helper. Before every test or data
 * row, init builds a new environment, points the usage log at a local server and signs in a known
 * user; cleanup removes that environment. Settings have to be stored before the form or page that
 * shows them is built or entered, so many tests prepare values first and construct the form
 * afterwards.
 */
#include "App/Settings/SystemSettings/ZelkSystemSettingForm.h"
#include "App/Settings/Options/VekProxyOptionWidget.h"
#include "Base/ZelkConstants.h"
#include "Common/bus/VekMessageCenter.h"
#include "Common/bus/VekSignalSlotMessageListener.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "CommonFunc/ZelkNetworkProxy.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "Platform/PlatformAutoStart.h"
#include "Platform/PlatformKnownFolders.h"
#include "Platform/PlatformRegistry.h"
#include "ZelkModalAnswerer.h"
#include "ZelkTestHttpServer.h"
#include "ZelkTestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QtTest>

namespace {

// Run key in which the auto-start test expects the value "Zelk" to appear and disappear.
const QString kRun = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// The form with the folder dialog answered by the test.
class Form : public ZelkSystemSettingForm
{
public:
    // Answer for the next folder request; left empty it stands for a cancelled dialog.
    QString next;
    // Start folders the form passed in, in call order. An empty list proves that the chooser was
    // never opened.
    QStringList asked;

protected:
    QString chooseFolder(const QString &start) override
    {
        asked << start;
        return next;
    }
};

// Finds a descendant by its exact caption, so a changed caption yields nullptr. Callers use the
// result without a check, which means such a change crashes the test instead of failing a
// comparison.
template<typename T>
T *child(QWidget *parent, const QString &text)
{
    for (T *w : parent->findChildren<T *>()) {
        if (w->text() == text)
            return w;
    }
    return nullptr;
}

// Looks the button up by object name, the same key that page() takes. QVERIFY returns from this
// helper only: after a missing button the test is marked failed but its body still runs on.
void clickNav(Form &form, const QString &key)
{
    auto *button = form.navPanel()->findChild<QPushButton *>(key);
    QVERIFY(button);
    button->click();
}

// Replaces the current user in the login library. The login code and company shape the document
// sub-folder name, and the employee id picks the folder of the user config file.
void signIn(const QString &loginCode, const QString &company, const QString &employee)
{
    VekLoginOptionIntf *intf = VekLoginLibrary::loginOptionIntf();
    QVERIFY(intf);
    VekLoginRecord record;
    record.loginCode = loginCode;
    record.companyLine = company;
    record.employeeId = employee;
    intf->setCurrentUser(record);
}

// Creates missing parent folders first, because QFile does not. The data is flushed when f goes
// out of scope, so the file is complete once the helper returns.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Looks at the stored setting instead of the widget state. A key that was never written gives an
// empty string, which the task mode test uses to show that nothing was saved.
QString storedIni(const QString &key)
{
    return QSettings(ZelkConfigIni::filePath(), QSettings::IniFormat).value(key).toString();
}

} // namespace

// QtTest runs the private slots as tests. A slot named with _data supplies the rows for the slot
// of the same name, and init and cleanup surround each row, not only each function.
class TestSystemSetting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructionBuildsTheGeneralPage();
    void currentPageButtonChangesNothing();
    void pagesAreBuiltOnceAndKept();
    void missingStyleFilesLeaveTheAppendedRule();
    void styleFilesFoundFromAnotherWorkingFolder();

    void softwareManagerChoice_data();
    void softwareManagerChoice();
    void receiveMode_data();
    void receiveMode();
    void receiveFolder();
    void timeouts();
    void autoStartCommand_data();
    void autoStartCommand();
    void autoStartWritesValueAndEntry();
    void taskModeAsksForRestartOnlyOnChange();
    void unwritableConfigIniWarnsAndKeepsValue();

    void cloudDocumentFolderIsCopiedAndStored();
    void cloudDocumentTargetInsideOldFolderRefused();
    void cloudDocumentLoginTextsStayInside();
    void cloudDocumentWithoutUsableLoginDisabled();

    void networkModesStoreAndApply();
    void proxyFieldsStoreAndUnstorablePasswordRefused();

private:
    // Owned here by hand: created in init, deleted and cleared in cleanup, so no test sees files
    // from the one before.
    ZelkTestEnvironment *m_env = nullptr;
    QString m_appDir;
    // Takes the usage records the auto-start box sends.
    ZelkTestHttpServer m_logServer;
};

void TestSystemSetting::init()
{
    // Comes first because the application folder and the paths used by the tests are taken from
    // this object.
    m_env = new ZelkTestEnvironment;
    m_appDir = m_env->useSourceResources();
    // The base directory outlives a single test. Without this reset, the folder set by the
    // unwritable ini test would still apply to the tests after it.
    ZelkConfigIni::setBaseDir(QString());
    m_logServer.setDefaultReply(ZelkTestHttpServer::Reply::text(200, "{}", "application/json"));
    // The server is a member and lives through the whole run, so old requests must go; otherwise a
    // record from an earlier test could pass for the first one of this test.
    m_logServer.clearRequests();
    // Sends usage records to the local server, where the auto-start test reads them back.
    setConfigIniValue(ZelkSiteSettings::LogWebsiteKey, m_logServer.baseUrl());
    // This user leads to the sub-folder "u1(一公司)" and the config file "e1/config.ini", both
    // spelled out in the cloud document tests.
    signIn(QStringLiteral("u1"), QStringLiteral("一公司"), QStringLiteral("e1"));
    // The application proxy is global to the process, and the network test changes it.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
}

void TestSystemSetting::cleanup()
{
    delete m_env;
    m_env = nullptr;
}

void TestSystemSetting::constructionBuildsTheGeneralPage()
{
    Form form;
    QCOMPARE(form.windowTitle(), QStringLiteral("  设置"));
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(form.height(), 491);
    QCOMPARE(form.width(), 785);
    auto *title = form.findChild<TvCustomDlgTitleWidget *>();
    QVERIFY(title);
    QVERIFY(form.page("btnBasic"));
    QCOMPARE(form.currentPage(), form.page("btnBasic"));
    // Only the general page exists after construction; page() returns null for the other keys
    // until their button is clicked.
    for (const char *key : {"btnFileTransfer", "btnWebDoc", "btnNetwork", "btnTask"})
        QVERIFY2(!form.page(key), key);
    QStringList names;
    for (auto *b : form.navPanel()->findChildren<QPushButton *>())
        names << b->objectName() + QLatin1Char('=') + b->text();
    // Compares order as well as captions, since findChildren lists the buttons in the order they
    // were added to the panel.
    QCOMPARE(names, QStringList({"btnBasic=常规设置", "btnFileTransfer=文件传输", "btnWebDoc=云文档",
                                 "btnNetwork=网络设置", "btnTask=任务"}));
    // Only the end is compared, because the highlight rule for the current page follows the text
    // of the style file.
    QVERIFY(form.navPanel()->styleSheet().endsWith("QPushButton#btnBasic {  background-color:#ffffff; }"));
    QCOMPARE(form.page("btnBasic")->findChild<QGroupBox *>()->title(), QStringLiteral("常规设置"));
}

void TestSystemSetting::currentPageButtonChangesNothing()
{
    Form form;
    // Changed behind the form's back after construction. Had the click reloaded the page, "手动安装"
    // would lose its check; had it restyled the panel, the marker would be gone.
    setConfigIniValue("GeneralOptions/SoftMgrSclient", "true");
    form.navPanel()->setStyleSheet("marker");
    auto *manual = child<QRadioButton>(form.page("btnBasic"), "手动安装");
    QVERIFY(manual->isChecked());
    clickNav(form, "btnBasic");
    QCOMPARE(form.navPanel()->styleSheet(), QStringLiteral("marker"));
    QVERIFY(manual->isChecked());
}

void TestSystemSetting::pagesAreBuiltOnceAndKept()
{
    Form form;
    clickNav(form, "btnTask");
    QWidget *task = form.page("btnTask");
    QVERIFY(task);
    QCOMPARE(form.currentPage(), task);
    QVERIFY(form.navPanel()->styleSheet().endsWith("QPushButton#btnTask {  background-color:#ffffff; }"));
    clickNav(form, "btnBasic");
    clickNav(form, "btnTask");
    // The same pointer after leaving and returning shows that the page was kept and not built
    // again.
    QCOMPARE(form.page("btnTask"), task);
    // Closing hides; shown again the same page is on screen.
    form.show();
    // Emits the title bar's close signal directly, which takes the same path as a click on its
    // close button.
    form.findChild<TvCustomDlgTitleWidget *>()->signalClickClose();
    QVERIFY(!form.isVisible());
    form.show();
    QCOMPARE(form.currentPage(), task);
}

void TestSystemSetting::missingStyleFilesLeaveTheAppendedRule()
{
    const QString empty = m_env->path("empty/Core/Bin");
    QDir().mkpath(empty);
    // Must be set before the form is built, since the style sheets are already in place when the
    // constructor returns.
    m_env->setEnv("ZELK_APP_DIR", empty.toUtf8());
    Form form;
    QCOMPARE(form.navPanel()->styleSheet(), QStringLiteral("QPushButton#btnBasic {  background-color:#ffffff; }"));
    QCOMPARE(form.page("btnBasic")->styleSheet(), QString());
}

void TestSystemSetting::styleFilesFoundFromAnotherWorkingFolder()
{
    QFile left(m_appDir + "/Skin/Common/ToolBar/settingleft.qss");
    QVERIFY(left.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(left.readAll());
    QVERIFY(!content.isEmpty());
    // Moved before construction, so a lookup relative to the working folder would miss the style
    // file. The expected text was read beforehand through the application folder.
    QDir::setCurrent(m_env->path("."));
    Form form;
    QCOMPARE(form.navPanel()->styleSheet(), content + "QPushButton#btnBasic {  background-color:#ffffff; }");
    QVERIFY(!form.page("btnBasic")->styleSheet().isEmpty());
}

// A null string means the key is not written at all. Only the exact texts count: "true" selects
// the default install, "false" or a missing key the manual one, and "1" leaves both buttons
// unchecked.
void TestSystemSetting::softwareManagerChoice_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("defaultChecked");
    QTest::addColumn<bool>("manualChecked");
    QTest::newRow("missing") << QString() << false << true;
    QTest::newRow("true") << "true" << true << false;
    QTest::newRow("false") << "false" << false << true;
    QTest::newRow("1") << "1" << false << false;
}

void TestSystemSetting::softwareManagerChoice()
{
    QFETCH(QString, stored);
    QFETCH(bool, defaultChecked);
    QFETCH(bool, manualChecked);
    if (!stored.isNull())
        setConfigIniValue("GeneralOptions/SoftMgrSclient", stored);
    Form form;
    auto *def = child<QRadioButton>(form.page("btnBasic"), "默认安装");
    auto *manual = child<QRadioButton>(form.page("btnBasic"), "手动安装");
    QCOMPARE(def->isChecked(), defaultChecked);
    QCOMPARE(manual->isChecked(), manualChecked);

    // Clicking one and then the other gives every row, including "1" with nothing checked, the
    // same end state and shows that both texts get written.
    def->click();
    QCOMPARE(storedIni("GeneralOptions/SoftMgrSclient"), QStringLiteral("true"));
    QVERIFY(def->isChecked() && !manual->isChecked());
    manual->click();
    QCOMPARE(storedIni("GeneralOptions/SoftMgrSclient"), QStringLiteral("false"));
    QVERIFY(!def->isChecked() && manual->isChecked());
}

// A missing key and "0" mean manual, while "1" and "2" both mean automatic. Clicking the automatic
// button stores "1", so a former "2" is not kept.
void TestSystemSetting::receiveMode_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("automatic");
    QTest::newRow("missing") << QString() << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("2") << "2" << true;
}

void TestSystemSetting::receiveMode()
{
    QFETCH(QString, stored);
    QFETCH(bool, automatic);
    if (!stored.isNull())
        setConfigIniValue("FileTransfer/ReceiveMode", stored);
    Form form;
    clickNav(form, "btnFileTransfer");
    QWidget *page = form.page("btnFileTransfer");
    auto *autoRadio = child<QRadioButton>(page, "自动接收");
    auto *manualRadio = child<QRadioButton>(page, "手动接收");
    QCOMPARE(autoRadio->isChecked(), automatic);
    QCOMPARE(manualRadio->isChecked(), !automatic);
    // Manual goes first so that the later click on automatic is a real change in every row, even
    // in those that started as automatic.
    manualRadio->click();
    QCOMPARE(storedIni("FileTransfer/ReceiveMode"), QStringLiteral("0"));
    autoRadio->click();
    QCOMPARE(storedIni("FileTransfer/ReceiveMode"), QStringLiteral("1"));
}

void TestSystemSetting::receiveFolder()
{
    setConfigIniValue("FileTransfer/ReceivedfileDir", "C:\\Users\\me\\Zelk");
    Form form;
    clickNav(form, "btnFileTransfer");
    QWidget *page = form.page("btnFileTransfer");
    auto *edit = page->findChild<QLineEdit *>();
    // Backslashes from the ini are shown as forward slashes.
    QCOMPARE(edit->text(), QStringLiteral("C:/Users/me/Zelk"));

    const QString chosen = m_env->path("received");
    QDir().mkpath(chosen);
    form.next = chosen;
    child<QPushButton>(page, "更改目录")->click();
    QCOMPARE(edit->text(), chosen);
    QCOMPARE(storedIni("FileTransfer/ReceivedfileDir"), chosen);
    // An empty answer is a cancelled dialog, and the folder stored before must survive it.
    form.next.clear();
    child<QPushButton>(page, "更改目录")->click();
    QCOMPARE(storedIni("FileTransfer/ReceivedfileDir"), chosen);

    // Opened as a folder, and only when it exists.
    const QString capture = m_env->path("shell.log");
    // With this variable set, the open request is written to the capture file as "open-url", a tab
    // and the file URL, which the test then reads.
    m_env->setEnv("ZELK_SHELL_CAPTURE", capture.toUtf8());
    child<QPushButton>(page, "打开目录")->click();
    QFile log(capture);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).trimmed(), "open-url\t" + QUrl::fromLocalFile(chosen).toString());
    log.close();
    QDir(chosen).removeRecursively();
    // The old capture has to go before the second click; only then does a missing file prove that
    // no open request was made for the deleted folder.
    QFile::remove(capture);
    child<QPushButton>(page, "打开目录")->click();
    QVERIFY(!QFile::exists(capture));
}

void TestSystemSetting::timeouts()
{
    // Neither value is usable: "2" is shown as 30 and "abc" as 5. Showing the page does not repair
    // the ini, which still holds "2" until the field is edited.
    setConfigIniValue("Network/ServerTimeout", "2");
    setConfigIniValue("Network/UserTimeout", "abc");
    Form form;
    clickNav(form, "btnNetwork");
    QWidget *page = form.page("btnNetwork");
    QList<QLineEdit *> edits;
    // The page also holds the proxy fields. Having a validator singles out the two timeout fields,
    // with the server timeout expected first and the user timeout second.
    for (auto *e : page->findChildren<QLineEdit *>()) {
        if (e->validator())
            edits << e;
    }
    QCOMPARE(edits.size(), 2);
    QLineEdit *server = edits.at(0);
    QLineEdit *user = edits.at(1);
    QCOMPARE(server->text(), QStringLiteral("30"));
    QCOMPARE(user->text(), QStringLiteral("5"));
    QCOMPARE(storedIni("Network/ServerTimeout"), QStringLiteral("2"));

    server->setText("1");
    // setText does not emit editingFinished, so the signal is sent by hand to trigger saving. The
    // refused "1" turns into 30 both in the field and in the ini.
    emit server->editingFinished();
    QCOMPARE(server->text(), QStringLiteral("30"));
    QCOMPARE(storedIni("Network/ServerTimeout"), QStringLiteral("30"));
    user->setText("12");
    emit user->editingFinished();
    QCOMPARE(storedIni("Network/UserTimeout"), QStringLiteral("12"));

    // Letters cannot be typed; an empty field is never finished.
    form.show();
    // Key events need a window on screen and a focused field, unlike the direct setText calls
    // above.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    user->setFocus();
    user->clear();
    QTest::keyClicks(user, "ab");
    QCOMPARE(user->text(), QString());
    // QLineEdit holds editingFinished back while its validator does not accept the text, so Return
    // on the empty field leaves the stored 12 alone.
    QTest::keyClick(user, Qt::Key_Return);
    QCOMPARE(storedIni("Network/UserTimeout"), QStringLiteral("12"));
}

// Each install path must come out with single forward slashes, quoted and followed by the switch:
// "/apps//tool" gives "/apps/tool/ZelkLoader.exe" in quotes, then -AutoRun.
void TestSystemSetting::autoStartCommand_data()
{
    QTest::addColumn<QString>("installPath");
    QTest::addColumn<QString>("expected");
    QTest::newRow("double slash") << "/apps//tool" << "\"/apps/tool/ZelkLoader.exe\" -AutoRun";
    QTest::newRow("backslashes") << "C:\\Apps\\Tool" << "\"C:/Apps/Tool/ZelkLoader.exe\" -AutoRun";
    QTest::newRow("trailing slash") << "/opt/zelk/" << "\"/opt/zelk/ZelkLoader.exe\" -AutoRun";
}

void TestSystemSetting::autoStartCommand()
{
    QFETCH(QString, installPath);
    QFETCH(QString, expected);
    PlatformRegistry::setString(ZelkRegPaths::Root, "InstallPath", installPath);
    QCOMPARE(ZelkSystemSettingForm::autoStartCommand(), expected);

    // Without InstallPath: the folder three levels above the program's.
    PlatformRegistry::removeValue(ZelkRegPaths::Root, "InstallPath");
    // cleanPath resolves the three ".." steps, so an application folder /r/a/b/c would give /r as
    // the root.
    const QString root = QDir::cleanPath(QDir(m_appDir + "/../../..").absolutePath());
    QCOMPARE(ZelkSystemSettingForm::autoStartCommand(), "\"" + root + "/ZelkLoader.exe\" -AutoRun");
}

void TestSystemSetting::autoStartWritesValueAndEntry()
{
    const QString install = m_env->path("install/Core");
    // The loader is created without an extension and made executable, while the Run value checked
    // below still names ZelkLoader.exe.
    writeFile(install + "/ZelkLoader", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(install + "/ZelkLoader", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PlatformRegistry::setString(ZelkRegPaths::Root, "InstallPath", install);

    Form form;
    auto *check = child<QCheckBox>(form.page("btnBasic"), "开机自动启动");
    QVERIFY(!check->isChecked());
    check->click();
    // Switching on has two effects that must agree: the registry value and the platform's
    // auto-start entry. Switching off at the end has to remove both.
    QCOMPARE(PlatformRegistry::value(kRun, "Zelk").toString(), "\"" + install + "/ZelkLoader.exe\" -AutoRun");
    QVERIFY(QFile::exists(PlatformAutoStart::entryPath("Zelk")));
    QVERIFY(ZelkSystemSettingForm::isAutoStartSet());
    // Each click sends one usage record.
    QTRY_VERIFY_WITH_TIMEOUT(!m_logServer.requests().isEmpty(), ZelkTestHangMs);
    QVERIFY(QString::fromUtf8(m_logServer.requests().first().body).contains("设置/开机自动启动"));

    // A second form starts checked, which shows that the box is filled from the stored state and
    // not remembered by the first form.
    Form again;
    QVERIFY(child<QCheckBox>(again.page("btnBasic"), "开机自动启动")->isChecked());
    check->click();
    QVERIFY(!PlatformRegistry::contains(kRun, "Zelk"));
    QVERIFY(!QFile::exists(PlatformAutoStart::entryPath("Zelk")));
}

void TestSystemSetting::taskModeAsksForRestartOnlyOnChange()
{
    Form form;
    clickNav(form, "btnTask");
    QWidget *page = form.page("btnTask");
    auto *tree = child<QRadioButton>(page, "按项目分类");
    auto *list = child<QRadioButton>(page, "列表模式");
    QVERIFY(tree->isChecked());

    // Has to exist before the first click that can open a modal box, because such a box blocks the
    // click until it is answered. Its list of shown texts keeps growing, so the sizes below are
    // running totals: 0, 1, 1, 2.
    ZelkModalAnswerer answerer;
    tree->click();
    QVERIFY(answerer.shown().isEmpty());
    // Clicking the mode already in use writes nothing, so the key is still missing.
    QCOMPARE(storedIni("TaskOptions/showTreeFormUi"), QString());
    list->click();
    QCOMPARE(storedIni("TaskOptions/showTreeFormUi"), QStringLiteral("false"));
    QCOMPARE(answerer.shown().size(), 1);
    QVERIFY(answerer.shown().first().contains("请重启软件，使此选项生效。"));
    list->click();
    QCOMPARE(answerer.shown().size(), 1);
    tree->click();
    QCOMPARE(storedIni("TaskOptions/showTreeFormUi"), QStringLiteral("true"));
    QCOMPARE(answerer.shown().size(), 2);
}

void TestSystemSetting::unwritableConfigIniWarnsAndKeepsValue()
{
    // A folder below a plain file cannot be made, not even by root.
    writeFile(m_env->path("blocker"), "file");
    // Redirected before the form is built, so both loading and saving meet a folder that cannot be
    // created.
    ZelkConfigIni::setBaseDir(m_env->path("blocker/sub"));
    Form form;
    auto *def = child<QRadioButton>(form.page("btnBasic"), "默认安装");
    auto *manual = child<QRadioButton>(form.page("btnBasic"), "手动安装");
    QVERIFY(manual->isChecked());
    ZelkModalAnswerer answerer;
    def->click();
    QCOMPARE(answerer.shown().size(), 1);
    QVERIFY(answerer.shown().first().contains("设置保存失败："));
    // The click had already moved the check mark; after the failed save the form moves it back, so
    // the page does not show a choice that was not stored.
    QVERIFY(manual->isChecked());
    QVERIFY(!def->isChecked());
    // Getting the passed default back shows that the refused value is not readable as a setting
    // either.
    QCOMPARE(configIniValue("GeneralOptions/SoftMgrSclient", "none"), QStringLiteral("none"));
}

void TestSystemSetting::cloudDocumentFolderIsCopiedAndStored()
{
    VekMessageCenter::createInstance();
    VekSignalSlotMessageListener listener;
    // The listener asks for message 331 only, the one sent after the download folder has changed.
    listener.appendMessageID(331);
    QList<int> received;
    connect(&listener, &VekSignalSlotMessageListener::sigSendMessage, this,
            [&received](int id, const QString &) { received << id; });
    QVERIFY(VekMessageCenter::registerListener(&listener));

    const QString docs = PlatformKnownFolders::path(PlatformKnownFolders::Folder::Documents);
    Form form;
    clickNav(form, "btnWebDoc");
    QWidget *page = form.page("btnWebDoc");
    auto *edit = page->findChild<QLineEdit *>();
    // With nothing stored for the user, the page offers DownloadDir below the Documents folder.
    QCOMPARE(edit->text(), docs + "/DownloadDir");

    // appDataDir() already ends with a slash, so the employee folder is appended directly.
    const QString userIni = appDataDir() + "e1/config.ini";
    QCOMPARE(userConfigFilePath(), userIni);
    const QString oldFolder = m_env->path("old");
    writeFile(oldFolder + "/u1(一公司)/a/b.txt", "kept");
    setSettingsValue(userIni, "WebDoc/DownloadDir", "X:\\stale");
    // Read again at every return to the page.
    clickNav(form, "btnBasic");
    clickNav(form, "btnWebDoc");
    QCOMPARE(edit->text(), QStringLiteral("X:/stale"));
    setSettingsValue(userIni, "WebDoc/DownloadDir", oldFolder);
    clickNav(form, "btnBasic");
    clickNav(form, "btnWebDoc");
    QCOMPARE(edit->text(), oldFolder);

    const QString newFolder = m_env->path("new");
    QDir().mkpath(newFolder);
    form.next = newFolder;
    child<QPushButton>(page, "更改目录")->click();
    // The chooser opens at the folder currently in use, and was asked exactly once.
    QCOMPARE(form.asked, QStringList{oldFolder});
    QFile copied(newFolder + "/u1(一公司)/a/b.txt");
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("kept"));
    // The old files stay where they are: the folder is copied, not moved.
    QVERIFY(QFile::exists(oldFolder + "/u1(一公司)/a/b.txt"));
    QCOMPARE(settingsValue(userIni, "WebDoc/DownloadDir", ""), newFolder);
    QCOMPARE(edit->text(), newFolder);
    // The message may arrive after the click returns, hence the wait. Comparing the whole list
    // also catches a second message.
    QTRY_COMPARE_WITH_TIMEOUT(received, QList<int>{331}, ZelkTestHangMs);

    // The same folder again: nothing happens, no box.
    ZelkModalAnswerer answerer;
    child<QPushButton>(page, "更改目录")->click();
    QVERIFY(answerer.shown().isEmpty());
    QCOMPARE(received.size(), 1);

    // A user with nothing downloaded yet gets an empty sub-folder.
    QDir(newFolder + "/u1(一公司)").removeRecursively();
    const QString third = m_env->path("third");
    QDir().mkpath(third);
    form.next = third;
    child<QPushButton>(page, "更改目录")->click();
    QVERIFY(QFileInfo(third + "/u1(一公司)").isDir());
    QCOMPARE(settingsValue(userIni, "WebDoc/DownloadDir", ""), third);
    // The listener is a local object registered by pointer, so it is taken out before it is
    // destroyed.
    VekMessageCenter::unregisterListener(&listener);
}

void TestSystemSetting::cloudDocumentTargetInsideOldFolderRefused()
{
    const QString userIni = appDataDir() + "e1/config.ini";
    const QString oldFolder = m_env->path("old");
    writeFile(oldFolder + "/u1(一公司)/f.txt", "x");
    setSettingsValue(userIni, "WebDoc/DownloadDir", oldFolder);
    Form form;
    clickNav(form, "btnWebDoc");
    QWidget *page = form.page("btnWebDoc");
    // Lies inside the very sub-folder that would be copied, so the copy would contain itself. The
    // change is refused before the target is created or the setting touched.
    form.next = oldFolder + "/u1(一公司)/inner";
    ZelkModalAnswerer answerer;
    child<QPushButton>(page, "更改目录")->click();
    QCOMPARE(answerer.shown().size(), 1);
    QVERIFY(answerer.shown().first().contains("目标路径无效，请重新选择"));
    QCOMPARE(settingsValue(userIni, "WebDoc/DownloadDir", ""), oldFolder);
    QVERIFY(!QFileInfo(form.next).exists());
    // "old2" starts with the same text but is not inside.
    QVERIFY(form.checkNewDirectory(oldFolder + "/u1(一公司)/", oldFolder + "2/u1(一公司)/"));
}

void TestSystemSetting::cloudDocumentLoginTextsStayInside()
{
    // Login texts become folder names, so path characters are dropped. "../x" becomes "x" and
    // "../../e" becomes "e"; in the company text the slash, backslash and control character go,
    // but the inner dots stay, giving "a..b".
    signIn(QStringLiteral("../x"), QStringLiteral("a/..\\b\x01"), QStringLiteral("../../e"));
    QCOMPARE(userDocFolderName(), QStringLiteral("/x(a..b)/"));
    QCOMPARE(userConfigFilePath(), appDataDir() + "e/config.ini");
    const QString base = m_env->path("docs");
    QDir().mkpath(base);
    setSettingsValue(userConfigFilePath(), "WebDoc/DownloadDir", base);
    Form form;
    clickNav(form, "btnWebDoc");
    const QString target = m_env->path("target");
    QDir().mkpath(target);
    form.next = target;
    child<QPushButton>(form.page("btnWebDoc"), "更改目录")->click();
    QVERIFY(QFileInfo(target + "/x(a..b)").isDir());
    // Looks one level above the target, where a sub-folder name that still began with ".." would
    // have ended up.
    QCOMPARE(QDir(m_env->path(".")).entryList({"x(*"}, QDir::Dirs), QStringList());
}

void TestSystemSetting::cloudDocumentWithoutUsableLoginDisabled()
{
    // A login code of ".." has nothing left after cleaning. The sub-folder name is then empty, and
    // the page disables both folder buttons.
    signIn(QStringLiteral(".."), QStringLiteral("公司"), QStringLiteral("e1"));
    QCOMPARE(userDocFolderName(), QString());
    Form form;
    clickNav(form, "btnWebDoc");
    QWidget *page = form.page("btnWebDoc");
    QVERIFY(!child<QPushButton>(page, "更改目录")->isEnabled());
    QVERIFY(!child<QPushButton>(page, "打开目录")->isEnabled());
    form.next = m_env->path("anywhere");
    // A disabled button ignores click(), so the slot is called directly to show that it returns by
    // itself before opening the chooser.
    form.slotpbtnModifyWebDocDownloadDirClick();
    QVERIFY(form.asked.isEmpty());
    QVERIFY(!QFileInfo(form.next).exists());
}

void TestSystemSetting::networkModesStoreAndApply()
{
    PlatformRegistry::setDWord(ZelkRegPaths::InternetSettings, "ProxyEnable", 1);
    PlatformRegistry::setString(ZelkRegPaths::InternetSettings, "ProxyServer", "127.0.0.1:3128");
    Form form;
    clickNav(form, "btnNetwork");
    QWidget *page = form.page("btnNetwork");
    auto *none = child<QRadioButton>(page, "不使用代理");
    auto *system = child<QRadioButton>(page, "使用系统代理设置（推荐）");
    auto *manual = child<QRadioButton>(page, "自定义代理设置（需重启软件）");
    auto *group = page->findChild<QGroupBox *>("pgropProxySet");
    QVERIFY(none->isChecked());
    QVERIFY(!group->isEnabled());

    // The stored mode is 0 for no proxy, 1 for the system proxy and 2 for the manual one. Modes 0
    // and 1 change the application proxy at once.
    system->click();
    QCOMPARE(int(ZelkNetworkProxy::GetProxySetting()), 1);
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
    QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(QNetworkProxy::applicationProxy().port(), quint16(3128));

    manual->click();
    QCOMPARE(int(ZelkNetworkProxy::GetProxySetting()), 2);
    QVERIFY(group->isEnabled());
    // Not applied before a restart.
    QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("127.0.0.1"));

    none->click();
    QCOMPARE(int(ZelkNetworkProxy::GetProxySetting()), 0);
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    QVERIFY(!group->isEnabled());

    // The type buttons answer only while the manual proxy is chosen.
    child<QRadioButton>(page, "SOCKS")->click();
    // The group is disabled in this mode, so the click is ignored and the type stays 0 (HTTP).
    // After "manual" is chosen the same click stores 1 (SOCKS).
    QCOMPARE(int(ZelkNetworkProxy::GetManualProxyInfo().type), 0);
    manual->click();
    child<QRadioButton>(page, "SOCKS")->click();
    QCOMPARE(int(ZelkNetworkProxy::GetManualProxyInfo().type), 1);
    QVERIFY(!child<QRadioButton>(page, "HTTP")->isChecked());
    child<QRadioButton>(page, "HTTP")->click();
    QCOMPARE(int(ZelkNetworkProxy::GetManualProxyInfo().type), 0);
}

void TestSystemSetting::proxyFieldsStoreAndUnstorablePasswordRefused()
{
    // Stored before the page is built, so that the password field has something to load.
    ZelkNetworkProxy::SetProxyPass("old-secret");
    Form form;
    clickNav(form, "btnNetwork");
    auto *group = form.page("btnNetwork")->findChild<QGroupBox *>("pgropProxySet");
    // The fields are addressed by position: server, port, user, then password. Adding or
    // reordering line edits in the group shifts these indices.
    const QList<QLineEdit *> edits = group->findChildren<QLineEdit *>();
    QCOMPARE(edits.size(), 4);
    QLineEdit *password = edits.at(3);
    QCOMPARE(password->echoMode(), QLineEdit::PasswordEchoOnEdit);
    QCOMPARE(password->text(), QStringLiteral("old-secret"));

    const QStringList values{"proxy.example", "8080", "alice"};
    for (int i = 0; i < 3; ++i) {
        edits.at(i)->setText(values.at(i));
        emit edits.at(i)->editingFinished();
    }
    const ProxyInfo info = ZelkNetworkProxy::GetManualProxyInfo();
    QCOMPARE(info.server, values.at(0));
    QCOMPARE(info.port, values.at(1));
    QCOMPARE(info.user, values.at(2));

    password->setText("new-secret");
    emit password->editingFinished();
    QCOMPARE(ZelkNetworkProxy::GetManualProxyInfo().password, QStringLiteral("new-secret"));
    // Reads the raw registry value, which must not contain the password as typed, although
    // GetManualProxyInfo returns it in readable form.
    const QString stored = PlatformRegistry::value(ZelkRegPaths::Options, "ProxyPass").toString();
    QVERIFY(!stored.contains("new-secret"));

    ZelkModalAnswerer answerer;
    // Sixty characters are too many to store. One box appears, and both the stored password and
    // the field go back to "new-secret".
    password->setText(QString(60, QLatin1Char('p')));
    emit password->editingFinished();
    QCOMPARE(answerer.shown().size(), 1);
    QVERIFY(answerer.shown().first().contains(VekProxyOptionWidget::passwordRefused()));
    QCOMPARE(ZelkNetworkProxy::GetManualProxyInfo().password, QStringLiteral("new-secret"));
    QCOMPARE(password->text(), QStringLiteral("new-secret"));
}

// The .moc include that follows is required because the Q_OBJECT class is defined in this .cpp and
// not in a header.
ZELK_TEST_GUI_MAIN(TestSystemSetting)
#include "tst_systemsetting.moc"
