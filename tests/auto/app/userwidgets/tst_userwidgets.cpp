/*
 * Tests the widgets that show the signed-in user: the avatar label with its popup card, the
 * floating tooltip, and the function menu beside them. A login record reaches them in two ways:
 * handed straight to the card, or set as the current user after signIn() and picked up by the
 * tooltip's refresh(). What the widgets do to the outside is read back from files, where login
 * calls and opened addresses are logged. The application's isCanQuit and ExitCmd properties and a
 * pending quit are shared by the whole process, so init() and cleanup() clear them around each
 * test.
 */
#include "App/Shared/ZelkExitCodes.h"
#include "App/UserCard/VekAvatarImage.h"
#include "App/MainMenu/VekMenu.h"
#include "App/UserCard/VekUserIconLabel.h"
#include "App/FloatingBar/ZelkUserInfoTooltip.h"
#include "App/UserCard/ZelkUserInfoWidget.h"
#include "Base/ZelkConstants.h"
#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "ZelkMessageCapture.h"
#include "ZelkTestEnvironment.h"
#include "ZelkWindowFit.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A missing file gives an empty list. logOut() relies on this: it removes the call log first, and
// a refused sign-out may not create it again. Empty lines are dropped, so the final line break
// adds no entry.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// For a look at the widgets as a user sees them (CI keeps the picture).
void keepPicture(QWidget *widget, const QString &name)
{
    // grab() draws a widget even if it was never shown, so cards that are only filled can be kept
    // too. Without the variable nothing is drawn or written.
    if (!qEnvironmentVariableIsEmpty("ZELK_SHOT_DIR"))
        widget->grab().save(qEnvironmentVariable("ZELK_SHOT_DIR") + "/" + name);
}

// A quit asked for by one test would otherwise make the event loops of the next return at once.
// Running the application's own loop takes the request up, and the zero timer ends that loop when
// there was none to take.
void clearQuitRequest()
{
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace

class TestUserWidgets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void avatarFileByRole_data();
    void avatarFileByRole();
    void avatarLabelReadsAnyFormat_data();
    void avatarLabelReadsAnyFormat();
    void logOut_data();
    void logOut();
    void changeUser_data();
    void changeUser();
    void popupStaysWhileEntered();
    void cardShowsTheRecord_data();
    void cardShowsTheRecord();
    void cardRowHoldsNameAndAccount_data();
    void cardRowHoldsNameAndAccount();
    void tooltipGrowsForLongCompanies();
    void tooltipShortensLongNames_data();
    void tooltipShortensLongNames();
    void menuActions();

private:
    void signIn();
    QString writeImage(const QString &name, const char *format);

    // Made anew by init() and dropped by cleanup(), so no test sees the files or settings of
    // another.
    std::unique_ptr<ZelkTestEnvironment> m_env;
    QString m_callLog;
};

void TestUserWidgets::init()
{
    m_env = std::make_unique<ZelkTestEnvironment>();
    m_env->useSourceResources();
    ZelkConfigIni::setBaseDir(m_env->workDir());
    m_callLog = m_env->path(QStringLiteral("calls.log"));
    // Set before a test signs in, so the login calls go to a file of this test alone.
    m_env->setEnv("ZELK_LOGIN_CALL_LOG", QFile::encodeName(m_callLog));
    // Setting an invalid value removes a dynamic property. The "never asked" row of changeUser()
    // needs isCanQuit to be absent, not merely false, after a row that set it to true.
    qApp->setProperty("isCanQuit", QVariant());
    qApp->setProperty("ExitCmd", QVariant());
}

void TestUserWidgets::cleanup()
{
    // The login object outlives a test, so it is signed out here, while the folders it was used
    // with still exist; m_env goes last.
    if (VekLoginIntf *login = VekLoginLibrary::loginIntf())
        login->logout();
    clearQuitRequest();
    m_env.reset();
}

void TestUserWidgets::signIn()
{
    // The result is chosen through the environment before login() is called, so this must come
    // first. To get another result later, a test has to sign out, change the variable and sign in
    // again.
    m_env->setEnv("ZELK_LOGIN_RESULT", "online");
    QVERIFY(VekLoginLibrary::loginIntf());
    VekLoginLibrary::loginIntf()->login();
}

// The format is given apart from the name, so a file can carry a suffix its content does not
// match: writeImage("avatar.png", "JPEG") writes a JPEG. The picture is 30 by 20, unlike the
// label's own size, so scaling shows.
QString TestUserWidgets::writeImage(const QString &name, const char *format)
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = m_env->path(name);
    image.save(path, format);
    return path;
}

