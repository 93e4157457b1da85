/*
 * Checks what trace lines reach a log file, at which levels and in which encoding, and how
 * registry keys are opened and read. Most tests store TraceLevel in the registry, build a logger
 * over the test environment's app folder, write with beginLine().printLine() and read the file
 * back. The level is stored before the logger is constructed or reopened. Two tests exercise
 * library code that writes to the shared traceLogger(), so they reopen that logger onto their own
 * folder and reopen it with an empty path when done. init() deletes the debug key, so each test
 * starts without a level.
 */
#include "Download/CHttp.h"
#include "Download/CTcpSocket.h"
#include "Download/HttpCalls.h"
#include "Tunnel/ProxyTunnel.h"
#include "Platform/core/PlatformRegistryStore.h"
#include "ScriptedPeer.h"
#include "Tunnel/TvRegisterKey.h"
#include "Download/TvText.h"
#include "Download/TvdTrace.h"
#include "TvdTestServers.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTextCodec>
#include <QtTest>

#include <thread>

using namespace tvd;
using namespace tunnel;
using tunnel::TvRegisterKey;

namespace {
// The tests touch only the TraceLevel value in this key, but init() deletes the key as a whole.
const char *const DebugKey = "HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug";

// A logger for a host program in env's "app" folder (with a "log" folder
// when asked), at the given trace level, writing to its file only.
std::unique_ptr<TvTraceLogger> makeLogger(ZelkTestEnvironment &env, int level, bool logFolder = true)
{
    // The log folder decides whether there is a file: with "app" alone the logger reports an empty
    // filePath(), which noLogFolderNoFile() relies on.
    QDir().mkpath(env.path(logFolder ? "app/log" : "app"));
    // The level has to be stored before the constructor below runs, as the tests never set it on
    // the logger itself.
    PlatformRegistryStore::writeDWord(DebugKey, "TraceLevel", uint32_t(level));
    std::unique_ptr<TvTraceLogger> logger(new TvTraceLogger(env.path("app").toStdString()));
    logger->setDebugOutput(false);
    // As the library's own logger stores its lines.
    logger->setLineEncoder(&utf8ToAnsi);
    return logger;
}

// Decodes the file as UTF-8 although the lines are stored in the local code page, so only the
// ASCII parts come back as written. Tests for Chinese text read the raw bytes instead. A file that
// cannot be opened gives an empty string.
QString readLog(const TvTraceLogger &logger)
{
    QFile f(QString::fromStdString(logger.filePath()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

class TestTvdTraceLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void levels_data();
    void levels();
    void lineFormatAndFile();
    void noLogFolderNoFile();
    void longMessageIsCut();
    void linesNeverInterleave();
    void secretsStayOutOfTheTrace();
    void tunnelLinesAreInOneEncoding_data();
    void tunnelLinesAreInOneEncoding();
    void registerKey();
};

// Qt Test calls this before each test function and each data row, so a level left by a test that
// stopped early does not reach the next one.
void TestTvdTraceLog::init()
{
    PlatformRegistryStore::deleteKey(DebugKey);
}

// A line passes when its level is not above the setting: with 2, level 0 is written and level 3 is
// not. A missing value and -1 both switch tracing off, level 0 included.
void TestTvdTraceLog::levels_data()
{
    QTest::addColumn<int>("setting"); // -2: no value
    QTest::addColumn<bool>("level0");
    QTest::addColumn<bool>("level3");
    QTest::newRow("no value") << -2 << false << false;
    QTest::newRow("0") << 0 << true << false;
    QTest::newRow("2") << 2 << true << false;
    QTest::newRow("3") << 3 << true << true;
    QTest::newRow("-1 is off") << -1 << false << false;
}

void TestTvdTraceLog::levels()
{
    QFETCH(int, setting);
    QFETCH(bool, level0);
    QFETCH(bool, level3);
    // The cast below stores -1 as 0xFFFFFFFF, which has to be read as a negative number again;
    // taken as unsigned it would enable both levels.
    if (setting != -2)
        QVERIFY(PlatformRegistryStore::writeDWord(DebugKey, "TraceLevel", uint32_t(setting)));
    // No folder is needed here, since only isEnabled() is asked and no line is written.
    TvTraceLogger logger{std::string()};
    QCOMPARE(logger.isEnabled(0), level0);
    QCOMPARE(logger.isEnabled(3), level3);
    // Reading the level leaves the key behind, as the registry open does.
    QVERIFY(PlatformRegistryStore::keyExists(DebugKey));
}

void TestTvdTraceLog::lineFormatAndFile()
{
    ZelkTestEnvironment env;
    const auto owner = makeLogger(env, 3);
    TvTraceLogger &logger = *owner;
    QVERIFY(QRegularExpression(R"(/log/\d{14}\.log$)").match(QString::fromStdString(logger.filePath())).hasMatch());
    // The directory part of the source path must be dropped from the line, and the null file name
    // in the next call must come out as the word NULL.
    logger.beginLine(42, 0, "/src/Download/CHttp.cpp").printLine("first %s\r\n", "line");
    logger.beginLine(7, 3, nullptr).printLine("中文 %d\r\n", 5);
    const QString log = readLog(logger);
    const QStringList lines = log.split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // Time with milliseconds, level, file name, line number between spaced parentheses, then the
    // message, for example "12:34:56:789 0 CHttp.cpp( 42 ) first line".
    QVERIFY2(QRegularExpression(R"(^\d\d:\d\d:\d\d:\d\d\d 0 CHttp\.cpp\( 42 \) first line$)").match(lines[0]).hasMatch(), qPrintable(lines[0]));
    // The file is in the local code page.
    QFile raw(QString::fromStdString(logger.filePath()));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The two Chinese characters must have become two bytes each. In UTF-8 they would take six
    // bytes, so text stored unconverted fails here.
    QVERIFY(raw.readAll().contains("\xD6\xD0\xCE\xC4 5"));
    // Only the prefix is compared, because the Chinese part of this line does not survive the
    // UTF-8 decoding in readLog().
    QVERIFY(lines[1].contains(" 3 NULL( 7 ) "));
}

void TestTvdTraceLog::noLogFolderNoFile()
{
    ZelkTestEnvironment env;
    const auto owner = makeLogger(env, 3, false);
    TvTraceLogger &logger = *owner;
    QVERIFY(logger.filePath().empty());
    // Without a file the call must still be harmless, and it must not create the missing folder.
    logger.beginLine(__LINE__, 0, __FILE__).printLine("nowhere\r\n");
    QVERIFY(!QDir(env.path("app/log")).exists());
}

void TestTvdTraceLog::longMessageIsCut()
{
    ZelkTestEnvironment env;
    const auto owner = makeLogger(env, 0);
    TvTraceLogger &logger = *owner;
    const std::string message(3000, 'm');
    logger.beginLine(1, 0, "f.cpp").printLine("%s", message.c_str());
    const QString log = readLog(logger);
    // The prefix holds no letter m, so the count is the length of the message alone: 3000
    // characters are cut to 1023.
    QCOMPARE(log.count('m'), 1023);
}

void TestTvdTraceLog::linesNeverInterleave()
{
    ZelkTestEnvironment env;
    const auto owner = makeLogger(env, 0);
    TvTraceLogger &logger = *owner;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run. The thread
        // number is also passed as the line number, and picks the letter of the filler: thread 2
        // writes 200 times 'c'.
        threads.emplace_back([&logger, t]() {
            for (int i = 0; i < 50; ++i)
                logger.beginLine(t, 0, "f.cpp").printLine("thread %d line %d %s\r\n", t, i, std::string(200, char('a' + t)).c_str());
        });
    }
    // The threads use the logger by reference, and the file is complete only when all have ended,
    // so the joins come before readLog().
    for (auto &th : threads)
        th.join();
    const QStringList lines = readLog(logger).split("\r\n", Qt::SkipEmptyParts);
    // 8 threads with 50 lines each.
    QCOMPARE(lines.size(), 400);
    // The back reference asks for 199 more of the captured letter, so a foreign character inside
    // the run of 200 breaks the match.
    const QRegularExpression shape(R"(^\S+ 0 f\.cpp\( (\d) \) thread (\d) line \d+ ([a-h])\3{199}$)");
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = shape.match(line);
        // The first number comes from beginLine() and the second from printLine(); if they differ,
        // the prefix of one thread was joined to the message of another.
        QVERIFY2(m.hasMatch() && m.captured(1) == m.captured(2), qPrintable(line));
    }
}

void TestTvdTraceLog::secretsStayOutOfTheTrace()
{
    ZelkTestEnvironment env;
    QVERIFY(QDir().mkpath(env.path("app/log")));
    // Level 3 lets the detailed lines through as well, so they are searched for secrets too.
    PlatformRegistryStore::writeDWord(DebugKey, "TraceLevel", 3);
    // The HTTP and proxy code writes to this shared logger, so a logger from makeLogger() would
    // see none of its lines. Reopening comes after the level is stored.
    TvTraceLogger &logger = traceLogger();
    logger.reopen(env.path("app").toStdString());
    logger.setDebugOutput(false);
    TvdTest::useShortTimeouts();

    QJsonObject s;
    // Content-Length must match the body: "token=" is 6 bytes and the token 14, together 20.
    // Change both together.
    s["/login"] = QJsonArray{QJsonArray{"send", "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 20\r\n\r\ntoken=SESSIONTOKEN42"}};
    TvdTest::FaultServer server;
    QVERIFY(server.start(s));
    const std::wstring url = server.url("/login?sig=QUERYSECRET7").toStdWString();
    QCOMPARE(QString::fromStdWString(doHttpPost(url, L"password=BODYSECRET99")), QStringLiteral("token=SESSIONTOKEN42"));
    // A request that cannot be sent is traced with method, host and path.
    QVERIFY(doHttpPost(url, L"password=BODYSECRET99" + std::wstring(9000, L'x')).empty());
    // A proxy connect is traced without its password.
    ScriptedPeer proxy;
    // The proxy reads a greeting of four bytes (version, count and two methods) and answers 05 FF,
    // which in SOCKS5 means that no offered method is acceptable. The connect therefore fails
    // before the password is sent.
    proxy.readBytes(4).send(QByteArray("\x05\xFF", 2));
    QVERIFY(proxy.start());
    ProxyData p;
    p.type = ProxyData::Socks5;
    p.ip = L"127.0.0.1";
    p.port = std::to_wstring(proxy.port());
    p.username = L"alice";
    p.password = L"PROXYSECRET5";
    CTcpSocket socket;
    QVERIFY(socket.Create());
    QVERIFY(!ConnectProxyServer(p, socket, "127.0.0.1", 80));

    const QString log = readLog(logger);
    // These checks show that the calls did leave lines. Without them the search for secrets below
    // would also pass on an empty log.
    QVERIFY2(log.contains("CHttp::Post"), qPrintable(log));
    QVERIFY2(log.contains("/login"), qPrintable(log));
    QVERIFY2(log.contains("ConnectProxyServer") && log.contains("alice"), qPrintable(log));
    QVERIFY2(log.contains("HttpReceiveData"), qPrintable(log));
    // One secret each from the request body, the response body, the query string and the proxy
    // password. The user name may appear, as checked above.
    for (const char *secret : {"BODYSECRET99", "SESSIONTOKEN42", "QUERYSECRET7", "PROXYSECRET5"})
        QVERIFY2(!log.contains(secret), secret);
    // The shared logger outlives this test, so its level and folder are taken away again.
    PlatformRegistryStore::deleteKey(DebugKey);
    logger.reopen(std::string());
}

// Both proxy types must leave the same two lines, which differ only in the type number.
void TestTvdTraceLog::tunnelLinesAreInOneEncoding_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("HTTP proxy") << int(ProxyData::Http);
    QTest::newRow("SOCKS5 proxy") << int(ProxyData::Socks5);
}

