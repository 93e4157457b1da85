/*
 * Drives ZelkChooseFileForm through its buttons, slots and title bar, then reads back its file
 * list, tables, layout and the questions it raised. init() gives a test its own environment,
 * presence connection and empty employee list, and cleanup() takes these down after the window
 * that borrows them. Most tests get the window from makeWindow() with no server link. The two
 * about look-ups start a test message server and build the window on a live TCPConnection. Where a
 * Send has to stay under way, a QTcpServer that accepts and says nothing plays the recipient, its
 * port passed on in ZELK_PEER_PORT before the Send. Questions are answered by the rules from
 * setRules() and collected by shown().
 */
#include "ZelkFileDialogCheck.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestMessageServer.h"

#include "../support/ZelkScriptedSender.h"
#include "../support/ZelkWindowTestFixture.h"

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "FileTrans/Engine/TCPServiceServerListen.h"
#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/UDPConnection.h"
#include "FileTrans/Connection/ZelkColleagueLookup.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Windows/ZelkChooseFileForm.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Module/ZelkFileTransfer.h"
#include "FileTrans/Connection/ZelkGetOrganizationThread.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"
#include "FileTrans/Records/ZelkRecentPersons.h"
#include "FileTrans/Engine/ZelkSendJob.h"
#include "FileTrans/Windows/ZelkFocusTextEdit.h"
#include "FileTrans/Windows/ZelkTableWidget.h"
#include "Controls/ZelkFileDialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

// The send window on a temporary tree: the file list, the Send checks, the
// progress rows and the way it closes.
class tst_SendWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once, and init() and cleanup() around each test, for each data
    // row too. A slot ending in _data fills the table that its namesake reads with QFETCH.
    void initTestCase();
    void init();
    void cleanup();
    void numbersEntriesAcrossFoldersAndFiles();
    void refusesEmptyFoldersAndDuplicates_data();
    void refusesEmptyFoldersAndDuplicates();
    void removedFileReturnsWithNewNumber();
    void lastColumnWidths_data();
    void lastColumnWidths();
    void sendChecksInOrder();
    void recipientSendingToMeStopsTheSend();
    void offerTooLargeForOneMessage_data();
    void offerTooLargeForOneMessage();
    void sendActsOnItsOwnAnswer_data();
    void sendActsOnItsOwnAnswer();
    void sendAfterTheLinkDrops_data();
    void sendAfterTheLinkDrops();
    void progressRowsFollowTheManagers();
    void summaryEndsOrReturns_data();
    void summaryEndsOrReturns();
    void closingWithoutTransferDestroysSoon();
    void closingDuringTransferWaitsForManagers_data();
    void closingDuringTransferWaitsForManagers();
    void moduleKeepsOneWindowAndReopensAfterClosing();
    void tileDropSendOutlivesAReload();
    void addButtonsOpenQtsDialogWhereTheUserWorks_data();
    void addButtonsOpenQtsDialogWhereTheUserWorks();

private:
    ZelkChooseFileForm *makeWindow();
    void setRules(const QJsonObject &rules);
    QStringList shown() const;
    QString makeFile(const QString &relative, const QByteArray &data = "data");
    ST_EmployeeInfo *recipient(const QString &id, int status = 0);
    QList<int> flagsOf(const QString &key) const;

    // The window, the log of questions and the temporary tree depend on it, so it is made first
    // and released last.
    std::unique_ptr<ZelkTestEnvironment> m_env;
    // The windows made here get this as a raw pointer, so it has to outlive them. The two module
    // tests reset it before they start, because the module brings its own.
    std::unique_ptr<UDPConnection> m_presence;
    // A QPointer, because a test may delete the window itself. It then reads null, and the delete
    // in cleanup() does nothing.
    QPointer<ZelkChooseFileForm> m_window;
    // Owns the records that recipient() makes. The window and its job hold plain pointers to them,
    // so they may go only after the window.
    QList<ST_EmployeeInfo *> m_people;
};

void tst_SendWindow::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, which rely on being signed in as ME.
    QVERIFY2(zelkSignInAsMe(), "login stand-in not found beside the test");
    ZelkUiRuleAnswers::install();
}

void tst_SendWindow::init()
{
    m_env.reset(new ZelkTestEnvironment);
    m_env->useSourceResources();
    m_env->setEnv("ZELK_UI_LOG", QFile::encodeName(m_env->path("ui.log")));
    setRules(QJsonObject());
    m_presence.reset(new UDPConnection);
    // The employee list is a singleton and outlives a test. A peer left over from another test
    // could make a Send start where none is expected.
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
}

void tst_SendWindow::cleanup()
{
    // The window goes first: it still points at the people and the presence connection released
    // below. Deleting null is fine for tests that made no window of their own.
    delete m_window.data();
    // The look-up tests replace the current user with a record that names their own server, so the
    // usual login is put back for the next test.
    zelkSignInAsMe();
    qDeleteAll(m_people);
    m_people.clear();
    m_presence.reset();
    // Drops the listener that recipientSendingToMeStopsTheSend() creates, together with the
    // incoming job it knows of.
    TCPServiceServerListen::releaseInstance();
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
    m_env.reset();
}

// The first argument, the server link, is null here; tests that need one construct the window
// themselves. Call it once per test, since a second call would overwrite m_window and leave the
// earlier window to nobody.
ZelkChooseFileForm *tst_SendWindow::makeWindow()
{
    m_window = new ZelkChooseFileForm(nullptr, m_presence.get(), nullptr);
    m_window->show();
    return m_window;
}

// A key is a piece of the question's text and the value picks the answer: for "文件正在传输", 0 answers
// 否 and 1 answers 是. Needs m_env, so it can't be called before init() has made that.
void tst_SendWindow::setRules(const QJsonObject &rules)
{
    zelkSetUiRules(*m_env, rules);
}

// Lists the questions in the order they came, gathered since the test began. Asking twice doesn't
// empty it, so later checks have to count earlier questions too.
QStringList tst_SendWindow::shown() const
{
    return zelkUiQuestions(*m_env);
}

// Writes below tree/ and returns the full path. The default content is 4 bytes long; tests that
// check sizes pass their own.
QString tst_SendWindow::makeFile(const QString &relative, const QByteArray &data)
{
    return m_env->writeFile("tree/" + relative, data);
}