void TestUserWidgets::avatarFileByRole_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QString>("expected");
    // Roles 0 to 2 have a picture each and role 3 gets the general one. The last row has role 0
    // again, but with a file, which must win over the boss picture.
    QTest::newRow("boss") << 0 << false << QStringLiteral(":/Resources/Resources/userlog_boss.png");
    QTest::newRow("manager") << 1 << false << QStringLiteral(":/Resources/Resources/userlog_manager.png");
    QTest::newRow("employee") << 2 << false << QStringLiteral(":/Resources/Resources/userlog_empol.png");
    QTest::newRow("other") << 3 << false << QStringLiteral(":/Resources/Resources/userlog.png");
    QTest::newRow("file wins") << 0 << true << QStringLiteral("file");
}

void TestUserWidgets::avatarFileByRole()
{
    QFETCH(int, role);
    QFETCH(bool, withFile);
    QFETCH(QString, expected);
    VekLoginRecord record;
    record.role = role;
    // Without a file the record still names one that does not exist. The fallback must therefore
    // come from looking at the disk, not from an empty name.
    record.avatarFile = withFile ? writeImage(QStringLiteral("a.png"), "PNG") : m_env->path(QStringLiteral("gone.png"));
    const QString file = VekAvatarImage::fileFor(record);
    // The word "file" in the table is only a marker, as the real path is known once the image is
    // written.
    QCOMPARE(file, withFile ? record.avatarFile : expected);
    // Whatever path is chosen must load, so a misspelt resource name fails here too.
    QVERIFY(!VekAvatarImage::load(file).isNull());
}

void TestUserWidgets::avatarLabelReadsAnyFormat_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("JPEG named .png") << QByteArray("JPEG");
    QTest::newRow("BMP named .png") << QByteArray("BMP");
    QTest::newRow("missing") << QByteArray();
}

void TestUserWidgets::avatarLabelReadsAnyFormat()
{
    QFETCH(QByteArray, format);
    const QString path = format.isEmpty() ? m_env->path(QStringLiteral("none.png"))
                                          : writeImage(QStringLiteral("avatar.png"), format.constData());
    VekUserIconLabel label;
    // The label takes its size from the background picture before an avatar is set.
    QCOMPARE(label.size(), QPixmap(QStringLiteral(":/Resources/Resources/userBackImg.png")).size());
    label.setUserIcon(path);
    QCOMPARE(label.userIcon(), path);
    const QPixmap shown = label.innerLabel()->pixmap(Qt::ReturnByValue);
    if (format.isEmpty()) {
        QVERIFY(shown.isNull());
        // Without a picture the label stays transparent, so the background shows; the white ground
        // goes only with a picture.
        QCOMPARE(label.innerLabel()->styleSheet(), QStringLiteral("QLabel{background: transparent;}"));
    } else {
        QVERIFY(!shown.isNull());
        // The 30 by 20 image comes out at the size of the label.
        QCOMPARE(shown.size(), label.size());
        QCOMPARE(label.innerLabel()->styleSheet(), QStringLiteral("QLabel{background-color: #FFFFFF;}"));
    }
}

void TestUserWidgets::logOut_data()
{
    QTest::addColumn<bool>("canQuit");
    QTest::newRow("pages agree") << true;
    QTest::newRow("a page refuses") << false;
}

void TestUserWidgets::logOut()
{
    QFETCH(bool, canQuit);
    signIn();
    const QString saved = m_env->writeFile(QStringLiteral("data/Zelk/vekloginoption.xml"), "<option/>");
    // Makes sure the file lies where the program keeps it. Otherwise the check after a refused
    // sign-out would hold for a file the widget never looks at.
    QCOMPARE(saved, appDataDir() + QStringLiteral("vekloginoption.xml"));
    VekUserIconLabel label;
    QSignalSpy asked(&label, &VekUserIconLabel::isCanQuitExe);
    // Stands in for the pages. Sender and receiver are on one thread, so the answer is set before
    // the emit returns and slotExitLogin can read it right after.
    connect(&label, &VekUserIconLabel::isCanQuitExe, this, [canQuit] { qApp->setProperty("isCanQuit", canQuit); });
    // Drops the calls made by signing in, so that what follows holds only those of signing out.
    QFile::remove(m_callLog);
    label.slotExitLogin();
    QCOMPARE(asked.count(), 1);
    QCOMPARE(QFileInfo::exists(saved), !canQuit);
    // Both ends are anchored, so only lines that are exactly one of the two names remain. Their
    // order counts: the account option is changed before the login is cleared.
    const QStringList calls = readLines(m_callLog).filter(QRegularExpression(QStringLiteral("^(accountOption|clearLogin)$")));
    const QStringList expected = canQuit ? QStringList{QStringLiteral("accountOption"), QStringLiteral("clearLogin")}
                                         : QStringList();
    QCOMPARE(calls, expected);
    QCOMPARE(qApp->property("ExitCmd").toString(), canQuit ? QStringLiteral("-ExitVek") : QString());
}

