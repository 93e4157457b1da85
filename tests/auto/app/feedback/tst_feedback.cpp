#include "App/WebService/CWebClient.h"
#include "App/WebService/CWebService.h"
#include "App/WebService/ZelkFeedbackSettings.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkConfigIni.h"
#include "Platform/core/PlatformRegistryStore.h"
#include "Platform/core/TvTraceLogger.h"
#include "ScriptedPeer.h"
#include "ZelkProxyServers.h"
#include "ZelkTestEnvironment.h"
#include "ZelkTestWebServices.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <unistd.h>

namespace {

// Holds the proxy values that throughProxies writes. init deletes the key, so a proxy does not
// carry over into the following test.
const char *const Options = "HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Vek\\Options";
// Holds TraceLevel. init does not touch this key, so answerGoesToTheTraceLog has to remove the
// value itself.
const char *const Debug = "HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug";

// True only if the whole array was taken. Empty data also succeeds, since write returns 0 and the
// size is 0; the "empty picture" row relies on that.
bool put(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The user id, category and text return as literals in the expected requests below, so a change
// here must be made there too. An empty picture path means a form without the picture part.
SuggestionInfo suggestion(const QString &picture = QString())
{
    SuggestionInfo s;
    s.userId = L"123456";
    s.content = L"界面卡顿，请优化";
    s.picturePath = picture.toStdWString();
    s.categoryId = L"2";
    return s;
}

QByteArray pictureBytes(int size)
{
    QByteArray b(size, '\0');
    // Gives 7, 138, 13 and so on. As 131 is odd, each full run of 256 bytes holds every byte value
    // once, including zero, CR and LF, so a picture handled as text would be noticed.
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 131 + 7) & 0xFF);
    return b;
}

// Whatever the process writes to its standard output meanwhile.
class StdoutCapture
{
public:
    // Redirects the file descriptor instead of the stdio stream, so output that bypasses stdio is
    // caught as well. The flush comes first, so that text buffered earlier still goes to the real
    // output.
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        m_file = std::tmpfile();
        if (m_file)
            dup2(fileno(m_file), STDOUT_FILENO);
    }
    // Puts standard output back when a test leaves early. After an explicit take() this second
    // call finds m_saved at -1 and does nothing.
    ~StdoutCapture() { take(); }

    QByteArray take()
    {
        QByteArray seen;
        if (m_saved < 0)
            return seen;
        // Flushed while the descriptor still points at the temporary file; after the dup2 the
        // buffered text would land on the real output and be lost to the capture.
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
        if (m_file) {
            // The duplicated descriptor shares its file position with m_file, which therefore
            // stands at the end of what was written.
            std::rewind(m_file);
            char buffer[512];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
                seen.append(buffer, int(n));
            std::fclose(m_file);
            m_file = nullptr;
        }
        return seen;
    }

private:
    // Copy of the original standard output; -1 means that nothing is being captured.
    int m_saved = -1;
    std::FILE *m_file = nullptr;
};

} // namespace

class TestFeedback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void acceptedByTheSite_data();
    void acceptedByTheSite();
    void exactRequestBytes();
    void nothingSentFor_data();
    void nothingSentFor();
    void answers_data();
    void answers();
    void answerGoesToTheTraceLog_data();
    void answerGoesToTheTraceLog();
    void brokenAnswersFailWithinTheTimeout_data();
    void brokenAnswersFailWithinTheTimeout();
    void refusedUrls_data();
    void refusedUrls();
    void throughProxies_data();
    void throughProxies();
    void loopbackIsNoNetwork_data();
    void loopbackIsNoNetwork();

private:
    QList<QJsonObject> applyRequests();

    // Declared before m_services and so destroyed after it: the directory holding the service's
    // data and log outlives the service object.
    QTemporaryDir m_dir;
    ZelkTestWebServices m_services;
    QString m_log;
    // Byte offset in m_log where the current test's entries begin.
    qint64 m_logStart = 0;
};