// The name is "同事" plus the id, which the expected labels, summaries and offline messages spell
// out. The record stays owned by m_people, so callers must not delete it.
ST_EmployeeInfo *tst_SendWindow::recipient(const QString &id, int status)
{
    auto *e = new ST_EmployeeInfo;
    e->employeeId = id;
    e->realName = QStringLiteral("同事") + id;
    e->status = status;
    m_people << e;
    return e;
}

// Returns the entry's own number first, then those of the files inside it. The key is the absolute
// path. An unknown key yields the flag of a default entry instead of failing, so a wrong path
// shows up as a mismatch in the caller.
QList<int> tst_SendWindow::flagsOf(const QString &key) const
{
    QList<int> flags;
    const ZelkTransFileInfo entry = m_window->files().value(key);
    flags << entry.fileFlag;
    for (const ZelkTransFileInfo &sub : entry.subFiles)
        flags << sub.fileFlag;
    return flags;
}

void tst_SendWindow::numbersEntriesAcrossFoldersAndFiles()
{
    makeWindow();
    // The contents are 2 and 3 bytes long so that the folder's total below can be told from either
    // file alone.
    const QString b = makeFile("docs/b.txt", "bb");
    makeFile("docs/A/z.txt", "zzz");
    const QString later = makeFile("later.txt");
    const QString docs = QFileInfo(b).absolutePath();
    m_window->addFileUrls({QUrl::fromLocalFile(docs), QUrl::fromLocalFile(later)});
    // One counter runs across the whole call: the folder takes 1, its two files 2 and 3, and the
    // loose file after it 4.
    QCOMPARE(flagsOf(docs), (QList<int>{1, 2, 3}));
    // The file in the subfolder comes before b.txt, although b.txt was written first. Relative
    // paths begin with the name of the added folder, not with the root of the tree.
    QCOMPARE(m_window->files().value(docs).subFiles.at(0).relativePath, QStringLiteral("docs/A/z.txt"));
    QCOMPARE(flagsOf(later), QList<int>{4});
    auto *table = m_window->findChild<ZelkTableWidget *>("tableWidget");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("文件夹"));
    // 2 bytes of b.txt plus 3 of z.txt.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("5B"));
    // Counts files at any depth; the subfolder A isn't one of them.
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("2"));
    // The widget in the last column carries the entry's path as its object name, which is how the
    // row is tied to its key.
    QVERIFY(table->cellWidget(0, 4)->findChild<QWidget *>(docs));
    zelkKeepPicture(m_window, "filetrans-send-list.png");
}

void tst_SendWindow::refusesEmptyFoldersAndDuplicates_data()
{
    // An empty message column stands for no question at all: a duplicate is dropped silently.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty folder") << QString("empty") << QStringLiteral("亲，文件夹为空哟！");
    QTest::newRow("hidden files only") << QString("hidden") << QStringLiteral("亲，文件夹为空哟！");
    QTest::newRow("duplicate") << QString("duplicate") << QString();
}

void tst_SendWindow::refusesEmptyFoldersAndDuplicates()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    makeWindow();
    const QString file = makeFile("one.txt");
    m_window->addFileUrls({QUrl::fromLocalFile(file)});
    QString path = file;
    if (what == "empty") {
        // The folder to be added holds another folder but no file, so this covers nested emptiness
        // as well.
        path = m_env->path("tree/empty/sub");
        QDir().mkpath(path);
        // Steps up from tree/empty/sub to tree/empty, which is what gets added.
        path = QFileInfo(path).absolutePath();
    } else if (what == "hidden") {
        // The leading dot is what hides the file; the folder around it then counts as empty.
        path = QFileInfo(makeFile("hid/.secret")).absolutePath();
    }
    m_window->addFileUrls({QUrl::fromLocalFile(path)});
    QCOMPARE(m_window->files().size(), 1);
    QCOMPARE(m_window->findChild<ZelkTableWidget *>("tableWidget")->rowCount(), 1);
    QCOMPARE(shown(), message.isEmpty() ? QStringList() : QStringList{message});
    // A refused folder used up a number; a duplicate did not.
    m_window->addFileUrls({QUrl::fromLocalFile(makeFile("two.txt"))});
    // one.txt has number 1. After a refused folder, which took 2, two.txt gets 3; after the
    // duplicate it gets 2.
    QCOMPARE(flagsOf(QFileInfo(m_env->path("tree/two.txt")).absoluteFilePath()),
             QList<int>{what == "duplicate" ? 2 : 3});
}

void tst_SendWindow::removedFileReturnsWithNewNumber()
{
    makeWindow();
    const QString a = makeFile("a.txt");
    const QString b = makeFile("b.txt");
    m_window->addFileUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    // Takes the same absolute path that files() uses as its key.
    m_window->slotCancelFile(QFileInfo(a).absoluteFilePath());
    QCOMPARE(m_window->files().keys(), QStringList{QFileInfo(b).absoluteFilePath()});
    auto *table = m_window->findChild<ZelkTableWidget *>("tableWidget");
    QCOMPARE(table->rowCount(), 1);
    // The row of b.txt has moved up to 0, so rows and files stay in step after a removal.
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("b.txt"));
    m_window->addFileUrls({QUrl::fromLocalFile(a)});
    // a.txt had 1 and b.txt has 2. The freed 1 isn't handed out again, so a number never means two
    // different entries within this window.
    QCOMPARE(flagsOf(QFileInfo(a).absoluteFilePath()), QList<int>{3});
}

void tst_SendWindow::lastColumnWidths_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("people");
    QTest::addColumn<int>("fileColumn");
    QTest::addColumn<int>("statusColumn");
    // The two rows sit on either side of the change: from 5 to 6 files and from 2 to 3 people, the
    // last column of each table becomes 10 narrower.
    QTest::newRow("5 files, 2 people") << 5 << 2 << 70 << 55;
    QTest::newRow("6 files, 3 people") << 6 << 3 << 60 << 45;
}

