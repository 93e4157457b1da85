/*
 * Sends a transfer offer full of markup over a real connection and checks that each place showing
 * its texts shows them character for character. A scripted sender plays the colleague's client;
 * the listener turns its connection into a receive job, and the receive window opens on that job.
 * The test then accepts, takes in one small file and looks at the history window, so the texts
 * pass through the offer, the progress display and the store. Memory use is measured around it
 * all, since loading a named picture would show there.
 */
#include "../support/ZelkScriptedSender.h"
#include "../support/ZelkWindowTestFixture.h"
#include "ZelkTestEnvironment.h"

#include "Common/system/ZelkConfigIni.h"
#include "Common/system/ZelkSettingsValues.h"
#include "FileTrans/Engine/TCPServiceServerListen.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"
#include "FileTrans/Windows/ZelkRecieveFileForm.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"
#include "FileTrans/Windows/ZelkTransHistoryForm.h"

#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages, so it is multiplied by the page size: 25000 pages of
    // 4096 bytes are 102400000 bytes. A missing field counts as 0.
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The request that begins one file. Size and MD5 are taken from the content so that they agree
// with the data sent afterwards, and the flag 1 is the number the data and end requests of the
// test use too.
QByteArray startNamed(const QString &fileName, const QString &relativePath, const QByteArray &content)
{
    auto m = QSharedPointer<Zelk::p2p_StartTransferFile_Request>::create();
    m->set_globalid("g");
    m->set_userid("S");
    m->set_filename(fileName.toStdString());
    m->set_relativepath(relativePath.toStdString());
    m->set_fileflag(1);
    m->set_filetotalsize(quint64(content.size()));
    m->set_filemd5(ZelkScriptedSender::md5(content).toUpper().toStdString());
    return ZelkScriptedSender::frame(m, Zelk::TYPE_STARTTRANSFERFILE_REQUEST);
}

// A tool tip that Qt takes as markup must show the text escaped.
bool showsLiterally(const QString &toolTip, const QString &text)
{
    QTextDocument doc;
    // Reads the tip the way Qt would. An unescaped "<b>x</b>" is taken as markup, comes out as "x"
    // and fails; an escaped one comes out whole. Runs of white space are folded on both sides, as
    // HTML does not keep them.
    if (Qt::mightBeRichText(toolTip))
        doc.setHtml(toolTip);
    else
        doc.setPlainText(toolTip);
    return doc.toPlainText().simplified() == text.simplified();
}

} // namespace

// A colleague's client that sends markup and huge texts where names and
// descriptions go. Qt would take such a text as rich text in a label, load
// the picture it names (/dev/zero) on the GUI thread and run out of memory.
class tst_HostileText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void offerShowsLiterally_data();
    void offerShowsLiterally();

private:
    std::unique_ptr<ZelkTestEnvironment> m_env;
    std::unique_ptr<TCPServiceServerListen> m_listen;
    // The test does not own these two, so QPointer is used: it turns null once the object is
    // deleted, rather than dangling.
    QPointer<ZelkRecieveFileForm> m_window;
    QPointer<ZelkReceiveJob> m_job;
};

void tst_HostileText::initTestCase()
{
    QVERIFY2(zelkSignInAsMe(), "login stand-in not found beside the test");
    ZelkUiRuleAnswers::install();
}

// The order matters: the configuration directory is set before a value is written to it, and
// store, rules and port are in place before the listener can take a connection.
void tst_HostileText::init()
{
    m_env.reset(new ZelkTestEnvironment);
    m_env->useSourceResources();
    ZelkConfigIni::setBaseDir(m_env->path("config"));
    setConfigIniValue("FileTransfer/ReceivedfileDir", m_env->path("received"));
    ZelkTransHistoryDBManager().CreateDB();
    m_env->setEnv("ZELK_UI_LOG", QFile::encodeName(m_env->path("ui.log")));
    zelkSetUiRules(*m_env, QJsonObject{{"打开所在目录", 0}});
    m_env->setEnv("ZELK_PEER_PORT", "0");
    m_listen.reset(new TCPServiceServerListen(nullptr));
    QVERIFY(m_listen->isListening());
    // Having this object as context makes the lambda run in the test's thread even when the signal
    // comes from another. It fills m_window, which the test waits for.
    connect(m_listen.get(), &TCPServiceServerListen::sigReceiveJob, this, [this](ZelkReceiveJob *job) {
        m_job = job;
        m_window = ZelkRecieveFileForm::open(job);
    });
}

void tst_HostileText::cleanup()
{
    // The listener goes first, while the directories and settings it works with are still there.
    m_listen.reset();
    ZelkConfigIni::setBaseDir(QString());
    m_env.reset();
}