void TestFeedback::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString world = m_dir.path() + "/world";
    QVERIFY(QDir().mkpath(world));
    // The service is given the same form state that exactRequestBytes expects the client to send
    // in FORM_VIEW_STATE.
    QJsonObject w{{"formState", ZelkFeedbackSettings::FormStateDefault}};
    QVERIFY(put(world + "/world.json", QJsonDocument(w).toJson()));
    m_log = m_dir.path() + "/requests.log";
    QVERIFY(m_services.start({"--data", world, "--log", m_log}));
    ZelkConfigIni::setBaseDir(m_dir.path());
}

// QtTest calls this before every data row too, not just once per test function, so a fault or a
// redirected site address from one row does not reach the next.
void TestFeedback::init()
{
    PlatformRegistryStore::deleteKey(Options);
    ZelkConfigIni::setValue(ZelkSiteSettings::OnlineServiceSiteKey, m_services.onlineUrl(QString()));
    m_services.control({{"cmd", "clear"}});
    // The stand-in keeps its log open: only lines after this point count.
    m_logStart = QFileInfo(m_log).size();
}

// Reads the log afresh on each call, which lets callers poll it until the service has written its
// line.
QList<QJsonObject> TestFeedback::applyRequests()
{
    QList<QJsonObject> out;
    for (const QJsonObject &o : ZelkTestWebServices::logEntries(m_log, m_logStart)) {
        if (o.value("target").toString() == "/Apply.cxml")
            out << o;
    }
    return out;
}

// The site's own form parser takes the request: the exact length and the
// parts arrive (sizes and digests of what was sent).
void TestFeedback::acceptedByTheSite_data()
{
    // 0 differs from -1: an empty file was still chosen, so its part must arrive with size 0.
    QTest::addColumn<int>("pictureSize"); // -1: none
    QTest::addColumn<QString>("pictureName");
    QTest::newRow("without picture") << -1 << "";
    QTest::newRow("with picture") << 300000 << "shot.jpg";
    QTest::newRow("empty picture") << 0 << "shot.jpg";
    // An ordinary character of a local file name, no separator.
    QTest::newRow("backslash in the file name") << 4000 << "shot\\2.jpg";
}