void tst_SendWindow::lastColumnWidths()
{
    QFETCH(int, files);
    QFETCH(int, people);
    QFETCH(int, fileColumn);
    QFETCH(int, statusColumn);
    makeWindow();
    for (int i = 0; i < files; ++i)
        m_window->addFileUrls({QUrl::fromLocalFile(makeFile(QStringLiteral("f%1.txt").arg(i)))});
    QList<ST_EmployeeInfo *> list;
    for (int i = 0; i < people; ++i)
        list << recipient(QStringLiteral("R%1").arg(i));
    // The recipients have to be set before initSendStatusTable(), which makes one status row for
    // each.
    m_window->setRecipients(list);
    auto *fileTable = m_window->findChild<ZelkTableWidget *>("tableWidget");
    QCOMPARE(fileTable->columnWidth(4), fileColumn);
    QCOMPARE(fileTable->columnWidth(3), 70);
    // Called directly, so the window takes its sending layout without a Send and no job has to
    // run.
    m_window->initSendStatusTable();
    QCOMPARE(m_window->width(), int(ZelkChooseFileForm::SendingWidth));
    // The crosses go, the count column takes their room.
    QVERIFY(fileTable->isColumnHidden(4));
    // The count column's 70 grows by the width of the hidden column: 70 + 70 = 140, or 70 + 60 =
    // 130 when the scroll bar takes its share.
    QCOMPARE(fileTable->columnWidth(3), fileTable->verticalScrollBar()->isVisible() ? 130 : 140);
    auto *status = m_window->findChild<QTableWidget *>("tableWidgetSendStatus");
    QCOMPARE(status->rowCount(), people);
    QCOMPARE(status->columnWidth(3), statusColumn);
    QCOMPARE(status->item(0, 1)->text(), QStringLiteral("未开始"));
    // mid() cuts the names to the number of people in the row, so two people give "同事R0,同事R1".
    QCOMPARE(m_window->findChild<QLabel *>("label")->text(),
             QStringList({"同事R0", "同事R1", "同事R2"}).mid(0, people).join(','));
}

void tst_SendWindow::sendChecksInOrder()
{
    makeWindow();
    auto *send = m_window->findChild<QPushButton *>("btn_Send");
    // Neither recipient nor file is set at this point, yet only the missing recipient is reported.
    // The second click, with a recipient, gets as far as the file check.
    QTest::mouseClick(send, Qt::LeftButton);
    m_window->setRecipients({recipient("R")});
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(shown(), (QStringList{QStringLiteral("请指定接收人。"), QStringLiteral("请指定发送文件。")}));
    QVERIFY(!m_window->job()->isRunning());
}

void tst_SendWindow::recipientSendingToMeStopsTheSend()
{
    // Has to exist before the sender connects. It is shared by the process, and cleanup() releases
    // it.
    TCPServiceServerListen *listen = TCPServiceServerListen::createInstance(nullptr);
    QVERIFY(listen->isListening());
    QSignalSpy offered(listen, &TCPServiceServerListen::sigReceiveJob);
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(listen->serverPort()));
    // The sender introduces itself as S to ME first; the offer follows once that is answered with
    // result 0.
    const ZelkScriptedSender::Answer *verified = sender.request(ZelkScriptedSender::verify("ME", "S"));
    QVERIFY(verified && verified->result == 0);
    sender.write(ZelkScriptedSender::offer("S", QStringLiteral("萨姆"), {{"a.txt", "FILE", 1, 1}}));
    // The offer travels over a socket. Without this wait the Send could be checked before the
    // listener knows that S is sending.
    QTRY_COMPARE_WITH_TIMEOUT(offered.count(), 1, ZelkTestHangMs);

    makeWindow();
    m_window->addFileUrls({QUrl::fromLocalFile(makeFile("a.txt"))});
    // S comes second, so the check has to look past the first recipient. One such person stops the
    // Send for OTHER as well.
    m_window->setRecipients({recipient("OTHER"), recipient("S")});
    QTest::mouseClick(m_window->findChild<QPushButton *>("btn_Send"), Qt::LeftButton);
    QCOMPARE(shown(), QStringList{QStringLiteral("您正在接收来自萨姆的文件，请接收完毕后再选择给其发送文件。")});
    QVERIFY(!m_window->job()->isRunning());
    QVERIFY(!m_window->isSendingLayout());
}

void tst_SendWindow::offerTooLargeForOneMessage_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("inAFolder");
    QTest::addColumn<int>("descriptionLength");
    QTest::addColumn<bool>("refused");
    // Two things can make the offer too long, the number of entries and the description. The same
    // 900 files pass when they lie in one folder, because the list then holds a single entry.
    QTest::newRow("900 files") << 900 << false << 0 << true;
    QTest::newRow("11,000 Chinese characters") << 1 << false << 11000 << true;
    QTest::newRow("900 files in a folder") << 900 << true << 0 << false;
    QTest::newRow("2,000 Chinese characters") << 1 << false << 2000 << false;
}

void tst_SendWindow::offerTooLargeForOneMessage()
{
    // The user hears at once what to change; nothing starts.
    QFETCH(int, files);
    QFETCH(bool, inAFolder);
    QFETCH(int, descriptionLength);
    QFETCH(bool, refused);
    makeWindow();
    QList<QUrl> urls;
    // Pads the index to six digits, so 7 becomes IMG_20260314_000007.jpg and the names are equally
    // long.
    for (int i = 0; i < files; ++i)
        urls << QUrl::fromLocalFile(makeFile(QString("photos/IMG_20260314_%1.jpg").arg(i, 6, 10, QChar('0'))));
    // Replaces the 900 urls by the one of the folder they lie in, taken from the first file.
    if (inAFolder)
        urls = {QUrl::fromLocalFile(QFileInfo(urls.first().toLocalFile()).absolutePath())};
    m_window->addFileUrls(urls);
    QCOMPARE(m_window->files().size(), inAFolder ? 1 : files);
    // U+6587 is a single QChar, so the length in the table is the number of characters.
    if (descriptionLength > 0)
        m_window->findChild<ZelkFocusTextEdit *>("textEdit")->setPlainText(QString(descriptionLength, QChar(0x6587)));
    m_window->setRecipients({recipient("R")});
    QTest::mouseClick(m_window->findChild<QPushButton *>("btn_Send"), Qt::LeftButton);
    const QString text =
        QStringLiteral("文件个数过多或文件说明过长，无法发送。请减少文件个数（可先将文件放入一个文件夹），或缩短文件说明。");
    // The rows that fit raise no question, which shows that the size check lets them through.
    QCOMPARE(shown(), refused ? QStringList{text} : QStringList());
    // Holds for the accepted rows too. Nothing here gives R an address, unlike
    // progressRowsFollowTheManagers(), and the window has no link to ask over.
    QVERIFY(!m_window->job()->isRunning());
    QVERIFY(!m_window->isSendingLayout());
    QVERIFY(m_window->findChild<QPushButton *>("btn_Send")->isEnabled());
}

