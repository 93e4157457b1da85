/*
 * Plays the sender's side of a file transfer against the real receive window and its job, and
 * checks what the user sees, what is answered and what lands on disk. A test turns a list of items
 * into an offer, builds the job on a recording connection, opens the window over it and clicks a
 * button. It then emits the start, bytes and finish signals itself and compares the logged
 * answers, widget texts and files. Questions are answered by rules matched on their text, unless a
 * test drives the real boxes. Window, job and connection are shared fixture state: the job holds a
 * raw pointer to the connection, so it has to be deleted first.
 */
#include "ZelkFileDialogCheck.h"
#include "ZelkModalHelper.h"
#include "ZelkTestEnvironment.h"

#include "../support/ZelkWindowTestFixture.h"

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkSettingsValues.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Records/ST_TransHistoryInfo.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"
#include "FileTrans/Windows/ZelkRecieveFileForm.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"
#include "Controls/ZelkFileDialog.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Records what the window's job answers; the notices are emitted by the
// test as the receiving connection would.
class RecordingConnection : public TCPServiceClientBasic
{
public:
    // One entry per answer, in the order given, with the kind as its first word. Tests compare the
    // whole list when an extra answer would be an error, and use count() when only one kind
    // matters.
    QStringList calls;
    bool reading = false;

    void SendFileRespose(bool refused, QString &peer, const QString & = QString()) override
    {
        calls << QStringLiteral("respond %1 %2").arg(refused ? "refused" : "accepted", peer);
    }
    // The result is logged as its number: "start 0 0 S" takes the file from offset 0, while "start
    // 0 3 S" is what a skipped file gets.
    void SendFileStartRespose(qint64 offset, Zelk::p2p_StartTransferFile_Reponse_Result result,
                              QString &peer) override
    {
        calls << QStringLiteral("start %1 %2 %3").arg(offset).arg(int(result)).arg(peer);
    }
    // The peer is left out of this entry. A success carries an empty text, so it reads "end ok "
    // with a trailing space, and comparisons must keep that space.
    void SendFileFinshiedRespose(bool ok, QString &text, QString &peer) override
    {
        calls << QStringLiteral("end %1 %2").arg(ok ? "ok" : "error", text);
        // The connection answers, then runs the completion check.
        if (ok)
            emit sigTransferFileResponeFinshed(peer);
    }
    void SendFileTransferBroken(int flag, QString &peer) override
    {
        calls << QStringLiteral("broken %1 %2").arg(flag).arg(peer);
    }
    bool isReading() override { return reading; }

    // Matches by prefix, so "start " counts every start answer and "start 0 3" only those with
    // offset 0 and a result beginning with 3.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &c : calls)
            n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// Describes one offered entry. It counts as a folder only when files is not empty, so an entry
// with neither data nor files is offered as a file of 0 bytes.
struct Item
{
    QString name;
    QByteArray data; // a file
    QMap<QString, QByteArray> files; // a folder: path below it -> bytes
};

// Gives the digest as 32 upper-case hex digits, the form in which the start request announces it.
QString md5(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper());
}

// The sender's start of one file: its name, place, size and digest.
Zelk::p2p_StartTransferFile_Request startRequest(const QString &relativePath, const QByteArray &data)
{
    Zelk::p2p_StartTransferFile_Request start;
    // For "docs/y/z.txt" the file name is "z.txt" while the relative path keeps the whole string;
    // for a top-level file both are the same. The ids and the file flag stay unset here, and
    // sendFile() fills them in.
    start.set_filename(relativePath.section('/', -1).toStdString());
    start.set_relativepath(relativePath.toStdString());
    start.set_filetotalsize(quint64(data.size()));
    start.set_filemd5(md5(data).toStdString());
    return start;
}

// The sender is the same in every offer: id "S", which the answers are addressed to, and the name
// 萨姆, which becomes the subfolder below the configured receive folder. Duplicate item names are
// passed on as they are.
Zelk::p2p_SendFile_Request offerOf(const QVector<Item> &items, const QString &description = "季度报告")
{
    Zelk::p2p_SendFile_Request offer;
    offer.set_globalid("g");
    offer.set_userid("S");
    offer.set_username(QStringLiteral("萨姆").toStdString());
    offer.set_usercode("ORG");
    offer.set_description(description.toStdString());
    for (const Item &item : items) {
        Zelk::FileInfo *info = offer.add_fileinfor();
        info->set_infoname(item.name.toStdString());
        const bool folder = !item.files.isEmpty();
        info->set_infotype(folder ? "DIR" : "FILE");
        qint64 size = item.data.size();
        // A folder is offered with the sum of its files and their number: "aa" and "bbb" make 5
        // bytes in 2 files, which the table shows as "5B" and "2".
        if (folder) {
            size = 0;
            for (const QByteArray &b : item.files)
                size += b.size();
        }
        info->set_filesize(quint64(size));
        info->set_filecount(folder ? quint32(item.files.size()) : 1);
    }
    return offer;
}

} // namespace