void TestUserWidgets::changeUser_data()
{
    QTest::addColumn<bool>("canQuit");
    QTest::newRow("pages agree") << true;
    // Here the property does not exist at all, which must count as a refusal, just like false.
    QTest::newRow("never asked") << false;
}

void TestUserWidgets::changeUser()
{
    QFETCH(bool, canQuit);
    if (canQuit)
        qApp->setProperty("isCanQuit", true);
    VekUserIconLabel label;
    ZelkMessageCapture capture;
    QEventLoop loop;
    // The slot runs from inside the loop, because an exit request acts on loops that are running.
    // An application exit ends this loop too and hands it its code, so the code can be read from
    // exec().
    QTimer::singleShot(0, &label, &VekUserIconLabel::slotChangeUser);
    // Ends the loop with -1 when nobody asked for the exit, which is what the refused row expects
    // after 300 ms.
    QTimer::singleShot(300, &loop, [&loop] { loop.exit(-1); });
    QCOMPARE(loop.exec(), canQuit ? int(ZelkExitCodes::SwitchAccountExitCode) : -1);
    QCOMPARE(capture.texts(QStringLiteral("\"切换登录\"")).size(), canQuit ? 1 : 0);
}

void TestUserWidgets::popupStaysWhileEntered()
{
    QWidget window;
    window.resize(600, 400);
    auto *label = new VekUserIconLabel(&window);
    label->move(400, 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ZelkUserInfoWidget *popup = label->popup();
    // The popup is a child of the window, not of the label, so it is not cut off at the label's
    // edges and both geometries below are in the same coordinates.
    QCOMPARE(popup->parentWidget(), &window);

    label->slotStart();
    // The popup comes with a delay after the label is entered, so its appearance is awaited.
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), ZelkTestHangMs);
    QCOMPARE(popup->geometry().right(), label->geometry().right());
    // bottom() is the last row inside the label, y + height - 1. Adding 1 gives the first row
    // below it, and 7 more are the gap.
    QCOMPARE(popup->y(), label->geometry().bottom() + 1 + 7);
    // Changes the picture while the popup is open.
    label->setUserIcon(QStringLiteral(":/Resources/Resources/userlog_manager.png"));
    keepPicture(&window, QStringLiteral("user-popup.png"));
    // Into the popup within 300 ms of leaving the label: it stays.
    label->slotStop();
    // The events are sent by hand, so the result does not depend on where the mouse really is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(popup, &enter);
    // Longer than the 300 ms the popup has to be entered in, so a hide that was not called off
    // would have happened by now.
    QTest::qWait(450);
    QVERIFY(popup->isVisible());
    // Out of it: it goes.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(popup, &leave);
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), ZelkTestHangMs);
}

void TestUserWidgets::cardShowsTheRecord_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("avatar");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("loginType");
    // State 2 is online, 3 offline and 1 still signing in, which reads as online as well. The
    // avatar column says what kind of file to write; "picture" under shown means the record's own
    // file is expected.
    QTest::newRow("online, own picture") << 2 << QStringLiteral("picture") << QStringLiteral("picture")
                                         << QStringLiteral("在线");
    // The picture exists, yet the offline card shows the default one.
    QTest::newRow("offline, default") << 3 << QStringLiteral("picture")
                                      << QStringLiteral(":/Resources/Resources/userBackImg.png")
                                      << QStringLiteral("离线");
    // The file is there but holds no image. The general picture appears then, not the boss one,
    // though the record has that role.
    QTest::newRow("no image") << 2 << QStringLiteral("text") << QStringLiteral(":/Resources/Resources/userlog.png")
                              << QStringLiteral("在线");
    // With no file at all the picture follows the role, which cardShowsTheRecord() sets to Boss.
    QTest::newRow("signing in, role") << 1 << QString() << QStringLiteral(":/Resources/Resources/userlog_boss.png")
                                      << QStringLiteral("在线");
}