void TestFeedback::acceptedByTheSite()
{
    QFETCH(int, pictureSize);
    QFETCH(QString, pictureName);
    QString picture;
    QByteArray bytes;
    if (pictureSize >= 0) {
        picture = m_dir.path() + "/" + pictureName;
        bytes = pictureBytes(pictureSize);
        QVERIFY(put(picture, bytes));
    }
    // The upload's diagnostics go to the log; the program's standard
    // output stays quiet.
    StdoutCapture output;
    // The results are kept and checked only after take(). A QVERIFY failing here would print its
    // message into the captured output.
    const bool committed = CWebClient::instance()->commitSuggestion(suggestion(picture));
    const bool arrived = QTest::qWaitFor([&] { return applyRequests().size() >= 1; }, ZelkTestHangMs);
    // (QtTest prints the log's lines there too, after its own prefix.)
    const QList<QByteArray> lines = output.take().split('\n');
    // Looks for a list element equal to the text, so a line carrying QtTest's prefix does not
    // match.
    QVERIFY2(!lines.contains("Connected to network!"), lines.join('\n').constData());
    QVERIFY(committed);
    QVERIFY(arrived);
    QTRY_COMPARE_WITH_TIMEOUT(applyRequests().size(), 1, ZelkTestHangMs);
    const QJsonObject entry = applyRequests().first();
    QCOMPARE(entry.value("status").toInt(), 302);
    const QJsonArray parts = entry.value("parts").toArray();
    QStringList names;
    for (const QJsonValue &p : parts)
        names << p.toObject().value("name").toString();
    QStringList expected{"FORM_VIEW_STATE", "__UserID", "__SuggestClassID", "__SuggestContent"};
    if (pictureSize >= 0)
        expected << "__PicUrl";
    // The fixed indexes below depend on this order: part 1 is __UserID and part 4 is __PicUrl.
    QCOMPARE(names, expected);
    QCOMPARE(parts.at(1).toObject().value("text").toString(), QString("123456"));
    if (pictureSize >= 0) {
        const QJsonObject file = parts.at(4).toObject();
        // The client sends the full local path as the file name, and a backslash in it must come
        // through unchanged.
        QCOMPARE(file.value("filename").toString(), picture);
        QCOMPARE(file.value("size").toInt(), pictureSize);
        QCOMPARE(file.value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
}

// Byte for byte against a raw peer: header lines in order, Content-Length
// equal to what follows the header, pieces as the site's form expects.
void TestFeedback::exactRequestBytes()
{
    const QString picture = m_dir.path() + "/exact.jpg";
    const QByteArray bytes = pictureBytes(5000);
    QVERIFY(put(picture, bytes));
    // Only the first piece is built with the client's own fieldPiece; the others are spelled out,
    // so a change in the client's piece format shows up here.
    const QByteArray body = CWebClient::fieldPiece("FORM_VIEW_STATE", ZelkFeedbackSettings::FormStateDefault)
        + "--7dd581970746\r\nContent-Disposition: form-data; name=\"__UserID\"\r\n\r\n123456\r\n"
        + "--7dd581970746\r\nContent-Disposition: form-data; name=\"__SuggestClassID\"\r\n\r\n2\r\n"
        + "--7dd581970746\r\nContent-Disposition: form-data; name=\"__SuggestContent\"\r\n\r\n"
        + QString("界面卡顿，请优化").toUtf8() + "\r\n"
        + "--7dd581970746\r\nContent-Disposition: form-data; name=\"__PicUrl\"; filename=\"" + picture.toUtf8()
        + "\"\r\nContent-Type: image/pjpeg\r\n\r\n" + bytes + "\r\n--7dd581970746\r\n";

    ScriptedPeer peer;
    // The peer takes the header, then exactly as many bytes as the expected body has, and only
    // then answers. Reading on to the end afterwards also catches surplus bytes, which would make
    // the body comparison fail. The 303 shows that another redirect than the service's usual 302
    // counts as success.
    peer.readUntil("\r\n\r\n").readBytes(body.size()).send("HTTP/1.1 303 See Other\r\nContent-Length: 0\r\n\r\n").readToEnd();
    QVERIFY(peer.start());
    ZelkConfigIni::setValue(ZelkSiteSettings::OnlineServiceSiteKey, QString("http://127.0.0.1:%1").arg(peer.port()));
    QVERIFY(CWebClient::instance()->commitSuggestion(suggestion(picture)));
    const QByteArray got = peer.received();
    // The header part includes its blank line. If none was received, indexOf gives -1 and headEnd
    // is 3, so the comparisons below fail.
    const int headEnd = got.indexOf("\r\n\r\n") + 4;
    const QByteArray head = got.left(headEnd);
    QCOMPARE(got.mid(headEnd), body);
    // Spacing counts: Host and Content-Length have no blank after the colon, the other lines do.
    // The Referer is a fixed text and does not follow the peer's port.
    const QByteArray expectedHead = "POST /Apply.cxml HTTP/1.1\r\n"
        "Host:127.0.0.1:" + QByteArray::number(peer.port()) + "\r\n"
        "Accept: application/x-ms-application, image/jpeg, application/xaml+xml, image/gif, image/pjpeg, application/x-ms-xbap, */*\r\n"
        "Referer: http://127.0.0.1:18081/suggest.cxml\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 5.1; rv:17.0) Gecko/20100101 Firefox/17.0\r\n"
        "Accept-Language: zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3\r\n"
        "Content-Type: multipart/form-data; boundary=7dd581970746\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "Connection: keep-alive\r\n"
        "Content-Length:" + QByteArray::number(body.size()) + "\r\n\r\n";
    QCOMPARE(head, expectedHead);
    // A Linux file name may hold what would end the part's header early.
    QVERIFY(CWebClient::filePartHead("/tmp/a\"b\r\nX: y.jpg").contains("filename=\"/tmp/a%22b%0D%0AX: y.jpg\"\r\n"));
}

// Failures found before the network: no connection is made at all.
void TestFeedback::nothingSentFor_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("only the user id") << "empty";
    QTest::newRow("picture file missing") << "missing";
    QTest::newRow("picture without read permission") << "mode000";
    QTest::newRow("picture whose read fails") << "readfails";
    QTest::newRow("picture over 8 MiB") << "huge";
}

void TestFeedback::nothingSentFor()
{
    QFETCH(QString, kind);
    // A bare listener that never answers: it only has to show whether a connection was tried.
    QTcpServer site;
    QVERIFY(site.listen(QHostAddress::LocalHost));
    ZelkConfigIni::setValue(ZelkSiteSettings::OnlineServiceSiteKey, QString("http://127.0.0.1:%1").arg(site.serverPort()));
    SuggestionInfo s = suggestion();
    if (kind == "empty") {
        // The user id stays set; on its own it is not enough for a suggestion.
        s.content.clear();
        s.categoryId.clear();
    } else if (kind == "mode000") {
        if (::geteuid() == 0)
            QSKIP("root reads a file of mode 000");
        const QString picture = m_dir.path() + "/locked.jpg";
        QVERIFY(put(picture, "picture"));
        QVERIFY(QFile::setPermissions(picture, QFileDevice::Permissions()));
        s.picturePath = picture.toStdWString();
    } else if (kind == "missing") {
        // The form never goes out without the picture the user chose.
        s.picturePath = (m_dir.path() + "/no-such.jpg").toStdWString();
    } else if (kind == "readfails") {
        // Opens, but every read is refused (also for root).
        s.picturePath = L"/proc/self/mem";
    } else {
        const QString picture = m_dir.path() + "/huge.jpg";
        QFile f(picture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte above the limit. Resizing sets the length without writing 8 MiB of data.
        QVERIFY(f.resize(CWebClient::MaxPictureBytes + 1));
        f.close();
        s.picturePath = picture.toStdWString();
    }
    QVERIFY(!CWebClient::instance()->commitSuggestion(s));
    // An attempted connection would be waiting in the listener's queue by now; the 200 ms leave
    // room for one that is late.
    QVERIFY(!site.waitForNewConnection(200));
}

void TestFeedback::answers_data()
{
    QTest::addColumn<QString>("fault"); // a fault of the stand-in, "" for none
    QTest::addColumn<bool>("ok");
    // -1 means the value is not checked, as for the accepted answers.
    QTest::addColumn<int>("lastError");

    QTest::newRow("302 from the site") << "" << true << -1;
    QTest::newRow("status 500") << "status:500" << false << 4;
    QTest::newRow("status 404") << "status:404" << false << 4;
    QTest::newRow("200 accepted") << "status:200" << true << -1;
}

void TestFeedback::answers()
{
    QFETCH(QString, fault);
    QFETCH(bool, ok);
    QFETCH(int, lastError);
    if (!fault.isEmpty()) {
        QJsonObject command{{"cmd", "fault"}, {"path", "/Apply.cxml"}};
        // "status:500" adds the key "status" with the number 500 to the command. A fault without a
        // colon would be added with the value true.
        const QStringList kv = fault.split(':');
        command.insert(kv.at(0), kv.size() > 1 ? QJsonValue(kv.at(1).toInt()) : QJsonValue(true));
        QCOMPARE(m_services.control(command).value("ok").toBool(), true);
    }
    QCOMPARE(CWebClient::instance()->commitSuggestion(suggestion()), ok);
    if (lastError >= 0)
        QCOMPARE(CWebClient::instance()->lastError(), lastError);
    // The post must be logged in the failing rows too, which shows that the answer caused the
    // failure and not a request that was never sent.
    QTRY_COMPARE_WITH_TIMEOUT(applyRequests().size(), 1, ZelkTestHangMs);
}

// The site's answer is a request trace of the workbench's trace level (3 and
// above), whatever the program log's switch says.
void TestFeedback::answerGoesToTheTraceLog_data()
{
    QTest::addColumn<int>("level"); // -1: no value
    QTest::addColumn<bool>("traced");
    QTest::newRow("no level") << -1 << false;
    QTest::newRow("level 2") << 2 << false;
    QTest::newRow("level 3") << 3 << true;
    QTest::newRow("level 5") << 5 << true;
}

void TestFeedback::answerGoesToTheTraceLog()
{
    QFETCH(int, level);
    QFETCH(bool, traced);
    static int round = 0;
    // The static counter gives every row a directory of its own (exe1, exe2 and so on), so a file
    // written for one level is not taken for the output of another.
    const QString exe = m_dir.path() + QString("/exe%1").arg(++round);
    QVERIFY(QDir().mkpath(exe + "/log"));
    // The level is set before the logger is reopened; the return to no trace below keeps the same
    // order.
    if (level >= 0)
        PlatformRegistryStore::writeDWord(Debug, "TraceLevel", uint32_t(level));
    else
        PlatformRegistryStore::deleteValue(Debug, "TraceLevel");
    TvTraceLogger &logger = TvTraceLogger::instance();
    logger.reopen(QFile::encodeName(exe).toStdString());
    // Checked only after the logger is back to normal. A QVERIFY failing here would return at once
    // and leave tracing on for the tests that follow.
    const bool committed = CWebClient::instance()->commitSuggestion(suggestion());
    // Back to no trace for the other tests.
    PlatformRegistryStore::deleteValue(Debug, "TraceLevel");
    logger.reopen(std::string());
    QVERIFY(committed);

    QByteArray written;
    for (const QFileInfo &f : QDir(exe + "/log").entryInfoList(QDir::Files)) {
        QFile file(f.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        written += file.readAll();
    }
    // The content decides: a log file that was created but left empty still counts as no trace.
    if (!traced) {
        QCOMPARE(written, QByteArray());
        return;
    }
    QVERIFY2(written.contains(" WebService.cpp( "), written.constData());
    // The trace must quote the answer's head as received, with the status line directly after the
    // blank that follows the literal line break.
    QVERIFY2(written.contains("********CWebService::WaitResponse() \r\n HTTP/1.1 302 Found\r\n"), written.constData());
    QVERIFY2(written.contains("Location: /suggest.cxml?submitted=1"), written.constData());
}

// Answers the old text search took for success, and answers that never end.
void TestFeedback::brokenAnswersFailWithinTheTimeout_data()
{
    QTest::addColumn<QByteArray>("answer"); // sent by a raw peer; empty: the stand-in's fault below
    QTest::addColumn<QString>("fault");
    // The quoted text is 35 bytes long and the "!" makes it 36, matching Content-Length. The
    // answer is thus complete, and only its status line can decide.
    QTest::newRow("500 quoting HTTP/1.1 200 OK")
        << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 36\r\n\r\nupstream said: HTTP/1.1 200 OK here") + "!"
        << "";
    QTest::newRow("200 as a header line of a 502")
        << QByteArray("HTTP/1.1 502 Bad Gateway\r\nX: HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << "";
    // The code is 200, but a status line of another HTTP major version is not accepted.
    QTest::newRow("HTTP/2 status line") << QByteArray("HTTP/2 200\r\nContent-Length: 0\r\n\r\n") << "";
    QTest::newRow("silent site") << QByteArray() << "silent";
    QTest::newRow("truncated answer") << QByteArray() << "truncate";
}

void TestFeedback::brokenAnswersFailWithinTheTimeout()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, fault);
    ScriptedPeer peer;
    if (!answer.isEmpty()) {
        // The first wait ends with the header, the second with the form. Boundaries between pieces
        // follow a single line end, so the doubled one matches only at the end of the body, and
        // the answer leaves after the whole form has arrived.
        peer.readUntil("\r\n\r\n").readUntil("\r\n\r\n--7dd581970746\r\n").send(answer).readToEnd();
        QVERIFY(peer.start());
        ZelkConfigIni::setValue(ZelkSiteSettings::OnlineServiceSiteKey, QString("http://127.0.0.1:%1").arg(peer.port()));
    } else {
        QCOMPARE(m_services.control({{"cmd", "fault"}, {"path", "/Apply.cxml"}, {fault, true}}).value("ok").toBool(), true);
    }
    QElapsedTimer timer;
    timer.start();
    // Without a picture the form's end follows the content's line end.
    QVERIFY(!CWebClient::instance()->commitSuggestion(suggestion()));
    QCOMPARE(CWebClient::instance()->lastError(), int(CWebService::StatusNotAccepted));
    // At most 20 seconds, also for the row in which the site never answers.
    QVERIFY2(timer.elapsed() < 4 * 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestFeedback::refusedUrls_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<int>("lastError");
    QTest::newRow("https") << "https://127.0.0.1:1" << 3;
    QTest::newRow("ftp") << "ftp://127.0.0.1" << 3;
    // The placeholder is replaced in the test with a port on which nothing listens; -1 stands for
    // "last error unchanged".
    QTest::newRow("no connection") << "http://127.0.0.1:%D" << -1;
}

void TestFeedback::refusedUrls()
{
    QFETCH(QString, site);
    QFETCH(int, lastError);
    // Taken from a listener that is closed again at the end of the block, so connecting to this
    // port is refused.
    quint16 dead;
    {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost));
        dead = s.serverPort();
    }
    ZelkConfigIni::setValue(ZelkSiteSettings::OnlineServiceSiteKey, QString(site).replace("%D", QString::number(dead)));
    // Read before the attempt, because CWebClient::instance() still holds the error of an earlier
    // commit.
    const int before = CWebClient::instance()->lastError();
    QVERIFY(!CWebClient::instance()->commitSuggestion(suggestion()));
    // A failed connection leaves the last error as it was.
    QCOMPARE(CWebClient::instance()->lastError(), lastError >= 0 ? lastError : before);
}

// Through the workbench's proxy: the stand-in still gets the whole form.
void TestFeedback::throughProxies_data()
{
    QTest::addColumn<int>("type");
    // The number does two jobs: it goes into the registry as ProxyType and picks which of the two
    // servers is started.
    QTest::newRow("tinyproxy") << 0;
    QTest::newRow("microsocks") << 1;
}

void TestFeedback::throughProxies()
{
    QFETCH(int, type);
    ZelkTest::TinyproxyServer tinyproxy;
    ZelkTest::MicrosocksServer microsocks;
    QVERIFY(type == 0 ? tinyproxy.start() : microsocks.start());
    PlatformRegistryStore::writeDWord(Options, "UseProxy", 2);
    PlatformRegistryStore::writeDWord(Options, "ProxyType", uint32_t(type));
    PlatformRegistryStore::writeString(Options, "ProxyServer", "127.0.0.1");
    PlatformRegistryStore::writeString(Options, "ProxyPort", std::to_string(type == 0 ? tinyproxy.port() : microsocks.port()));
    const QString picture = m_dir.path() + "/proxied.jpg";
    QVERIFY(put(picture, pictureBytes(200000)));
    QVERIFY(CWebClient::instance()->commitSuggestion(suggestion(picture)));
    QTRY_COMPARE_WITH_TIMEOUT(applyRequests().size(), 1, ZelkTestHangMs);
    // Four fields and the picture.
    QCOMPARE(applyRequests().first().value("parts").toArray().size(), 5);
}

void TestFeedback::loopbackIsNoNetwork_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("network");
    // An interface counts only with both flags set and without the loopback flag. The two last
    // rows each leave out one of the pair.
    const int up = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    QTest::newRow("up and running") << up << true;
    QTest::newRow("loopback") << (up | QNetworkInterface::IsLoopBack) << false;
    QTest::newRow("down") << int(QNetworkInterface::IsRunning) << false;
    QTest::newRow("up, not running") << int(QNetworkInterface::IsUp) << false;
}

void TestFeedback::loopbackIsNoNetwork()
{
    QFETCH(int, flags);
    QFETCH(bool, network);
    QCOMPARE(CWebService::countsAsNetwork(QNetworkInterface::InterfaceFlags(flags)), network);
}

ZELK_TEST_MAIN(TestFeedback)
#include "tst_feedback.moc"