// The receive window over its job, with a recording connection in place of
// the sender's link.
class tst_ReceiveWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once and wraps init() and cleanup() around every test function
    // and every data row. A slot ending in _data supplies the rows of the test with the same name.
    void initTestCase();
    void init();
    void cleanup();
    void showsOfferAndNarrowsLastColumn_data();
    void showsOfferAndNarrowsLastColumn();
    void listsItemsInOfferOrder();
    void acceptsByItselfWhenConfigured();
    void allNoStampsEveryExistingItemOnceAndIsReused();
    void refusingBeforeAcceptingSendsOneRefusal();
    void saveFolderDialogIsQtsWhereTheUserWorks();
    void saveAsOpensOnTheTargetThatCannotBeReplaced_data();
    void saveAsOpensOnTheTargetThatCannotBeReplaced();
    void relayedWindowIgnoresOtherIds();
    void receivesAndShowsProgressAndSpeed();
    void titleCloseDuringTransfer_data();
    void titleCloseDuringTransfer();
    void endingsNameTheirCause_data();
    void endingsNameTheirCause();
    void finalQuestionWaitsForAbortQuestion();
    void allSkippedCompletesWithHistory();

private:
    ZelkReceiveJob *makeJob(const QVector<Item> &items, bool direct = true);
    ZelkRecieveFileForm *openWindow(ZelkReceiveJob *job);
    void setRules(const QJsonObject &rules);
    QStringList questions() const;
    // Sends one whole file through the notices; false when it was not taken.
    bool sendFile(const QString &relativePath, const QByteArray &data, const QString &peer = "S",
                  int waitMs = 5000);
    // Finds a widget by object name and type together. The result is null when the window is gone
    // or when either does not match, so a renamed widget in the form shows up here as a null
    // pointer.
    template <typename T>
    T *child(const char *name) const
    {
        return m_window ? m_window->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    std::unique_ptr<ZelkTestEnvironment> m_env;
    std::unique_ptr<RecordingConnection> m_connection;
    // Guarded pointers: they turn null when the object is destroyed elsewhere, so cleanup() can
    // delete through them even after a test has already deleted the window or the job.
    QPointer<ZelkReceiveJob> m_job;
    QPointer<ZelkRecieveFileForm> m_window;
    // The receive folder written to the configuration. Files accepted without choosing a folder go
    // to the sender's subfolder, m_save/萨姆.
    QString m_save;
};

void tst_ReceiveWindow::initTestCase()
{
    // A failure here keeps Qt Test from running any of the test functions, since they all need the
    // signed-in user.
    QVERIFY2(zelkSignInAsMe(), "login stand-in not found beside the test");
    ZelkUiRuleAnswers::install();
}

// The environment comes first because every path below is taken from it, and the configuration is
// redirected before the receive folder is written, so the setting lands in the test's own folder.
void tst_ReceiveWindow::init()
{
    m_env.reset(new ZelkTestEnvironment);
    m_env->useSourceResources();
    ZelkConfigIni::setBaseDir(m_env->path("config"));
    m_save = m_env->path("received");
    setConfigIniValue("FileTransfer/ReceivedfileDir", m_save);
    ZelkTransHistoryDBManager().CreateDB();
    m_env->setEnv("ZELK_UI_LOG", QFile::encodeName(m_env->path("ui.log")));
    setRules(QJsonObject());
    m_connection.reset(new RecordingConnection);
}

void tst_ReceiveWindow::cleanup()
{
    // The order matters: the window works on the job and the job on the connection, so each goes
    // before what it uses.
    delete m_window.data();
    delete m_job.data();
    m_connection.reset();
    // The employees and the organisation sit in a process-wide instance. Left in place, they would
    // let a later test accept automatically without having set that up.
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
    ZelkFileTransferOptionIntf::instance()->setOrganization({});
    ZelkConfigIni::setBaseDir(QString());
    // Goes last, once the objects and settings that use its folders have been released.
    m_env.reset();
}

// A key is matched against the question's text or the dialog's title, with ^ tying it to the
// start. For yes/no questions 1 means "是" and 0 means "否"; a folder path answers a folder dialog,
// and "show" lets the real box appear.
void tst_ReceiveWindow::setRules(const QJsonObject &rules)
{
    zelkSetUiRules(*m_env, rules);
}

QStringList tst_ReceiveWindow::questions() const
{
    return zelkUiQuestions(*m_env);
}

// Returns null when the job refuses the offer, but m_job still holds the job, so cleanup() deletes
// it. A relayed job is told its sender before it gets the offer.
ZelkReceiveJob *tst_ReceiveWindow::makeJob(const QVector<Item> &items, bool direct)
{
    // This address is shown beside the sender's name in the window, and the automatic acceptance
    // test registers the same one for the employee.
    m_job = new ZelkReceiveJob(m_connection.get(), QHostAddress("127.0.0.2"), direct);
    if (!direct)
        m_job->setRelaySender("S"); // as the server names him
    if (!m_job->setOffer(offerOf(items)))
        return nullptr;
    return m_job;
}

ZelkRecieveFileForm *tst_ReceiveWindow::openWindow(ZelkReceiveJob *job)
{
    m_window = ZelkRecieveFileForm::open(job);
    return m_window;
}