void TestUserWidgets::cardShowsTheRecord()
{
    QFETCH(int, state);
    QFETCH(QString, avatar);
    QFETCH(QString, shown);
    QFETCH(QString, loginType);
    VekLoginRecord record;
    record.userName = QStringLiteral("张伟");
    record.accountLine = QStringLiteral("zhangwei");
    record.companyLine = QStringLiteral("示例工程造价咨询有限公司");
    record.role = VekLoginRecord::Boss;
    if (avatar == QLatin1String("picture"))
        record.avatarFile = writeImage(QStringLiteral("avatar.pngZELK"), "JPEG");
    else if (avatar == QLatin1String("text"))
        record.avatarFile = m_env->writeFile(QStringLiteral("avatar.pngZELK"), "<html>no picture</html>");
    ZelkUserInfoWidget card;
    QCOMPARE(card.size(), QSize(271, 87));
    card.setUserInfo(record, QStringLiteral("first"), state);
    QCOMPARE(card.shownAvatarFile(), shown == QLatin1String("picture") ? record.avatarFile : shown);
    // Holds for all rows, so the card is never left without a picture.
    QVERIFY(!card.iconLabel()->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(card.nameLabel()->text(), record.userName);
    QCOMPARE(card.userLabel()->text(), record.accountLine);
    QCOMPARE(card.companyLabel()->text(), record.companyLine);
    QVERIFY(card.companyLabel()->wordWrap());
    QCOMPARE(card.loginTypeLabel()->text(), loginType);
    keepPicture(&card, QStringLiteral("user-card-%1.png").arg(QTest::currentDataTag()));
}

void TestUserWidgets::cardRowHoldsNameAndAccount_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("nameWhole");
    QTest::addColumn<bool>("accountWhole");
    // Where the row ends: the form's place of the account, else the card's
    // frame, less a margin.
    QTest::addColumn<int>("end");
    // 235 is the last column of the account as the form places it: it starts at 125 and is 111
    // wide, and 125 + 111 - 1 = 235.
    QTest::newRow("short name") << QStringLiteral("张伟") << QStringLiteral("13800138000") << true << true << 235;
    // Without a name of its own the sign-in shows the login name.
    QTest::newRow("login name") << QStringLiteral("zhangwei") << QStringLiteral("zhangwei") << true << true << 235;
    QTest::newRow("long name") << QStringLiteral("阿卜杜热合曼") << QStringLiteral("10086") << true << true << 235;
    // The account now runs to 262, which is 8 columns short of the card's last one, 270, as the
    // card is 271 wide. It is still too long there and is shortened.
    QTest::newRow("long login") << QStringLiteral("张伟") << QStringLiteral("zhangwei.consulting2026") << true << false
                                << 262;
    // Both texts are too long, so both labels are shortened and share the row.
    QTest::newRow("long login as name") << QStringLiteral("zhangwei.consulting2026")
                                        << QStringLiteral("zhangwei.consulting2026") << false << false << 262;
    QTest::newRow("both long") << QStringLiteral("abdurahman.tursun") << QStringLiteral("abdurahman.tursun@example.com")
                               << false << false << 262;
}