// Each row puts its texts where a user name, an item name and a description go. The very long one
// stays inside the header limit: 4000 characters of 3 bytes in UTF-8, 240 of one byte and 5000
// times "<p>" make 12000 + 240 + 15000 = 27240 bytes, below 32768.
void tst_HostileText::offerShowsLiterally_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("description");
    const QString zero = QStringLiteral("<img src=\"/dev/zero\">");
    QTest::newRow("picture of /dev/zero") << zero + zero << QStringLiteral("<img src=\"zero\" width=99999>.txt")
                                          << zero + zero;
    QTest::newRow("link") << QStringLiteral("<a href=\"http://192.0.2.1/\">张三</a>")
                          << QStringLiteral("<a href=\"x\">合同.docx")
                          << QStringLiteral("<a href=\"http://192.0.2.1/\">点此查看</a>");
    QTest::newRow("table and style") << QStringLiteral("<table><tr><td style=\"font-size:900px\">王</td></tr></table>")
                                     << QStringLiteral("<b>粗<i>斜") << QStringLiteral("<h1>大标题</h1><hr>");
    // As long as a frame header (32 KiB) lets them be.
    QTest::newRow("very long") << QString(4000, QChar(0x4e00)) << QString(240, QLatin1Char('n'))
                               << QStringLiteral("<p>").repeated(5000);
}

void tst_HostileText::offerShowsLiterally()
{
    QFETCH(QString, userName);
    QFETCH(QString, itemName);
    QFETCH(QString, description);
    // Taken before any window exists, so that whatever the texts cause to be loaded counts.
    const qint64 before = residentBytes();

    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(m_listen->serverPort()));
    QVERIFY(sender.request(ZelkScriptedSender::verify("ME", "S")));
    // Written without waiting for a reply: the answer to an offer comes only after it is accepted,
    // further down. The 5 is the size of "hello", the content sent later.
    sender.write(ZelkScriptedSender::offer("S", userName, {{itemName, "FILE", 1, 5}}, description));
    QTRY_VERIFY_WITH_TIMEOUT(m_window, ZelkTestHangMs);
    m_window->show();
    // (Item names hold no "/": a name with one is refused on its face.)
    // Painting is where a label loads the pictures of rich text.
    m_window->grab();

    auto *sender_ = m_window->findChild<QLabel *>("label_Sender");
    QVERIFY(sender_);
    QCOMPARE(sender_->textFormat(), Qt::PlainText);
    QCOMPARE(sender_->text(), ZelkRecieveFileForm::senderText(userName, QHostAddress::LocalHost));
    auto *table = m_window->findChild<QTableWidget *>("tableWidget");
    QVERIFY(table && table->item(0, 0));
    QCOMPARE(table->item(0, 0)->text(), itemName);
    QVERIFY(showsLiterally(table->item(0, 0)->toolTip(), itemName));
    auto *edit = m_window->findChild<QTextEdit *>("textEdit");
    QVERIFY(edit);
    QCOMPARE(edit->toPlainText(), description);
    if (QByteArray(QTest::currentDataTag()) == "link")
        zelkKeepPicture(m_window, "filetrans-receive-hostile-offer.png");

    // The file comes with a name of its own: shown as it stands too.
    const QString fileName = QStringLiteral("<img src=\"/dev/zero\">").replace('/', '_') + itemName.left(20);
    QVERIFY(m_job && m_job->accept(m_env->path("received")));
    // Accepting is what sends the reply to the offer; the file may be started only after it has
    // arrived.
    QTRY_COMPARE_WITH_TIMEOUT(sender.count("offer"), 1, ZelkTestHangMs);
    const QByteArray content("hello");
    const auto *started = sender.request(startNamed(fileName, itemName, content));
    QVERIFY(started && started->type == "start");
    QCOMPARE(started->result, 0);
    auto *current = m_window->findChild<QLabel *>("label_currFile");
    QVERIFY(current);
    QTRY_COMPARE_WITH_TIMEOUT(current->text(), QStringLiteral("当前文件：%1").arg(fileName), ZelkTestHangMs);
    QCOMPARE(current->textFormat(), Qt::PlainText);
    QVERIFY(showsLiterally(current->toolTip(), current->text()));
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content)));
    // Ending the file completes the transfer, whose description the history window then has to
    // show.
    const auto *ended = sender.request(ZelkScriptedSender::end(1, 1500000000));
    QVERIFY(ended && ended->type == "end");

    // The history shows the description as it stands.
    ZelkTransHistoryForm history;
    history.loadHistory();
    history.show();
    // Painted here and again once the text is there, because painting is what would load a
    // picture.
    history.grab();
    QTRY_COMPARE_WITH_TIMEOUT(history.textEdit()->toPlainText(), description, ZelkTestHangMs);
    history.grab();

    // Nothing was read from /dev/zero and no picture of 99999 pixels made.
    QVERIFY2(residentBytes() - before < 256 * 1024 * 1024,
             qPrintable(QString::number((residentBytes() - before) >> 20) + " MiB more"));
    // The connection is cut before the window on its job is deleted. Deleting by hand is needed
    // because the QPointer does not own the window.
    sender.socket.abort();
    delete m_window.data();
}

ZELK_TEST_GUI_MAIN(tst_HostileText)
#include "tst_hostiletext.moc"