// Plays one file from start to finish: start request, wait for the answer, bytes, finish notice,
// wait for the end entry. True also covers a file that was skipped, and an end entry that reports
// an error, so callers check the result separately where it matters. waitMs limits only the wait
// for the start answer.
bool tst_ReceiveWindow::sendFile(const QString &relativePath, const QByteArray &data, const QString &peer,
                                 int waitMs)
{
    // Static, so the number keeps rising through all tests and no two files sent this way share a
    // flag. The finish notice below repeats the number of its own start.
    static int flag = 0;
    Zelk::p2p_StartTransferFile_Request start = startRequest(relativePath, data);
    start.set_globalid("g");
    start.set_userid("S");
    start.set_fileflag(quint32(++flag));
    // Taken before the signal is emitted, because the answer may be logged while the emit is still
    // running.
    const int before = m_connection->count("start ");
    emit m_connection->sigClientTransferFileStart(start, peer);
    QElapsedTimer t;
    t.start();
    // qWait() runs the event loop, so work the job has queued can proceed between two looks at the
    // log.
    while (m_connection->count("start ") == before && t.elapsed() < waitMs)
        QTest::qWait(2);
    if (m_connection->count("start ") == before)
        return false;
    // Relies on the start answer being the latest entry. Only offset 0 with result 0 leads to
    // sending bytes; "start 0 3 S" ends here as handled.
    if (!m_connection->calls.last().startsWith("start 0 0"))
        return true; // skipped or refused: nothing more to send
    const int piece = 64 * 1024;
    // 100000 bytes go out as 65536 and 34464, with running totals 65536 and 100000. Empty data
    // emits no bytes at all and goes straight to the finish notice.
    for (int at = 0; at < data.size(); at += piece) {
        // The signal carries a raw pointer into this chunk, which is gone after the iteration, so
        // the receiver has to take the bytes during the emit.
        const QByteArray chunk = data.mid(at, piece);
        emit m_connection->sigBytesArrived(0, at + chunk.size(), data.size(), chunk.constData(), chunk.size(), peer);
    }
    Zelk::p2p_TransferFileSuccess_Request end;
    end.set_fileflag(quint32(flag));
    end.set_lastmodified(1400000000);
    // Counted before the finish notice for the same reason as the start answers above: the end
    // entry can appear during the emit.
    const int ends = m_connection->count("end ");
    emit m_connection->sigTransferFileFinshed(end, peer);
    t.restart();
    while (m_connection->count("end ") == ends && t.elapsed() < 5000)
        QTest::qWait(2);
    return m_connection->count("end ") > ends;
}

void tst_ReceiveWindow::showsOfferAndNarrowsLastColumn_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("lastColumn");
    // The two rows sit on either side of the limit: with the eighth item the last column drops
    // from 80 to 70 pixels.
    QTest::newRow("7 items") << 7 << 80;
    QTest::newRow("8 items") << 8 << 70;
}

void tst_ReceiveWindow::showsOfferAndNarrowsLastColumn()
{
    QFETCH(int, items);
    QFETCH(int, lastColumn);
    QVector<Item> offer;
    for (int i = 0; i < items; ++i)
        offer << Item{QStringLiteral("文件%1.txt").arg(i), QByteArray(100 * (i + 1), 'x'), {}};
    // The first file gives way to a folder of two files, one of them in a subfolder, so that type,
    // total size and file count differ from those of a plain file.
    offer[0] = Item{"docs", {}, {{"a.txt", "aa"}, {"sub/b.txt", "bbb"}}};
    QVERIFY(openWindow(makeJob(offer)));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("接收文件"));
    QCOMPARE(m_window->titleBar()->titleLabel()->text(), QStringLiteral("接收文件"));
    // State 2 holds before acceptance and also after it until a file starts. The other tests meet
    // 3 while receiving, 4 when completed, 8 when broken off and 9 when everything has arrived but
    // the closing question is held back.
    QCOMPARE(m_window->state(), 2);
    auto *table = child<QTableWidget>("tableWidget");
    QCOMPARE(table->rowCount(), items);
    QCOMPARE(table->columnWidth(3), lastColumn);
    // The same formula applies to both rows, so the name column does not take up the pixels the
    // last column gives away.
    QCOMPARE(table->columnWidth(0), table->width() - 242);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("docs"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("文件夹"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("5B"));
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("2"));
    QVERIFY(!table->item(0, 0)->icon().isNull());
    // The name and where the offer came from, as plain text.
    QCOMPARE(child<QLabel>("label_Sender")->text(), QStringLiteral("萨姆（来自 127.0.0.2）"));
    QCOMPARE(child<QLabel>("label_Sender")->textFormat(), Qt::PlainText);
    QCOMPARE(child<QTextEdit>("textEdit")->toPlainText(), QStringLiteral("季度报告"));
    QVERIFY(child<QTextEdit>("textEdit")->isReadOnly());
    QCOMPARE(child<QLabel>("label_speed")->text(), QStringLiteral("文件传输等待被确认。"));
    // The total counts files, not rows: the folder brings two, so 7 items make 8 files and 8 items
    // make 9.
    QCOMPARE(child<QLabel>("label_fileStatistics")->text(),
             QStringLiteral("已传输0个文件，共%1个文件。").arg(items + 1));
    // The sender is remembered among the recent persons.
    QSettings recent(dataDirectory() + "/RecentPersons/ME/recents_person.ini", QSettings::IniFormat);
    QVERIFY(recent.value("persons").toString().startsWith("S["));
    if (items == 8)
        zelkKeepPicture(m_window, "filetrans-receive-offer.png");
}