void TestUserWidgets::cardRowHoldsNameAndAccount()
{
    QFETCH(QString, name);
    QFETCH(QString, account);
    QFETCH(bool, nameWhole);
    QFETCH(bool, accountWhole);
    QFETCH(int, end);
    VekLoginRecord record;
    record.userName = name;
    record.accountLine = account;
    ZelkUserInfoWidget card;
    card.setUserInfo(record, QString(), 2);
    QLabel *nameLabel = card.nameLabel();
    QLabel *userLabel = card.userLabel();
    // Every text fits where it is drawn, the name before the account on
    // the form's row, which a short name leaves as the form has it.
    QCOMPARE(zelkWindowFitProblems(&card), QStringList());
    QCOMPARE(nameLabel->x(), 70);
    // right() is the last column of the name; 1 more is the first free one and 5 is the gap. For
    // the short name 70 + 50 - 1 = 119, and 119 + 1 + 5 = 125, where the form has the account.
    QCOMPARE(userLabel->x(), nameLabel->geometry().right() + 1 + 5);
    QCOMPARE(userLabel->geometry().right(), end);
    if (QTest::currentDataTag() == QLatin1String("short name")) {
        QCOMPARE(nameLabel->geometry(), QRect(70, 9, 50, 16));
        QCOMPARE(userLabel->geometry(), QRect(125, 9, 111, 16));
    }
    const QVector<std::tuple<QLabel *, QString, bool>> texts = {{nameLabel, name, nameWhole},
                                                                {userLabel, account, accountWhole}};
    for (const auto &[label, text, whole] : texts) {
        if (whole) {
            QCOMPARE(label->text(), text);
            // A text shown whole has no tooltip, so hovering tells nothing twice.
            QVERIFY(label->toolTip().isEmpty());
            continue;
        }
        // Shortened, the whole text a hover away, in all the room the
        // label has: less than a letter of it stays empty.
        QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
        QCOMPARE(label->toolTip(), text);
        const int shown = label->fontMetrics().horizontalAdvance(label->text());
        const int em = label->fontMetrics().horizontalAdvance(QLatin1Char('M'));
        // If the label were 100 px wide and an M took 12, the shortened text would have to fill
        // more than 88 px. This catches a cut that is made for a narrower label than the one
        // shown.
        QVERIFY2(shown > label->width() - em,
                 qPrintable(QStringLiteral("%1 of %2 px used").arg(shown).arg(label->width())));
    }
    keepPicture(&card, QStringLiteral("user-card-row-%1.png").arg(QTest::currentDataTag()));
}

void TestUserWidgets::tooltipGrowsForLongCompanies()
{
    signIn();
    ZelkUserInfoTooltip tooltip;
    QCOMPARE(tooltip.card()->size(), QSize(150, 98));
    // Pairs of letters in the company name and the card's height after it. Up to 20 letters fit at
    // 98, 21 add 14 px and 35 add 14 more. The last pair is a short name again: the card keeps the
    // 126 it has grown to, so the order of the steps matters.
    const QList<QPair<int, int>> steps = {{20, 98}, {21, 112}, {35, 126}, {5, 126}};
    for (const auto &step : steps) {
        const QString company(step.first, QChar(0x5DE5));
        // Changes the record of the signed-in user in place, which needs the signIn() above. The
        // tooltip takes it over at refresh().
        QVERIFY(VekLoginLibrary::updateCurrentUser([&company](VekLoginRecord &r) { r.companyLine = company; }));
        tooltip.refresh();
        QCOMPARE(tooltip.companyLabel()->text(), company);
        QCOMPARE(tooltip.card()->size(), QSize(150, step.second));
    }
    // A company name on two lines breaks before its legal form.
    QVERIFY(VekLoginLibrary::updateCurrentUser(
        [](VekLoginRecord &r) { r.companyLine = QStringLiteral("示例工程造价咨询有限公司"); }));
    tooltip.refresh();
    // The first eight letters stay on one line and the last four, the legal form, go to the next
    // as a whole.
    QCOMPARE(tooltip.companyLabel()->text(), QStringLiteral("示例工程造价咨询\n有限公司"));
    QCOMPARE(tooltip.statusLabel()->text(), QStringLiteral("在线"));
    keepPicture(tooltip.card(), QStringLiteral("user-tooltip.png"));
    QVERIFY(tooltip.statusIcon()->styleSheet().endsWith(QStringLiteral("/Skin/SuspendedBar/online.png);")));
    // The offline result takes effect with a new login, hence out, change, in.
    VekLoginLibrary::loginIntf()->logout();
    m_env->setEnv("ZELK_LOGIN_RESULT", "offline");
    VekLoginLibrary::loginIntf()->login();
    tooltip.refresh();
    QCOMPARE(tooltip.statusLabel()->text(), QStringLiteral("离线"));
    QVERIFY(tooltip.statusIcon()->styleSheet().endsWith(QStringLiteral("/Skin/SuspendedBar/offline.png);")));
}

void TestUserWidgets::tooltipShortensLongNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("nameWhole");
    QTest::addColumn<bool>("accountWhole");
    QTest::newRow("short") << QStringLiteral("张伟") << QStringLiteral("zhangwei") << true << true;
    QTest::newRow("long login") << QStringLiteral("张伟") << QStringLiteral("zhangwei.consulting2026") << true << false;
    QTest::newRow("long login as name") << QStringLiteral("zhangwei.consulting2026")
                                        << QStringLiteral("zhangwei.consulting2026") << false << false;
}