void tst_SendWindow::sendActsOnItsOwnAnswer_data()
{
    // What reaches the window between its ask and the answer to it.
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("online");
    // These texts are also the keys the test branches on. One that matches neither of the first
    // two would run the status push branch, so keep both places the same.
    for (const char *between : {"an answer to an ask made before", "an answer to an ask made after",
                                "a status push"}) {
        QTest::addRow("%s, colleague online", between) << QString(between) << true;
        QTest::addRow("%s, colleague offline", between) << QString(between) << false;
    }
}

void tst_SendWindow::sendActsOnItsOwnAnswer()
{
    // Send to E2, whom the window's record shows offline as loaded, while
    // the organisation asks for E2 and E9 on the same link, or the server
    // pushes a status: only the answer to the Send's own ask decides
    // whether E2 is online and where he is. The other answers still reach
    // their own records.
    QFETCH(QString, between);
    QFETCH(bool, online);
    // "已离线" is the question of the offline rows. "文件正在传输" comes up when the online rows cancel
    // their Send at the end, and 1 lets that cancel go ahead.
    setRules({{"已离线", 0}, {"文件正在传输", 1}});
    // E2's peer port takes the connection and says nothing.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Set before the window exists, so a manager started by its Send connects to the silent server
    // and stays under way.
    m_env->setEnv("ZELK_PEER_PORT", QByteArray::number(silent.serverPort()));
    ZelkTestMessageServer server;
    // Runs without pushes of its own, so the one status push the window sees is the one sent
    // further down and the count of answers stays predictable.
    QVERIFY2(server.start({"--no-status-push"}), server.standardError().constData());
    VekLoginRecord record;
    record.employeeId = "ME";
    record.userName = "me";
    record.cloudAccountId = "G-ME";
    record.companyId = "C1";
    record.messageServerHost = "127.0.0.1";
    record.messageServerPort = QString::number(server.port());
    // Has to come before the link is made, since the link signs in with the current user's record
    // and server address.
    VekLoginLibrary::loginOptionIntf()->setCurrentUser(record);
    TCPConnection link(nullptr);
    ST_EmployeeInfoTansfer e2;
    e2.employeeId = "E2";
    e2.customerId = "C1";
    e2.cloudId = "G-E2";
    e2.ipv4List = {QHostAddress(QHostAddress::LocalHost).toIPv4Address()};
    // E2 counts as online because a second connection is signed in under his id. The offline rows
    // leave it out.
    std::unique_ptr<TCPConnection> colleague(online ? new TCPConnection(e2) : nullptr);
    // Both sign-ins run through the event loop. A Send before they are done would meet a server
    // that doesn't know E2 yet.
    QTRY_VERIFY_WITH_TIMEOUT(link.isSignedIn() && (!colleague || colleague->isSignedIn()), ZelkTestHangMs);

    m_window = new ZelkChooseFileForm(&link, m_presence.get(), nullptr);
    // Gone before the link it uses, however the test ends.
    const auto closeWindow = qScopeGuard([this] { delete m_window.data(); });
    m_window->show();
    m_window->addFileUrls({QUrl::fromLocalFile(makeFile("a.txt"))});
    // Loaded as offline and without an address, so a Send that starts must have learnt both from
    // an answer.
    ST_EmployeeInfo *r = recipient("E2", 2);
    m_window->setRecipients({r});
    QList<QList<quint32>> startedWith;
    // Copies the addresses at the moment the manager starts; reading the record later could show
    // what another answer wrote.
    connect(m_window->job(), &ZelkSendJob::sigManagerStarted, this,
            [&startedWith](ST_EmployeeInfo *e) { startedWith << e->ipv4List; });
    // The organisation's records belong to this load and are separate from the window's record of
    // E2, though the id is the same.
    auto load = QSharedPointer<ZelkOrganizationLoad>::create();
    QList<ST_EmployeeInfo *> organisation;
    for (const char *id : {"E2", "E9"}) {
        organisation << load->newEmployee();
        organisation.last()->employeeId = id;
    }
    auto *send = m_window->findChild<QPushButton *>("btn_Send");
    QSignalSpy answered(link.lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet);
    // The load goes along with the ask, which ties the records to it while the answer is out. A
    // failed QVERIFY in here leaves only the lambda, and the test runs on with the failure noted.
    const auto askForTheOrganisation = [&] {
        QVERIFY(link.lookup()->GetEmployeeStatusAndIP(organisation, {load}));
    };
    // Here the organisation's answer is the older one on the link and must not be taken for the
    // Send's.
    if (between == "an answer to an ask made before") {
        askForTheOrganisation();
        QTest::mouseClick(send, Qt::LeftButton);
    } else {
        // The server answers the Send's ask after the next one.
        QCOMPARE(server.control(QJsonObject{{"cmd", "hold-look-up"}, {"id", "ME"}}).value("ok"), QJsonValue(true));
        QTest::mouseClick(send, Qt::LeftButton);
        // The Send's ask is still held at this point, so the answer to this later ask overtakes
        // it.
        if (between == "an answer to an ask made after") {
            askForTheOrganisation();
        } else {
            // Waits until the trace shows the ask as held. Pushed any sooner, the status could
            // reach the window before it had asked at all.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&server] {
                    for (const QJsonObject &line : server.trace()) {
                        if (line.value("event").toString() == "held")
                            return true;
                    }
                    return false;
                }(),
                ZelkTestHangMs);
            // The push tells the truth about E2, online or offline, but carries no address. It
            // mustn't start or stop the Send.
            const QJsonObject push{{"cmd", "status"}, {"to", "ME"},
                                   {"ids", QJsonArray{QJsonObject{{"id", "E2"}, {"status", online ? "ONLINE" : "OFFLINE"}}}}};
            QCOMPARE(server.control(push).value("ok"), QJsonValue(true));
        }
    }

    const QString offline = QStringLiteral("同事E2已离线,无法发送文件。");
    if (online) {
        QTRY_VERIFY_WITH_TIMEOUT(!startedWith.isEmpty(), ZelkTestHangMs);
        // The recipient was made without addresses, so the loopback address can only have come
        // with the answer.
        QCOMPARE(startedWith.first(), e2.ipv4List);
        QVERIFY(m_window->isSendingLayout());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains(offline), ZelkTestHangMs);
        QVERIFY(!m_window->isSendingLayout());
    }
    // Every answer has come (and the push): the decision stays as it was,
    // and the organisation's answer went to its own records.
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), between == "a status push" ? 3 : 2, ZelkTestHangMs);
    // Checked again after the late answers: a second start or a second offline message would mean
    // that one of them was taken for the Send's own.
    QCOMPARE(startedWith.size(), online ? 1 : 0);
    QCOMPARE(shown().count(offline), online ? 0 : 1);
    // In the push rows the organisation never asked, so its records have nothing to compare.
    if (between != "a status push") {
        // An offline colleague gets no address. Status and mark are 1 for online and 2 for
        // offline.
        QCOMPARE(organisation.first()->ipv4List, online ? e2.ipv4List : QList<quint32>());
        QCOMPARE(organisation.first()->status, online ? 1 : 2);
        QCOMPARE(organisation.first()->statusMark, online ? 1 : 2);
        // Nobody signs in as E9, so he is offline in either kind of row.
        QCOMPARE(organisation.last()->status, 2);
    }

    // The silent peer would keep the transfer open, so it is cancelled and its managers have ended
    // before the link and servers of this function go.
    if (online) {
        QTest::mouseClick(m_window->findChild<QPushButton *>("btn_CancelSend"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->job()->isRunning(), ZelkTestHangMs);
    }
}