void tst_ReceiveWindow::listsItemsInOfferOrder()
{
    // The names are deliberately out of alphabetical order, so a sorted table would fail. Four
    // entries are offered and three rows are expected.
    QVERIFY(openWindow(makeJob({Item{"z.txt", "z", {}}, Item{"docs", {}, {{"a.txt", "aa"}}}, Item{"a.txt", "a", {}},
                                Item{"z.txt", "zz", {}}})));
    auto *table = child<QTableWidget>("tableWidget");
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows << table->item(row, 0)->text();
    // A name offered twice is listed once, where it first came.
    QCOMPARE(rows, (QStringList{"z.txt", "docs", "a.txt"}));
}

void tst_ReceiveWindow::acceptsByItselfWhenConfigured()
{
    setConfigIniValue("FileTransfer/ReceiveMode", "1");
    ST_EmployeeInfoTansfer sam;
    sam.employeeId = "S";
    // Must be the address makeJob() gives the job, since the offer comes from there.
    sam.ipv4List << QHostAddress("127.0.0.2").toIPv4Address();
    ZelkFileTransferOptionIntf::instance()->addEmployee(sam);
    // Automatic acceptance needs him in a loaded organisation.
    auto load = QSharedPointer<ZelkOrganizationLoad>::create();
    load->newEmployee()->employeeId = "S";
    load->setParsed(true);
    ZelkFileTransferOptionIntf::instance()->setOrganization(load);
    QDir().mkpath(m_save + QStringLiteral("/萨姆"));
    // An empty file under the target's name is enough to raise the overwrite question, even though
    // nobody clicks the accept button.
    QFile existing(m_save + QStringLiteral("/萨姆/a.txt"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    setRules({{"已存在", 1}});
    ZelkReceiveJob *job = makeJob({Item{"a.txt", "hello", {}}});
    QVERIFY(openWindow(job));
    job->startAutoAccept(); // as the listen manager does after showing the window
    // The whole log is compared, so a second acceptance or any other answer would fail as well.
    QTRY_COMPARE_WITH_TIMEOUT(m_connection->calls, QStringList{"respond accepted S"}, ZelkTestHangMs);
    QCOMPARE(job->saveFolder(), m_save + QStringLiteral("/萨姆"));
    // It still asked about the existing target.
    QCOMPARE(questions(), QStringList{QStringLiteral("文件a.txt已存在，是否覆盖？")});
    // Once accepted, both ways of accepting are closed, while cancelling stays possible because
    // the transfer can still be broken off.
    QTRY_VERIFY_WITH_TIMEOUT(!child<QPushButton>("pushButton_OK")->isEnabled(), ZelkTestHangMs);
    QVERIFY(!child<QPushButton>("pushButton_OK_2")->isEnabled());
    QVERIFY(child<QPushButton>("pushButton_Cancel")->isEnabled());
}

void tst_ReceiveWindow::allNoStampsEveryExistingItemOnceAndIsReused()
{
    const QString folder = m_env->path("chosen");
    for (const char *name : {"a.txt", "b.txt"}) {
        QFile f(folder + '/' + name);
        QVERIFY(QDir().mkpath(folder) && f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().mkpath(folder + "/docs"));
    // The answer -2 is a "no" for all remaining items: a.txt is asked about, and b.txt and docs
    // follow without another question. The second rule picks the folder in the dialog.
    setRules({{"已存在", -2}, {"^选择保存目录", folder}});
    const QVector<Item> items{Item{"a.txt", "A", {}}, Item{"b.txt", "B", {}}, Item{"docs", {}, {{"c.txt", "C"}}}};
    QVERIFY(openWindow(makeJob(items)));
    QTest::mouseClick(child<QPushButton>("pushButton_OK_2"), Qt::LeftButton);
    QCOMPARE(m_connection->calls, QStringList{"respond accepted S"});
    QCOMPARE(questions().count(QStringLiteral("文件a.txt已存在，是否覆盖？")), 1);
    QCOMPARE(questions().size(), 2); // the folder dialog and one question
    const auto settled = m_job->items();
    // Fourteen digits in parentheses, added to the name to keep the existing item. Collecting them
    // in a set shows that all three items share one stamp.
    const QRegularExpression stamp("\\((\\d{14})\\)");
    QSet<QString> stamps;
    for (const ZelkTransFileInfo &item : settled) {
        const auto match = stamp.match(QFileInfo(item.filePath).fileName());
        QVERIFY2(match.hasMatch(), qPrintable(item.filePath));
        stamps << match.captured(1);
    }
    QCOMPARE(stamps.size(), 1);
    // The two literals join to ").txt": a file gets its stamp before the extension, a folder at
    // the very end of its name.
    QVERIFY(settled.value("a.txt").filePath.endsWith(")" ".txt"));
    QVERIFY(settled.value("docs").filePath.endsWith(")"));

    // A second offer of the same items into the same folder asks nothing
    // and takes the names settled the first time.
    m_job->close();
    delete m_window.data();
    delete m_job.data();
    m_connection.reset(new RecordingConnection);
    // The questions are read from this log, so it is emptied to count only those of the second
    // offer.
    m_env->writeFile("ui.log", QByteArray());
    QVERIFY(openWindow(makeJob(items)));
    QTest::mouseClick(child<QPushButton>("pushButton_OK_2"), Qt::LeftButton);
    QCOMPARE(m_connection->calls, QStringList{"respond accepted S"});
    QCOMPARE(questions().size(), 1); // only the folder dialog
    for (auto it = settled.cbegin(); it != settled.cend(); ++it)
        QCOMPARE(m_job->items().value(it.key()).filePath, it->filePath);
}

void tst_ReceiveWindow::refusingBeforeAcceptingSendsOneRefusal()
{
    QVERIFY(openWindow(makeJob({Item{"a.txt", "A", {}}})));
    // Attached before the click, because the job closes while the click is being handled.
    QSignalSpy closed(m_job.data(), &ZelkReceiveJob::sigClosed);
    QTest::mouseClick(child<QPushButton>("pushButton_Cancel"), Qt::LeftButton);
    QCOMPARE(m_connection->calls, QStringList{"respond refused S"});
    QVERIFY(!m_window->isVisible());
    QCOMPARE(closed.count(), 1);
    // Pressing again after the window closed sends nothing more.
    QMetaObject::invokeMethod(m_window, "on_pushButton_Cancel_clicked");
    QCOMPARE(m_connection->calls.size(), 1);
}

void tst_ReceiveWindow::relayedWindowIgnoresOtherIds()
{
    setRules({{"已存在", 1}});
    QVERIFY(openWindow(makeJob({Item{"a.txt", "hello", {}}}, false)));
    QTest::mouseClick(child<QPushButton>("pushButton_OK"), Qt::LeftButton);
    QCOMPARE(m_connection->calls, QStringList{"respond accepted S"});
    // A false result is the point here: no start answer may appear for a foreign id. The wait is
    // cut to 200 ms because it is expected to run out completely.
    QVERIFY(!sendFile("a.txt", "hello", "OTHER", 200));
    QCOMPARE(m_window->state(), 2);
    QVERIFY(sendFile("a.txt", "hello", "S"));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->state(), 4, ZelkTestHangMs);
    QVERIFY(!m_window->isVisible());
}

void tst_ReceiveWindow::receivesAndShowsProgressAndSpeed()
{
    const QByteArray big(2 * 1024 * 1024, 'z');
    // Three files in all: big.bin and two in docs. The small ones go through sendFile(); the big
    // one is sent by hand so that the window can be examined halfway.
    const QVector<Item> items{Item{"big.bin", big, {}}, Item{"docs", {}, {{"x.txt", "xx"}, {"y/z.txt", "zzz"}}}};
    setRules({{"是否打开所在目录", 0}});
    QVERIFY(openWindow(makeJob(items)));
    QTest::mouseClick(child<QPushButton>("pushButton_OK"), Qt::LeftButton);
    QVERIFY(sendFile("docs/x.txt", "xx"));
    QVERIFY(sendFile("docs/y/z.txt", "zzz"));

    // 1.5 MiB of the big file within one tick.
    const Zelk::p2p_StartTransferFile_Request start = startRequest(QStringLiteral("big.bin"), big);
    emit m_connection->sigClientTransferFileStart(start, "S");
    QTRY_COMPARE_WITH_TIMEOUT(m_connection->calls.last(), QStringLiteral("start 0 0 S"), ZelkTestHangMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->state(), 3, ZelkTestHangMs);
    // Sets the starting point for the speed. The six pieces of 256 KiB that follow make 1.5 MiB,
    // and the next tick shows them as 1.50M/s.
    m_window->refreshTick();
    const int piece = 256 * 1024;
    for (int at = 0; at < 1536 * 1024; at += piece)
        emit m_connection->sigBytesArrived(0, at + piece, big.size(), big.constData() + at, piece, "S");
    m_window->refreshTick();
    QVERIFY2(child<QLabel>("label_speed")->text().startsWith("1.50M/s,  1.50M/2.00M"),
             qPrintable(child<QLabel>("label_speed")->text()));
    QCOMPARE(child<QLabel>("label_fileStatistics")->text(), QStringLiteral("已传输2个文件，共3个文件。"));
    QCOMPARE(child<QLabel>("label_currFile")->text(), QStringLiteral("当前文件：big.bin"));
    // 1536 of 2048 KiB have arrived, which is 75 percent.
    QCOMPARE(child<QProgressBar>("progressBarCurrFile")->value(), 75);
    zelkKeepPicture(m_window, "filetrans-receive-receiving.png");
    for (int at = 1536 * 1024; at < big.size(); at += piece)
        emit m_connection->sigBytesArrived(0, at + piece, big.size(), big.constData() + at, piece, "S");
    // Neither this notice nor the start request above sets a file flag, so both carry the default
    // value and still belong together.
    Zelk::p2p_TransferFileSuccess_Request end;
    end.set_lastmodified(1400000000);
    emit m_connection->sigTransferFileFinshed(end, "S");
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), ZelkTestHangMs);
    QCOMPARE(child<QLabel>("label_speed")->text(), QStringLiteral("文件全部传输完成。"));
    QCOMPARE(child<QProgressBar>("progressBarTotal")->value(), 100);
    QCOMPARE(questions().last(), QStringLiteral("文件接收完毕,是否打开所在目录？"));
    QFile file(m_save + QStringLiteral("/萨姆/docs/y/z.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("zzz"));
    QCOMPARE(QFileInfo(m_save + QStringLiteral("/萨姆/big.bin")).size(), qint64(big.size()));
    // After a complete transfer no settled names remain for this sender and folder. A job closed
    // before its files arrived does leave them, which is how a repeated offer gets the same names.
    QVERIFY(ZelkReceiveRecords::savedNamesRecords(m_save + QStringLiteral("/萨姆"), "S").isEmpty());
}

void tst_ReceiveWindow::titleCloseDuringTransfer_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("否: the window comes back") << 0;
    QTest::newRow("是: broken off") << 1;
}

void tst_ReceiveWindow::titleCloseDuringTransfer()
{
    QFETCH(int, answer);
    setRules({{"当前正在接收", answer}});
    QVERIFY(openWindow(makeJob({Item{"a.bin", QByteArray(1000, 'a'), {}}})));
    QTest::mouseClick(child<QPushButton>("pushButton_OK"), Qt::LeftButton);
    const Zelk::p2p_StartTransferFile_Request start = startRequest(QStringLiteral("a.bin"), QByteArray(1000, 'a'));
    emit m_connection->sigClientTransferFileStart(start, "S");
    QTRY_COMPARE_WITH_TIMEOUT(m_window->state(), 3, ZelkTestHangMs);
    // The question is asked and answered by rule during this emit, so the checks below can read
    // the outcome without waiting.
    emit m_window->titleBar()->signalClickClose();
    QCOMPARE(questions().last(), QStringLiteral("当前正在接收，是否终止？"));
    QCOMPARE(m_window->isVisible(), answer == 0);
    QCOMPARE(m_connection->count("broken 1 S"), answer == 0 ? 0 : 1);
    QCOMPARE(m_job->isFinished(), answer == 1);
    // Whatever the answer, no "对方取消" box follows the user's own choice.
    QTest::qWait(20);
    QCOMPARE(questions().count(QStringLiteral("对方取消了文件传输。")), 0);
}

void tst_ReceiveWindow::endingsNameTheirCause_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("box");
    QTest::newRow("sender breaks off") << QString("broken") << QStringLiteral("对方取消了文件传输。");
    QTest::newRow("sender disconnects") << QString("disconnect") << QStringLiteral("对方取消了文件传输。");
    QTest::newRow("digest mismatch here") << QString("digest") << QStringLiteral("文件a.bin接收失败，传输已终止。");
}