// The tooltip keeps its width: what does not fit ends in an ellipsis, not
// in half a letter, and the whole text is the label's tooltip.
void TestUserWidgets::tooltipShortensLongNames()
{
    QFETCH(QString, name);
    QFETCH(QString, account);
    QFETCH(bool, nameWhole);
    QFETCH(bool, accountWhole);
    signIn();
    // The sign-in brings a record of its own; its name and account are replaced before the tooltip
    // first reads them.
    QVERIFY(VekLoginLibrary::updateCurrentUser([&](VekLoginRecord &r) {
        r.userName = name;
        r.accountLine = account;
    }));
    ZelkUserInfoTooltip tooltip;
    tooltip.refresh();
    tooltip.show();
    // The window has to be really on screen before the fit is measured, as only then the labels
    // have their final places.
    QVERIFY(QTest::qWaitForWindowExposed(&tooltip));
    // Here the width is fixed, unlike the card's row in the popup, where the account may run on to
    // the right.
    QCOMPARE(tooltip.card()->width(), 150);
    QCOMPARE(zelkWindowFitProblems(&tooltip), QStringList());
    const QVector<QPair<QLabel *, QPair<QString, bool>>> shown = {{tooltip.nameLabel(), {name, nameWhole}},
                                                                   {tooltip.accountLabel(), {account, accountWhole}}};
    for (const auto &label : shown) {
        const QString text = label.second.first;
        if (label.second.second) {
            QCOMPARE(label.first->text(), text);
            QVERIFY(label.first->toolTip().isEmpty());
        } else {
            QVERIFY2(label.first->text().endsWith(QChar(0x2026)), qPrintable(label.first->text()));
            // chopped(1) takes off the ellipsis, which is a single character. What remains must be
            // the unchanged start of the text: "zhangwei.c…" leaves "zhangwei.c".
            QVERIFY(text.startsWith(label.first->text().chopped(1)));
            QCOMPARE(label.first->toolTip(), text);
        }
    }
    keepPicture(tooltip.card(), QStringLiteral("user-tooltip-%1.png").arg(QTest::currentDataTag()));
}

void TestUserWidgets::menuActions()
{
    const QString capture = m_env->path(QStringLiteral("shell.log"));
    // Opened addresses are written to this file, so the test can read what the menu asked for.
    m_env->setEnv("ZELK_SHELL_CAPTURE", QFile::encodeName(capture));
    setConfigIniValue(ZelkSiteSettings::CompanionWebsiteKey, QStringLiteral("http://127.0.0.1:9"));
    QWidget window;
    // As on desktops that hide menu icons: the menu still shows its own.
    QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus, true);
    // The attribute belongs to the whole application. The guard puts it back even when a failed
    // check leaves the function early.
    const auto restore = qScopeGuard([] { QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus, false); });
    VekMenu menu(&window);
    QStringList texts;
    for (QAction *action : menu.actions()) {
        texts << action->text();
        // A picture that is really there, not only a file name.
        QVERIFY2(!action->icon().pixmap(16, 16).isNull(), qPrintable(action->text()));
        // With the attribute set, an action hides its icon unless told otherwise, so the menu must
        // have turned it on for every entry.
        QVERIFY2(action->isIconVisibleInMenu(), qPrintable(action->text()));
    }
    // Checks the order as well, since the entry triggered below is picked by its place, at(4).
    QCOMPARE(texts, (QStringList{QStringLiteral("选项设置"), QStringLiteral("新版特性"), QStringLiteral("入群交流"),
                                 QStringLiteral("我要吐槽"), QStringLiteral("特别鸣谢")}));
    ZelkMessageCapture messages;
    menu.actions().at(4)->trigger();
    // One line was written: the kind of request, a tab, and the address, which is the site from
    // the settings with the page added.
    QCOMPARE(readLines(capture), QStringList{QStringLiteral("open-url\thttp://127.0.0.1:9/special_thanks")});
    QCOMPARE(messages.texts(QStringLiteral("\"特别鸣谢\" \"\"")).size(), 1);
    // Triggering the last entry must not open the options page, which belongs to the first.
    QVERIFY(!menu.isOptionsPageOpen());
    // popup() returns at once, where exec() would block until the menu closes.
    menu.popup(QPoint(10, 10));
    keepPicture(&menu, QStringLiteral("function-menu.png"));
    menu.hide();
}

// Starts the tests with a GUI application, which the widgets need. The .moc file follows because
// the class is declared in this .cpp.
ZELK_TEST_GUI_MAIN(TestUserWidgets)
#include "tst_userwidgets.moc"