void tst_SendWindow::sendAfterTheLinkDrops_data()
{
    QTest::addColumn<bool>("askOut");
    QTest::addColumn<bool>("newWindow");
    QTest::newRow("an ask lost with the link, then Send again") << true << false;
    QTest::newRow("an ask lost with the link, then a new window") << true << true;
    QTest::newRow("a drop with no ask out, then Send") << false << false;
}

void tst_SendWindow::sendAfterTheLinkDrops()
{
    // E2 is online. The link to the server drops while the server holds the
    // window's ask for him, and comes back. The next Send, pressed again in
    // that window or in a new one, goes to E2 at the addresses the server
    // answers with.
    QFETCH(bool, askOut);
    QFETCH(bool, newWindow);
    // Only the cancel at the end raises this question; E2 is online throughout.
    setRules({{"文件正在传输", 1}});
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    m_env->setEnv("ZELK_PEER_PORT", QByteArray::number(silent.serverPort()));
    ZelkTestMessageServer server;
    QVERIFY2(server.start({"--no-status-push"}), server.standardError().constData());
    VekLoginRecord record;
    record.employeeId = "ME";
    record.userName = "me";
    record.cloudAccountId = "G-ME";
    record.companyId = "C1";
    record.messageServerHost = "127.0.0.1";
    record.messageServerPort = QString::number(server.port());
    VekLoginLibrary::loginOptionIntf()->setCurrentUser(record);
    TCPConnection link(nullptr);
    ST_EmployeeInfoTansfer e2;
    e2.employeeId = "E2";
    e2.customerId = "C1";
    e2.cloudId = "G-E2";
    e2.ipv4List = {QHostAddress(QHostAddress::LocalHost).toIPv4Address()};
    // E2 stays signed in on a connection of his own. The drop further down names ME alone, so only
    // the window's link breaks.
    TCPConnection colleague(e2);
    QTRY_VERIFY_WITH_TIMEOUT(link.isSignedIn() && colleague.isSignedIn(), ZelkTestHangMs);

    QList<QList<quint32>> startedWith;
    // Makes a window with one file and E2 as recipient and hooks its job up to startedWith. It is
    // a lambda because the new-window row runs it twice, and starts from either window land in the
    // same list.
    const auto open = [&] {
        m_window = new ZelkChooseFileForm(&link, m_presence.get(), nullptr);
        m_window->show();
        m_window->addFileUrls({QUrl::fromLocalFile(makeFile("a.txt"))});
        // A fresh record with status 2 and no address, so the second window can't profit from what
        // the first one learnt.
        m_window->setRecipients({recipient("E2", 2)});
        connect(m_window->job(), &ZelkSendJob::sigManagerStarted, this,
                [&startedWith](ST_EmployeeInfo *e) { startedWith << e->ipv4List; });
    };
    const auto send = [this] { QTest::mouseClick(m_window->findChild<QPushButton *>("btn_Send"), Qt::LeftButton); };
    open();
    // Gone before the link it uses, however the test ends.
    const auto closeWindow = qScopeGuard([this] { delete m_window.data(); });
    if (askOut) {
        QCOMPARE(server.control(QJsonObject{{"cmd", "hold-look-up"}, {"id", "ME"}}).value("ok"), QJsonValue(true));
        send();
        // The ask must have reached the server before the link is cut; otherwise the row would
        // test a drop with no ask out.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&server] {
                for (const QJsonObject &line : server.trace()) {
                    if (line.value("event").toString() == "held")
                        return true;
                }
                return false;
            }(),
            ZelkTestHangMs);
    }
    QCOMPARE(server.control(QJsonObject{{"cmd", "drop"}, {"id", "ME"}}).value("ok"), QJsonValue(true));
    // Seeing the link go down comes first. Waiting only for the sign-in could succeed at once on
    // the old link, before the drop is noticed.
    QTRY_VERIFY_WITH_TIMEOUT(!link.isSignedIn(), ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(link.isSignedIn(), ZelkTestHangMs);
    // The lost ask must neither start a transfer nor leave the window in its sending layout, or
    // the next Send couldn't be pressed.
    QVERIFY(startedWith.isEmpty());
    QVERIFY(!m_window->isSendingLayout());
    if (newWindow) {
        // open() overwrites m_window, so the first window has to be deleted here or nobody would.
        delete m_window.data();
        open();
    }

    send();
    QTRY_VERIFY_WITH_TIMEOUT(!startedWith.isEmpty(), ZelkTestHangMs);
    QCOMPARE(startedWith.first(), e2.ipv4List);
    QVERIFY(m_window->isSendingLayout());
    QTest::mouseClick(m_window->findChild<QPushButton *>("btn_CancelSend"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->job()->isRunning(), ZelkTestHangMs);
}

void tst_SendWindow::progressRowsFollowTheManagers()
{
    // Two recipients who never answer on the peer port.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    m_env->setEnv("ZELK_PEER_PORT", QByteArray::number(silent.serverPort()));
    // With both addresses already in the employee list, the Send can start although makeWindow()
    // gives the window no link to look them up.
    for (const char *id : {"R1", "R2"}) {
        ST_EmployeeInfoTansfer peer;
        peer.employeeId = id;
        peer.ipv4List << QHostAddress(QHostAddress::LocalHost).toIPv4Address();
        ZelkFileTransferOptionIntf::instance()->addEmployee(peer);
    }
    makeWindow();
    m_window->addFileUrls({QUrl::fromLocalFile(makeFile("a.txt", "12345"))});
    ST_EmployeeInfo *r1 = recipient("R1");
    ST_EmployeeInfo *r2 = recipient("R2");
    m_window->setRecipients({r1, r2});
    QTest::mouseClick(m_window->findChild<QPushButton *>("btn_Send"), Qt::LeftButton);
    // Checked without waiting: the layout changes within the click itself, before any manager has
    // reached a peer.
    QVERIFY(m_window->isSendingLayout());
    QVERIFY(!m_window->findChild<QPushButton *>("btn_Send")->isEnabled());
    QVERIFY(m_window->findChild<QPushButton *>("btn_AddFile")->isHidden());
    // Managers are found by the address of the recipient's record, the same key that progress
    // records and the rows' crosses use.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->job()->hasManager(quintptr(r1)) && m_window->job()->hasManager(quintptr(r2)), ZelkTestHangMs);

    // Files handed in now wait for the end of the Send.
    const QString later = makeFile("later.txt");
    m_window->addFileUrls({QUrl::fromLocalFile(later)});
    // The list stays as it was offered to the recipients, and the new url is parked in
    // pendingUrls().
    QCOMPARE(m_window->files().size(), 1);
    QCOMPARE(m_window->pendingUrls().size(), 1);

    // A progress record fills the row of its key; a key without a row
    // changes nothing.
    ZelkTransStatusInfo info;
    // R2 is the second recipient, so the record has to land in row 1, not in the first row.
    info.recipient = quintptr(r2);
    info.state = 3;
    info.totalFiles = 4;
    info.doneFiles = 1;
    // Finished files and the current one add up: 1024 + 1024 = 2048 of 4096 bytes, which gives 50
    // percent and "2.00K/4.00K". The speed of 1536 divided by 1024 reads 1.50K/s.
    info.doneBytes = 1024;
    info.currentBytes = 1024;
    info.totalBytes = 4096;
    info.speed = 1536;
    m_window->slotUpdateTransStatusInfo(info);
    auto *status = m_window->findChild<QTableWidget *>("tableWidgetSendStatus");
    QCOMPARE(status->item(1, 1)->text(), QStringLiteral("进行中"));
    // The cell publishes its labels and bar as dynamic properties that hold QObject pointers,
    // hence the casts.
    QWidget *cell = status->cellWidget(1, 2);
    QCOMPARE(qobject_cast<QLabel *>(cell->property("plblFileCount").value<QObject *>())->text(),
             QStringLiteral("已传输1个文件，共4个文件"));
    QCOMPARE(qobject_cast<QProgressBar *>(cell->property("progressBar").value<QObject *>())->value(), 50);
    QCOMPARE(qobject_cast<QLabel *>(cell->property("plblspeed").value<QObject *>())->text(),
             QStringLiteral("1.50K/s,2.00K/4.00K"));
    zelkKeepPicture(m_window, "filetrans-send-rows.png");
    // No recipient has this key. The record must pass without touching a row or failing on the
    // missing one.
    info.recipient = 12345;
    m_window->slotUpdateTransStatusInfo(info);

    // The first row's cross: "是" cancels that recipient and removes the row.
    setRules({{"文件正在传输", 1}});
    // The slot takes the key as decimal text, so the record's address is turned into a number and
    // then a string.
    m_window->slotCancelTrans(QString::number(qulonglong(quintptr(r1))));
    QCOMPARE(status->rowCount(), 1);
    // The row of R2 has moved from 1 to 0. Code that remembers row numbers across a cancel would
    // hit the wrong person.
    QCOMPARE(status->item(0, 0)->text(), QStringLiteral("同事R2"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->job()->hasManager(quintptr(r1)), ZelkTestHangMs);
    // 4 marks a transfer cancelled by the user, a result the summary passes over without a line.
    QCOMPARE(r1->sendResult, 4);
    // Both were recorded as recent persons.
    QStringList ids;
    for (const auto &e : ZelkRecentPersons().entries())
        ids << e.first;
    QCOMPARE(ids, (QStringList{"R1", "R2"}));
    // Stop all: "是", then the pending file joins the list.
    QTest::mouseClick(m_window->findChild<QPushButton *>("btn_CancelSend"), Qt::LeftButton);
    // The layout returns at once while the managers are still ending, so the job is waited for
    // separately.
    QVERIFY(!m_window->isSendingLayout());
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->job()->isRunning(), ZelkTestHangMs);
    // a.txt plus the parked later.txt. The parked file joins only after the Send is over, which is
    // why this one waits too.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->files().size(), 2, ZelkTestHangMs);
    QVERIFY(m_window->findChild<QPushButton *>("btn_Send")->isEnabled());
    // Cancelled by the user: no summary.
    QCOMPARE(shown().count(QStringLiteral("文件正在传输，确定要取消吗？")), 2);
    // The two questions are the cross and the stop button; a summary would have been a third.
    QCOMPARE(shown().size(), 2);
}

void tst_SendWindow::summaryEndsOrReturns_data()
{
    // One result per recipient: 0 received, 2 refused, 3 went offline or stopped, 7 is sending to
    // me. The window closes only when no recipient failed.
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("closes");
    QTest::newRow("all received") << QList<int>{0, 0} << QStringLiteral("发送给[同事A,同事B]的文件被成功接收！") << true;
    // Those who received the files share one line, and a failure adds a line of its own. One
    // failure is enough to keep the window open.
    QTest::newRow("one refused")
        << QList<int>{0, 2}
        << QStringLiteral("发送给[同事A]的文件被成功接收！\r\n同事B：拒绝了接收您发送的文件；\r\n") << false;
    // With no success the first line is left empty, so the text begins with the line break.
    QTest::newRow("all failed")
        << QList<int>{3, 7}
        << QStringLiteral("\r\n同事A：下线或者终止了接收您发送的文件；\r\n"
                          "同事B：正在给您发送文件，请等待接收完毕再行发送；\r\n")
        << false;
    // Neither code adds text or counts as a failure, so nothing is shown and the window closes.
    QTest::newRow("cancelled and unknown codes say nothing")
        << QList<int>{4, 6} << QString() << true;
}

void tst_SendWindow::summaryEndsOrReturns()
{
    QFETCH(QList<int>, results);
    QFETCH(QString, message);
    QFETCH(bool, closes);
    makeWindow();
    QList<ST_EmployeeInfo *> list{recipient("A"), recipient("B")};
    for (int i = 0; i < list.size(); ++i)
        list.at(i)->sendResult = results.at(i);
    m_window->setRecipients(list);
    // Puts the window into its sending layout, so that the check on leaving it at the end has
    // something to prove.
    m_window->initSendStatusTable();
    QSignalSpy closing(m_window.data(), &ZelkChooseFileForm::sigCloseFileWindow);
    bool failures = false;
    // Builds the text and sets the failure flag in one call. The flag is passed on with sigSummary
    // and decides between closing and returning.
    const QString text = ZelkSendJob::summaryText(list, &failures);
    QCOMPARE(text, message);
    // Emitted by hand in place of a finished job, so the window's reaction is tested without a
    // transfer.
    emit m_window->job()->sigSummary(text, failures);
    QCOMPARE(shown(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(closing.count(), closes ? 1 : 0);
    QCOMPARE(m_window->isVisible(), !closes);
    // Holds whether the window closed or stayed: in both cases the sending layout is over.
    QVERIFY(!m_window->isSendingLayout());
}

void tst_SendWindow::closingWithoutTransferDestroysSoon()
{
    makeWindow();
    QSignalSpy closing(m_window.data(), &ZelkChooseFileForm::sigCloseFileWindow);
    QSignalSpy destroying(m_window.data(), &ZelkChooseFileForm::sigDestroyFileWindow);
    // Sends the title bar's own signal, the one the window's closing is wired to, in place of a
    // click on the cross.
    emit m_window->titleBar()->signalClickClose();
    QCOMPARE(closing.count(), 1);
    QVERIFY(!m_window->isVisible());
    QCOMPARE(shown(), QStringList()); // no question without a transfer
    // wait() only counts signals sent after it begins. It thus also proves that the window
    // announces its destruction later, from the event loop, and not from within the close.
    QVERIFY(destroying.wait(ZelkTestHangMs));
}

void tst_SendWindow::closingDuringTransferWaitsForManagers_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("否: the window stays") << 0;
    QTest::newRow("是: destroyed once the managers end") << 1;
}

void tst_SendWindow::closingDuringTransferWaitsForManagers()
{
    QFETCH(int, answer);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    m_env->setEnv("ZELK_PEER_PORT", QByteArray::number(silent.serverPort()));
    ST_EmployeeInfoTansfer peer;
    peer.employeeId = "R";
    peer.ipv4List << QHostAddress(QHostAddress::LocalHost).toIPv4Address();
    ZelkFileTransferOptionIntf::instance()->addEmployee(peer);
    makeWindow();
    m_window->addFileUrls({QUrl::fromLocalFile(makeFile("a.txt"))});
    m_window->setRecipients({recipient("R")});
    QTest::mouseClick(m_window->findChild<QPushButton *>("btn_Send"), Qt::LeftButton);
    // Either sign will do: a connection at the silent server or a manager for R, the only person
    // made in this test.
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections() || m_window->job()->hasManager(quintptr(m_people.first())), ZelkTestHangMs);
    QSignalSpy closing(m_window.data(), &ZelkChooseFileForm::sigCloseFileWindow);
    // Starts as true, so the last check also fails if the destroy signal never reaches the lambda.
    bool runningAtDestroy = true;
    // Asks the job at the very moment of the signal. Afterwards the window may be on its way out
    // and its state no longer tells the order.
    connect(m_window.data(), &ZelkChooseFileForm::sigDestroyFileWindow, this,
            [&](ZelkChooseFileForm *w) { runningAtDestroy = w->job()->isRunning(); });
    QSignalSpy destroying(m_window.data(), &ZelkChooseFileForm::sigDestroyFileWindow);
    setRules({{"文件正在传输", answer}});
    emit m_window->titleBar()->signalClickClose();
    // After 否 the transfer simply goes on, and cleanup() deletes the window with the job still
    // running.
    if (answer == 0) {
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->isSendingLayout());
        QCOMPARE(closing.count(), 0);
        QVERIFY(m_window->job()->isRunning());
        return;
    }
    QVERIFY(!m_window->isVisible());
    QCOMPARE(closing.count(), 1);
    // 是 cancels the recipients, which empties the table at once, while the managers may still need
    // time to end.
    QCOMPARE(m_window->findChild<QTableWidget *>("tableWidgetSendStatus")->rowCount(), 0);
    // The window is hidden but lives on until its managers have ended, because they work with its
    // job and recipients.
    QVERIFY(destroying.wait(ZelkTestHangMs));
    QVERIFY(!runningAtDestroy);
}