void TestTvdTraceLog::tunnelLinesAreInOneEncoding()
{
    // A proxy named in Chinese that cannot be resolved: the tunnel's lines
    // reach the library's trace file in the local code page, converted once
    // as a whole, each naming the place in the tunnel that wrote it.
    QFETCH(int, type);
    ZelkTestEnvironment env;
    QVERIFY(QDir().mkpath(env.path("app/log")));
    PlatformRegistryStore::writeDWord(DebugKey, "TraceLevel", 0);
    TvTraceLogger &logger = traceLogger();
    logger.reopen(env.path("app").toStdString());
    logger.setDebugOutput(false);
    ProxyData p;
    p.type = type;
    // The .invalid ending is reserved and does not resolve, so the connect fails at the name
    // lookup and no proxy has to run.
    p.ip = QString::fromUtf8("代理.invalid").toStdWString();
    p.port = L"8080";
    p.username = QString::fromUtf8("用户").toStdWString();
    p.password = L"PROXYSECRET5";
    CTcpSocket socket;
    QVERIFY(socket.Create());
    QVERIFY(!socket.ConnectWith(p, "files.test", 80));

    QFile file(QString::fromStdString(logger.filePath()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Restored before the checks that follow, because a failing QVERIFY returns at once and would
    // leave the shared logger on this test's folder.
    PlatformRegistryStore::deleteKey(DebugKey);
    logger.reopen(std::string());
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    QVERIFY(gbk);
    const QString text = gbk->toUnicode(bytes);
    const QStringList expected{
        QString::fromUtf8("ConnectProxyServer type=%1 user=用户 proxy=代理.invalid:8080\r\n").arg(type),
        QString::fromUtf8("proxy 代理.invalid:8080: name not resolved\r\n"),
    };
    // Each line is encoded once to GBK and sought in the raw bytes, so text left in UTF-8 or
    // converted twice is not found.
    for (const QString &line : expected)
        QVERIFY2(bytes.contains(gbk->fromUnicode(line)), qPrintable(text));
    const QRegularExpression shape(R"(^\S+ 0 (\S+)\( \d+ \) (.*)$)");
    int tunnelLines = 0;
    for (const QString &line : text.split("\r\n", Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = shape.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(m.captured(1), QStringLiteral("ProxyTunnel.cpp"));
        ++tunnelLines;
    }
    // Just the expected lines and no more: an extra line fails here even when it has the right
    // shape and file name.
    QCOMPARE(tunnelLines, expected.size());
    QVERIFY(!bytes.contains("PROXYSECRET5"));
}

// open() and the read methods return 0 on success and something else on failure. A failed read
// must leave the caller's variable alone, which the starting values 7 and "unchanged" make
// visible.
void TestTvdTraceLog::registerKey()
{
    const char *const path = "Software\\Velmarch\\Vek\\Test";
    TvRegisterKey key;
    uint32_t value = 7;
    std::string text = "unchanged";
    QVERIFY(key.readDword("X", &value) != 0); // not open
    QCOMPARE(key.open("HKEY_CURRENT_USER", path, TvRegisterKey::Read), 0);
    QVERIFY(PlatformRegistryStore::keyExists(std::string("HKEY_CURRENT_USER\\") + path)); // created on open
    QVERIFY(key.readDword("Missing", &value) != 0);
    QCOMPARE(value, 7u);
    PlatformRegistryStore::writeDWord(std::string("HKEY_CURRENT_USER\\") + path, "Level", 3);
    // The limit for a string lies between these two values: 255 characters are read in full, while
    // 256 are refused as a whole and not cut.
    PlatformRegistryStore::writeString(std::string("HKEY_CURRENT_USER\\") + path, "Short", std::string(255, 'a'));
    PlatformRegistryStore::writeString(std::string("HKEY_CURRENT_USER\\") + path, "Long", std::string(256, 'a'));
    QCOMPARE(key.readDword("level", &value), 0); // names without regard to case
    QCOMPARE(value, 3u);
    QCOMPARE(key.readString("Short", &text), 0);
    QCOMPARE(text.size(), size_t(255));
    text = "unchanged";
    QVERIFY(key.readString("Long", &text) != 0);
    QCOMPARE(text, std::string("unchanged"));
    QVERIFY(key.readString("Level", &text) != 0); // a DWORD is no string
    key.close();
    // "Short" was readable a moment ago, so this failure comes from the closed key alone.
    QVERIFY(key.readString("Short", &text) != 0);
    QVERIFY(key.open("HKEY_NOWHERE", path) != 0);
}

ZELK_TEST_MAIN(TestTvdTraceLog)
#include "tst_tvd_tracelog.moc"