void tst_ReceiveWindow::endingsNameTheirCause()
{
    QFETCH(QString, how);
    QFETCH(QString, box);
    QVERIFY(openWindow(makeJob({Item{"a.bin", QByteArray(10, 'a'), {}}})));
    QTest::mouseClick(child<QPushButton>("pushButton_OK"), Qt::LeftButton);
    const Zelk::p2p_StartTransferFile_Request start = startRequest(QStringLiteral("a.bin"), QByteArray(10, 'a'));
    emit m_connection->sigClientTransferFileStart(start, "S");
    QTRY_COMPARE_WITH_TIMEOUT(m_window->state(), 3, ZelkTestHangMs);
    if (how == "broken") {
        emit m_connection->sigTransferBroken("S", 1); // only flag 0 counts
        // Gives a wrongly honoured flag time to take effect before the state is checked to be
        // unchanged.
        QTest::qWait(20);
        QCOMPARE(m_window->state(), 3);
        emit m_connection->sigTransferBroken("S", 0);
    } else if (how == "disconnect") {
        emit m_connection->sigTransferDisConnect("S");
    } else {
        // Ten bytes, exactly as announced, but "b" instead of "a": the size is right and only the
        // digest can reveal the difference.
        const QByteArray wrong(10, 'b');
        emit m_connection->sigBytesArrived(0, 10, 10, wrong.constData(), 10, "S");
        emit m_connection->sigTransferFileFinshed(Zelk::p2p_TransferFileSuccess_Request(), "S");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), ZelkTestHangMs);
    QCOMPARE(m_window->state(), 8);
    QCOMPARE(child<QLabel>("label_speed")->text(), QStringLiteral("文件传输已被中止。"));
    // The full list is compared, so each ending must show its own box and no second one.
    QCOMPARE(questions(), QStringList{box});
}