void tst_SendWindow::moduleKeepsOneWindowAndReopensAfterClosing()
{
    m_presence.reset(); // the module makes its own
    m_env->setEnv("ZELK_FT_RECONNECT_MS", "60000");
    ZelkFileTransfer module;
    const QString a = makeFile("a.txt");
    const QString b = makeFile("b.txt");
    module.showSendFileWindow({QUrl::fromLocalFile(a)});
    QCOMPARE(module.sendWindows().size(), 1);
    // A QPointer, since the module destroys the window and the test has to notice that.
    QPointer<ZelkChooseFileForm> first = module.sendWindows().first();
    QVERIFY(first->isVisible());
    // A second call adds to the open window.
    module.showSendFileWindow({QUrl::fromLocalFile(b)});
    QCOMPARE(module.sendWindows().size(), 1);
    QCOMPARE(first->files().size(), 2);
    // Files handed in while it closes reach a fresh window once it is gone.
    emit first->titleBar()->signalClickClose();
    // The first window is closing but not yet gone. The files must neither be added to it nor get
    // lost.
    module.showSendFileWindow({QUrl::fromLocalFile(b)});
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), ZelkTestHangMs);
    QTRY_COMPARE_WITH_TIMEOUT(module.sendWindows().size(), 1, ZelkTestHangMs);
    ZelkChooseFileForm *second = module.sendWindows().first();
    // Only b.txt, the file handed in during the close. The a.txt of the first window isn't carried
    // over.
    QCOMPARE(second->files().keys(), QStringList{QFileInfo(b).absoluteFilePath()});
    // Files dropped on a colleague while a window is open only join it.
    ST_EmployeeInfo *r = recipient("R");
    module.sendFilesToEmployee(r, {QUrl::fromLocalFile(a)});
    QCOMPARE(module.sendWindows().size(), 1);
    QCOMPARE(second->files().size(), 2);
    // The colleague isn't made a recipient of a window that is already open; the user chooses
    // there. The record r outlives the module, which ends with this function, before cleanup()
    // deletes the people.
    QVERIFY(second->recipients().isEmpty());
}

void tst_SendWindow::tileDropSendOutlivesAReload()
{
    // Files dropped on a person tile: the window sends to that record of
    // the organisation panel's load. The panel lets go of the load (as a
    // reload makes it do) while the Send waits for its look-up; the window
    // keeps it, so the Send reads and writes live records (the sanitizer
    // build would tell).
    m_presence.reset();
    m_env->setEnv("ZELK_FT_RECONNECT_MS", "60000");
    setRules({{"已离线", 0}, {"成功", 0}, {"异常", 0}, {"终止", 0}});
    ZelkFileTransfer module;
    // The load owns the records in it, so r below is valid only as long as somebody holds the
    // load.
    QSharedPointer<ZelkOrganizationLoad> load = zelkOrganisation({{"R", "若", 1}});
    ST_EmployeeInfo *r = zelkDepartment(load).first();
    // Watches the load without keeping it alive.
    const QWeakPointer<ZelkOrganizationLoad> weak = load;
    module.sendFilesToEmployee(r, {QUrl::fromLocalFile(makeFile("a.txt"))}, load);
    QCOMPARE(module.sendWindows().size(), 1);
    // The test's own reference goes. From here on, only what sendFilesToEmployee() was given keeps
    // r valid.
    load.reset();
    QVERIFY(weak);
    // No reload while a send window is open.
    module.reloadOrganization();
    // A reload asked for while the window is open must not start the thread that fetches the
    // organisation.
    QVERIFY(!module.organizationThread()->isRunning());
    // The window's recipient is the panel's record, alive as long as the
    // window is.
    QPointer<ZelkChooseFileForm> window = module.sendWindows().first();
    QCOMPARE(window->recipients(), QList<ST_EmployeeInfo *>{r});
    QCOMPARE(window->recipients().first()->realName, QStringLiteral("若"));
    emit window->titleBar()->signalClickClose();
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), ZelkTestHangMs);
    // Once the window is gone the load is freed as well, which shows that nothing else holds on to
    // it. From here on r must not be used.
    QTRY_VERIFY_WITH_TIMEOUT(!weak, ZelkTestHangMs);
}