void tst_ReceiveWindow::finalQuestionWaitsForAbortQuestion()
{
    // Without prepared answers the boxes really open and block, which lets the test act while one
    // is on screen.
    m_env->setEnv("ZELK_UI_ANSWERS", QByteArray()); // real boxes
    QVERIFY(openWindow(makeJob({Item{"a.txt", "A", {}}, Item{"b.txt", "B", {}}})));
    QTest::mouseClick(child<QPushButton>("pushButton_OK"), Qt::LeftButton);
    QVERIFY(sendFile("a.txt", "A"));
    const Zelk::p2p_StartTransferFile_Request start = startRequest(QStringLiteral("b.txt"), QByteArray("B"));
    emit m_connection->sigClientTransferFileStart(start, "S");
    QTRY_COMPARE_WITH_TIMEOUT(m_window->state(), 3, ZelkTestHangMs);

    QString abortText;
    bool finalWaited = false;
    // Registered before the close is requested, because that emit returns only after the box is
    // closed. Everything in this callback therefore runs inside the box's own event loop.
    ZelkModal::whenShown([&](QWidget *abortBox) {
        for (QLabel *label : abortBox->findChildren<QLabel *>())
            abortText += label->text();
        // The last file completes while the abort question is open.
        emit m_connection->sigBytesArrived(0, 1, 1, "B", 1, "S");
        emit m_connection->sigTransferFileFinshed(Zelk::p2p_TransferFileSuccess_Request(), "S");
        QTRY_VERIFY_WITH_TIMEOUT(m_job->isFinished(), ZelkTestHangMs);
        QTest::qWait(50);
        // Two things must hold together: the abort question is still the front modal box, and the
        // window knows that all files are in but has not yet asked the final question.
        finalWaited = QApplication::activeModalWidget() == abortBox && m_window->state() == 9;
        // Then the final question: answered "否" once it comes.
        ZelkModal::whenShown([](QWidget *finalBox) { ZelkModal::clickIn(finalBox, QStringLiteral("否")); }, 8000);
        // The handler for the final box is set up first, since that box may open as soon as this
        // click closes the current one.
        ZelkModal::clickIn(abortBox, QStringLiteral("否"));
    });
    emit m_window->titleBar()->signalClickClose();
    QVERIFY(abortText.contains(QStringLiteral("当前正在接收，是否终止？")));
    QVERIFY(finalWaited);
    QCOMPARE(m_connection->count("broken"), 0);
    QVERIFY(m_window->isVisible()); // "否" brought it back
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), ZelkTestHangMs);
    QCOMPARE(m_window->state(), 4);
}