void tst_SendWindow::addButtonsOpenQtsDialogWhereTheUserWorks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::newRow("添加文件") << "btn_AddFile" << "选择文件";
    QTest::newRow("添加目录") << "btn_AddDir" << "选择目录";
}

void tst_SendWindow::addButtonsOpenQtsDialogWhereTheUserWorks()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    // The program's start installs Qt's Chinese texts.
    ZelkFileDialog::installQtTranslation();
    // Lets dialogs whose title begins with 选择 really appear instead of answering them, which
    // covers both titles in the table.
    setRules({{"^选择", "show"}});
    makeWindow();
    // The dialog is judged by where it opens in relation to the window, so the window has to be on
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *add = m_window->findChild<QPushButton *>(button);
    QVERIFY(add && add->isVisible());
    const auto click = [add] { QTest::mouseClick(add, Qt::LeftButton); };
    // The first dialog is expected in the documents folder. It is created beforehand, since a
    // dialog can't open in a folder that doesn't exist.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    const ZelkShownFileDialog first = ZelkFileDialogCheck::openAndClose(click);
    const QString problem = ZelkFileDialogCheck::problem(first, title, documents);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // What the user takes comes in; the next dialog opens where it was.
    const QString picked = QFileInfo(makeFile("picked/one.txt")).absolutePath();
    // The directory button takes the folder itself and needs no file name; the file button takes
    // one.txt inside it.
    const bool folder = button == QLatin1String("btn_AddDir");
    QVERIFY(ZelkFileDialogCheck::openAndClose(click, picked, folder ? QString() : QStringLiteral("one.txt")).shown);
    // The key in files() is the path that was taken: the folder for one button, the file for the
    // other.
    QVERIFY(m_window->files().contains(folder ? picked : picked + QStringLiteral("/one.txt")));
    // Opens the dialog a third time. It must start in the picked folder and no longer in the
    // documents folder.
    const QString again = ZelkFileDialogCheck::problem(ZelkFileDialogCheck::openAndClose(click), title, picked);
    QVERIFY2(again.isEmpty(), qPrintable(again));
}

// The moc output is included below because a class with Q_OBJECT in a .cpp file needs its
// meta-object code in the same unit.
ZELK_TEST_GUI_MAIN(tst_SendWindow)
#include "tst_sendwindow.moc"