void tst_ReceiveWindow::allSkippedCompletesWithHistory()
{
    const QString folder = m_save + QStringLiteral("/萨姆");
    QDir().mkpath(folder);
    for (const char *name : {"a.txt", "b.txt"}) {
        QFile f(folder + '/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    // Answer 2 leaves the existing files alone and skips the offered ones; answer 1 then agrees to
    // open the folder.
    setRules({{"已存在", 2}, {"是否打开所在目录", 1}});
    QVERIFY(openWindow(makeJob({Item{"a.txt", "a.txt", {}}, Item{"b.txt", "b.txt", {}}})));
    QTest::mouseClick(child<QPushButton>("pushButton_OK"), Qt::LeftButton);
    // Succeeds although no bytes are sent, since sendFile() treats a skip answer as handled.
    QVERIFY(sendFile("a.txt", "a.txt"));
    QVERIFY(sendFile("b.txt", "b.txt"));
    QCOMPARE(m_connection->count("start 0 3"), 2); // both skipped
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), ZelkTestHangMs);
    QCOMPARE(m_window->state(), 4);
    ST_EmployeeInfo sam;
    sam.employeeId = "S";
    ZelkTransHistoryDBManager db;
    const int empId = db.QueryEmployeeInfoByEmpId(sam);
    QVERIFY(empId > 0);
    QList<ST_TransHistoryInfo> rows;
    // One history row stands for the whole transfer, not one per file, and it is written even
    // though both files were skipped.
    QCOMPARE(db.QueryTransHistory(empId, rows), 1);
    QCOMPARE(rows.first().transType, QStringLiteral("接收"));
    // "是" selected the received items in the file manager.
    QFile capture(m_env->path("shell-capture.log"));
    QVERIFY(capture.open(QIODevice::ReadOnly));
    // Dropping empty parts removes the piece after the final line break, leaving one "select",
    // tab, path entry per item.
    const QStringList lines = QString::fromUtf8(capture.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{"select\t" + folder + "/a.txt", "select\t" + folder + "/b.txt"}));
}

void tst_ReceiveWindow::saveFolderDialogIsQtsWhereTheUserWorks()
{
    // The program's start installs Qt's Chinese texts.
    ZelkFileDialog::installQtTranslation();
    setRules({{"^选择保存目录", "show"}});
    QVERIFY(openWindow(makeJob({Item{"a.txt", "A", {}}})));
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *button = child<QPushButton>("pushButton_OK_2");
    const auto click = [button] { QTest::mouseClick(button, Qt::LeftButton); };
    // The expected starting folder has to exist on disk before the dialog opens, otherwise the
    // dialog could not show it.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    const ZelkShownFileDialog first = ZelkFileDialogCheck::openAndClose(click);
    const QString problem = ZelkFileDialogCheck::problem(first, QStringLiteral("选择保存目录"), documents);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Closed without a folder: nothing was accepted.
    QVERIFY(m_connection->calls.isEmpty());
    QVERIFY(button->isEnabled());

    // The folder taken is where the files go and where the next one opens.
    const QString picked = m_env->path("picked");
    QVERIFY(QDir().mkpath(picked));
    QVERIFY(ZelkFileDialogCheck::openAndClose(click, picked).shown);
    QCOMPARE(m_connection->calls, QStringList{"respond accepted S"});
    // A folder the user picks is used as it is, without the sender's subfolder that the configured
    // receive folder gets.
    QCOMPARE(m_job->saveFolder(), picked);
    m_job->close();
    delete m_window.data();
    delete m_job.data();
    m_connection.reset(new RecordingConnection);
    QVERIFY(openWindow(makeJob({Item{"b.txt", "B", {}}})));
    // Looked up again because the earlier button was destroyed together with the first window.
    auto *next = child<QPushButton>("pushButton_OK_2");
    const QString again = ZelkFileDialogCheck::problem(
        ZelkFileDialogCheck::openAndClose([next] { QTest::mouseClick(next, Qt::LeftButton); }),
        QStringLiteral("选择保存目录"), picked);
    QVERIFY2(again.isEmpty(), qPrintable(again));
}

void tst_ReceiveWindow::saveAsOpensOnTheTargetThatCannotBeReplaced_data()
{
    QTest::addColumn<QString>("pick");
    // An empty name stands for cancelling the dialog, and the test branches on that further down.
    QTest::newRow("a new name elsewhere") << QStringLiteral("副本.txt");
    QTest::newRow("dialog cancelled") << QString();
}

void tst_ReceiveWindow::saveAsOpensOnTheTargetThatCannotBeReplaced()
{
    QFETCH(QString, pick);
    ZelkFileDialog::installQtTranslation();
    // The real question box and the real dialog; the closing question answered.
    setRules({{"无法重建", "show"}, {"^另存为", "show"}, {"是否打开所在目录", 0}});
    const QByteArray data("第一季度 1234\n");
    QVERIFY(openWindow(makeJob({Item{"a.txt", data, {}}})));
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTest::mouseClick(child<QPushButton>("pushButton_OK"), Qt::LeftButton);
    const Zelk::p2p_StartTransferFile_Request start = startRequest(QStringLiteral("a.txt"), data);
    emit m_connection->sigClientTransferFileStart(start, "S");
    QTRY_COMPARE_WITH_TIMEOUT(m_connection->calls.last(), QStringLiteral("start 0 0 S"), ZelkTestHangMs);
    emit m_connection->sigBytesArrived(0, data.size(), data.size(), data.constData(), data.size(), "S");

    // Meanwhile a folder took the target's name: no rename replaces it,
    // whoever runs the test.
    const QString target = m_save + QStringLiteral("/萨姆/a.txt");
    QVERIFY(QDir().mkpath(target));
    QFile kept(target + QStringLiteral("/kept.txt"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();

    QString boxText;
    QStringList boxButtons;
    // Set up before the finish notice is emitted, as the question opens while that signal is being
    // handled. Its texts and buttons are copied here because the box is gone when they are
    // checked; the click on 另存为 leads on to the file dialog.
    ZelkModal::whenShown([&](QWidget *box) {
        for (QLabel *label : box->findChildren<QLabel *>())
            boxText += label->text() + QLatin1Char('\n');
        for (const QString &text : {QStringLiteral("重试"), QStringLiteral("另存为"), QStringLiteral("取消")}) {
            if (ZelkModal::buttonWithText(box, text))
                boxButtons << text;
        }
        ZelkModal::clickIn(box, QStringLiteral("另存为"));
    });
    const QString elsewhere = m_env->path("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    Zelk::p2p_TransferFileSuccess_Request end;
    end.set_lastmodified(1400000000);
    // The finish notice is itself the action that opens the dialog. An empty folder makes the
    // helper close the dialog without a choice; otherwise the new name is entered in the other
    // folder.
    const ZelkShownFileDialog dialog = ZelkFileDialogCheck::openAndClose(
        [&] { emit m_connection->sigTransferFileFinshed(end, "S"); }, pick.isEmpty() ? QString() : elsewhere, pick);
    QVERIFY2(boxText.contains(QStringLiteral("文件传输")), qPrintable(boxText));
    QVERIFY2(boxText.contains(QStringLiteral("目标文件[a.txt]无法重建，请确认是否已经被其它应用程序打开？")),
             qPrintable(boxText));
    QCOMPARE(boxButtons, (QStringList{"重试", "另存为", "取消"}));
    // Beside what holds the name, the name proposed for another try.
    const QString problem =
        ZelkFileDialogCheck::problem(dialog, QStringLiteral("另存为"), QFileInfo(target).absolutePath(), "a.txt");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QTRY_COMPARE_WITH_TIMEOUT(m_connection->count("end "), 1, ZelkTestHangMs);
    if (pick.isEmpty()) {
        // Cancelling the dialog ends the transfer: the break is reported to the sender first, then
        // the error with its reason.
        QCOMPARE(m_connection->calls,
                 (QStringList{"respond accepted S", "start 0 0 S", "broken 1 S",
                              QStringLiteral("end error 接收方文件已被打开，无法重命名，另存文件时路径为空。")}));
        // The received bytes wait in the partial file for a later offer.
        QFile partial(ZelkReceiveRecords::partialPath(target));
        QVERIFY(partial.open(QIODevice::ReadOnly));
        QCOMPARE(partial.readAll(), data);
    } else {
        QCOMPARE(m_connection->calls, (QStringList{"respond accepted S", "start 0 0 S", "end ok "}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), ZelkTestHangMs);
        QCOMPARE(m_window->state(), 4);
        QFile saved(elsewhere + QLatin1Char('/') + pick);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), data);
        // With the file saved under its new name, neither the partial file nor the progress file
        // belonging to the original target may stay behind.
        QVERIFY(!QFileInfo::exists(ZelkReceiveRecords::partialPath(target)));
        QVERIFY(!QFileInfo::exists(ZelkReceiveRecords::progressPath(target)));
    }
    // What holds the target's name is left as it was.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"kept.txt"});
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept"));
}

// The test class is declared in a .cpp file with Q_OBJECT, so the generated moc file has to be
// included after it; without it the program does not link.
ZELK_TEST_GUI_MAIN(tst_ReceiveWindow)
#include "tst_receivewindow.moc"
