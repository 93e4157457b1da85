#include "Platform/core/PlatformProxyScrambler.h"
#include "Platform/core/PlatformRegistryStore.h"
#include "TvdTaskLibrary.h"
#include "TvdTestServers.h"
#include "ZelkTestEnvironment.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTextCodec>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 SmallSize = 300 * 1024;
constexpr qint64 BigSize = 12 * 1024 * 1024 + 12345;
// The library's bounds of a reply header and of a body stall, shortened.
// The short header bound holds only for the test that drips a header; the
// others keep the library's own, as a loaded machine answers a size query
// late.
constexpr int HeaderTimeoutMs = 2000;
constexpr int RoomyHeaderTimeoutMs = 30000;
const char *const OptionsKey = "HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Vek\\Options";
constexpr int StallTimeoutMs = 1000;
// For the tests whose every attempt stalls.
constexpr int ShortStallTimeoutMs = 200;
// A body that floods: far more than any bound below, sent as fast as the
// client takes it.
constexpr qint64 FloodSize = 256ll * 1024 * 1024;
// What a connection takes beyond what the client read: its socket buffers
// on loopback (the server's send buffer is small, the client's receive
// window grows with what it read).
constexpr qint64 SocketSlack = 4ll * 1024 * 1024;
// A header sent a byte a second: over two minutes without the bound.
const char *const DripHeader = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                               "Content-Length: 5\r\nX-Padding: 0123456789012345678901234567890123456789\r\n\r\nhello";

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonArray send(const QString &text) { return QJsonArray{"send", text}; }

// The library's trace file lies in "log" beside the host program: a copy of
// the fetch program in host, with that folder. Empty when it cannot be made.
QString tracingFetch(const QTemporaryDir &host)
{
    const QString fetch = host.path() + "/tvd_fetch";
    const bool made = QDir().mkpath(host.path() + "/log") && QFile::copy(qEnvironmentVariable("TVD_FETCH"), fetch)
                      && QFile::setPermissions(fetch, QFile::permissions(fetch) | QFileDevice::ExeOwner);
    return made ? fetch : QString();
}

// A callback that holds its first report until the test says so (bounded).
QMutex g_holdLock;
QWaitCondition g_holdWake;
int g_holdState = 0; // 1: first report held, 2: released
bool g_heldUntilReleased = false;

void holdingCallback(const DOWNLOAD_SOFTWARE_INFO &info)
{
    QMutexLocker guard(&g_holdLock);
    if (g_holdState == 0) {
        g_holdState = 1;
        g_holdWake.wakeAll();
        QDeadlineTimer deadline(ZelkTestHangMs);
        while (g_holdState != 2 && g_holdWake.wait(&g_holdLock, deadline)) {
        }
        g_heldUntilReleased = g_holdState == 2;
    }
    guard.unlock();
    TvdTaskLibrary::record(info);
}

// Attempts a segment makes without a byte (shortened for the tests).
int retryAttempts()
{
    return qEnvironmentVariableIntValue("ZELK_TVD_RETRY_ATTEMPTS");
}

void putLe(QByteArray &out, int offset, qint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[offset + i] = char(quint64(value) >> (8 * i));
}

// The library's seam that holds every received piece before its write
// while the flag file exists, as a disk slow to take it. Released at the
// latest when the hold goes.
class HeldWrites
{
public:
    explicit HeldWrites(const QString &flag)
        : m_flag(flag)
    {
        for (const char *marker : {".held", ".cancelled", ".wrote"})
            QFile::remove(flag + marker);
        m_made = writeFile(flag, QByteArray());
    }
    ~HeldWrites() { release(); }
    bool made() const { return m_made; }
    bool reached(const char *marker) const { return QFile::exists(m_flag + marker); }
    void release() { QFile::remove(m_flag); }

private:
    QString m_flag;
    bool m_made = false;
};

// A thread that waits on a hold: when the test ends, however it ends, the
// hold goes first and then the thread is joined.
struct JoinAfterRelease
{
    std::thread &thread;
    HeldWrites &hold;
    ~JoinAfterRelease()
    {
        hold.release();
        thread.join();
    }
};

struct Record
{
    qint64 start;
    qint64 length;
    qint64 done;
};

// The task record as a caller declares it from the interface alone, and
// what that caller's memory holds right after it.
struct CallerTaskRecord
{
    std::wstring url;
    std::wstring savePath;
    bool allowMultiPart = false;
    int32_t threadCount = 0;
    int32_t userValue = 0;
    std::wstring expectedMd5;
    DownloadCallback callback = nullptr;
};

struct CallerMemory
{
    CallerTaskRecord record;
    int64_t after = 0;
};

} // namespace

// Background downloads through the exported entry points: closing status
// sequences, refusals, segmented downloads, the progress file and its
// checks, pause and resume within and across processes.
class TestTvdTasks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void refusals_data();
    void refusals();
    void closingSequences_data();
    void closingSequences();
    void callersOwnRecordIsReadNoFurther_data();
    void callersOwnRecordIsReadNoFurther();
    void idsCountAcceptedTasksOnly();
    void segmentedDownloadAndProgressFileLayout();
    void resumeChecksTheProgressFile_data();
    void resumeChecksTheProgressFile();
    void resumeAcrossProcesses();
    void changedFileBetweenPauseAndResumeStartsOver();
    void serverWithoutRangesRunsSinglePart();
    void oneWriterPerTarget();
    void vanishedResourceEndsTheTask();
    void failedMoveIsAFailure();
    void createWhileACallbackRuns();
    void smallDownloads();
    void slowReplyHeaderIsBounded_data();
    void slowReplyHeaderIsBounded();
    void stalledAttemptsKeepTheirProgress_data();
    void stalledAttemptsKeepTheirProgress();
    void resumeWithoutValidatorStartsOver();
    void wrongContentRangeFailsAfterSecondTry();
    void announcedSizeMustFitTheDisk_data();
    void announcedSizeMustFitTheDisk();
    void endedTransferCompletesBeforeTheNextReport();
    void bodyPastTheBoundIsCutWhereItIsRead_data();
    void bodyPastTheBoundIsCutWhereItIsRead();
    void sizesWithinTheBoundComplete_data();
    void sizesWithinTheBoundComplete();
    void segmentAttemptsAreCounted_data();
    void segmentAttemptsAreCounted();
    void stopsWhileALookupNeverAnswers_data();
    void stopsWhileALookupNeverAnswers();
    void traceLinesAreInOneEncoding_data();
    void traceLinesAreInOneEncoding();
    void proxyConnectionsAreTraced_data();
    void proxyConnectionsAreTraced();
    void threadThatCannotStartEndsTheTask();
    void stopRightAfterCompletionFindsTheThreadsEnded();
    void stoppedTaskKeepsItsMarksUntilItsWritesEnd_data();
    void stoppedTaskKeepsItsMarksUntilItsWritesEnd();
    void urlStaysMarkedWhileAnyTaskOfItRuns_data();
    void urlStaysMarkedWhileAnyTaskOfItRuns();
    void partialFilesStayWithTheirTask_data();
    void partialFilesStayWithTheirTask();
    void partialFileNameHoldingAnotherFileIsRefused_data();
    void partialFileNameHoldingAnotherFileIsRefused();
    void partialFileSwappedRightBeforeTheMove_data();
    void partialFileSwappedRightBeforeTheMove();
    void removingStalePartialFiles_data();
    void removingStalePartialFiles();
    void urlMarkReturnsWhenTheFolderIsMadeAgain();
    void killedDownloadLeavesNoMarkBehind();

private:
    QString target(const QString &name) const { return m_out.path() + "/" + name; }
    QString stampValidator(const QString &file) const;
    QByteArray progressFile(const QString &url, const QString &file, qint64 size, const QList<Record> &records,
                            const QByteArray &magic = "ZTR1") const;
    QList<int> run(const QString &url, const QString &savePath, bool multi, int threads = 0, const QString &md5 = QString(),
                   qint64 maxSize = 0);

    TvdTaskLibrary m_lib;
    QString m_holdFlag;
    QString m_startFlag;
    QString m_moveFlag;
    QTemporaryDir m_docs;
    QTemporaryDir m_out;
    TvdTest::NginxServer m_nginx;
    TvdTest::FaultServer m_fault;
    QByteArray m_small;
    QByteArray m_big;
};

void TestTvdTasks::initTestCase()
{
    // Read by the library at every piece: set once, before it is loaded.
    m_holdFlag = m_out.path() + "/hold-in-write";
    qputenv("ZELK_TVD_HOLD_IN_WRITE", QFile::encodeName(m_holdFlag));
    m_startFlag = m_out.path() + "/hold-after-partial";
    qputenv("ZELK_TVD_HOLD_AFTER_PARTIAL", QFile::encodeName(m_startFlag));
    m_moveFlag = m_out.path() + "/hold-before-move";
    qputenv("ZELK_TVD_HOLD_BEFORE_MOVE", QFile::encodeName(m_moveFlag));
    QVERIFY2(m_lib.load(qgetenv("TVD_LIBRARY")), "library or export missing");
    m_small = TvdTest::resourceBytes(0, SmallSize - 1);
    m_big = TvdTest::resourceBytes(0, BigSize - 1);
    QVERIFY(writeFile(m_docs.path() + "/small.bin", m_small));
    QVERIFY(writeFile(m_docs.path() + "/big.bin", m_big));
    QVERIFY(writeFile(m_docs.path() + "/empty.bin", QByteArray()));
    QVERIFY(writeFile(m_docs.path() + QString::fromUtf8("/中 文.bin"), m_small));
    PlatformRegistryStore::writeDWord(OptionsKey, "HttpHeaderTimeout", RoomyHeaderTimeoutMs);
    PlatformRegistryStore::writeDWord(OptionsKey, "HttpStallTimeout", StallTimeoutMs);
    const QString docs = m_docs.path();
    QVERIFY(m_nginx.start(docs, QStringLiteral("    location /slow/ { alias %1/; limit_rate 1m; }\n"
                                               "    location /noranges/ { alias %1/; max_ranges 0; }\n")
                                    .arg(docs)));
    QJsonObject s;
    s["/short"] = QJsonArray{send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"), QJsonArray{"body", 0, 99}};
    s["/cut-tiny"] = QJsonArray{send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n"), QJsonArray{"body", 0, 99}};
    s["/drip-header"] = QJsonArray{QJsonArray{"drip", DripHeader, 1000}};
    // One character (an emoji) that GBK has no code for.
    const QByteArray emoji = QString::fromUtf8("下载\xF0\x9F\x98\x80ok").toUtf8();
    s["/utf8-emoji"] = QJsonArray{send(QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                                      "Content-Length: %1\r\n\r\n").arg(emoji.size())
                                       + QString::fromLatin1(emoji))};
    s["/huge"] = QJsonArray{send("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n")};
    s["/flood"] = QJsonArray{send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"), QJsonArray{"flood", double(FloodSize)}};
    s["/flood-chunked"] = QJsonArray{send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"),
                                     QJsonArray{"chunked", 0, 8 * 1024 * 1024 - 1, 65536, false}};
    s["/flood-long"] = QJsonArray{send(QStringLiteral("HTTP/1.1 200 OK\r\nContent-Length: %1\r\nConnection: close\r\n\r\n")
                                           .arg(FloodSize)),
                                  QJsonArray{"flood", double(FloodSize)}};
    s["/ranged"] = QJsonArray{QJsonArray{"ranged", QJsonObject{{"total", BigSize}, {"rate", 4 << 20}}}};
    s["/stall-silent"] = QJsonArray{QJsonArray{"ranged", QJsonObject{{"total", BigSize}, {"stallAfter", 65536}}}};
    s["/stall-trickle"] =
        QJsonArray{QJsonArray{"ranged", QJsonObject{{"total", BigSize}, {"stallAfter", 65536}, {"trickleMs", 100}}}};
    // The second of two segments is reset without a reply: always, or for
    // one attempt fewer than a segment makes.
    s["/refuse-second"] = QJsonArray{QJsonArray{"ranged", QJsonObject{{"total", BigSize}, {"failFrom", BigSize / 2}}}};
    s["/outage-second"] = QJsonArray{QJsonArray{
        "ranged", QJsonObject{{"total", BigSize}, {"failFrom", BigSize / 2}, {"failCount", retryAttempts() - 1}}}};
    s["/wrong-range"] = QJsonArray{QJsonArray{"ranged", QJsonObject{{"total", BigSize}, {"wrongRange", true}}}};
    QVERIFY(m_fault.start(s));
}

void TestTvdTasks::cleanup()
{
    m_lib.deleteAllTask();
    PlatformRegistryStore::writeDWord(OptionsKey, "HttpHeaderTimeout", RoomyHeaderTimeoutMs);
    PlatformRegistryStore::writeDWord(OptionsKey, "HttpStallTimeout", StallTimeoutMs);
}

QList<int> TestTvdTasks::run(const QString &url, const QString &savePath, bool multi, int threads, const QString &md5,
                             qint64 maxSize)
{
    const DOWNLOAD_SOFTWARE_INFO info = m_lib.start(url, savePath, multi, threads, md5, maxSize);
    if (info.status != DS_CREATED)
        return QList<int>{-info.status};
    return TvdTaskLibrary::waitForEnd(info.taskId);
}

// nginx's validator of a static file: mtime and size in hex.
QString TestTvdTasks::stampValidator(const QString &file) const
{
    const QFileInfo fi(m_docs.path() + "/" + file);
    return QStringLiteral("\"%1-%2\"").arg(fi.lastModified().toSecsSinceEpoch(), 0, 16).arg(fi.size(), 0, 16);
}

QByteArray TestTvdTasks::progressFile(const QString &url, const QString &file, qint64 size, const QList<Record> &records,
                                      const QByteArray &magic) const
{
    QByteArray out(68 + 24 * records.size(), '\0');
    putLe(out, 0, records.size(), 4);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = magic[i];
    putLe(out, 8, size, 8);
    const QByteArray urlHash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray validatorHash = QCryptographicHash::hash(stampValidator(file).toUtf8(), QCryptographicHash::Sha256);
    out.replace(4 + 12, 16, urlHash.left(16));
    out.replace(4 + 28, 16, validatorHash.left(16));
    for (int k = 0; k < records.size(); ++k) {
        putLe(out, 68 + 24 * k, records[k].start, 8);
        putLe(out, 76 + 24 * k, records[k].length, 8);
        putLe(out, 84 + 24 * k, records[k].done, 8);
    }
    return out;
}

void TestTvdTasks::refusals_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("bound");
    QTest::newRow("plain path") << QStringLiteral("/srv/file.bin") << QString() << int(DS_BAD_URL) << qint64(0);
    QTest::newRow("empty url") << QString() << QString() << int(DS_BAD_URL) << qint64(0);
    QTest::newRow("missing folder") << QStringLiteral("http://127.0.0.1:9/x") << QStringLiteral("/no/such/folder")
                                    << int(DS_NO_FOLDER) << qint64(0);
    QTest::newRow("nobody listening") << QStringLiteral("http://127.0.0.1:%1/x").arg(TvdTest::freeLoopbackPort())
                                      << QString() << int(DS_NO_NETWORK) << qint64(0);
    QTest::newRow("not found") << QStringLiteral("NGINX/missing.bin") << QString() << int(DS_NO_SIZE) << qint64(0);
    QTest::newRow("zero bytes") << QStringLiteral("NGINX/empty.bin") << QString() << int(DS_NO_SIZE) << qint64(0);
    // A bounded start whose bound holds no byte is no unbounded one.
    QTest::newRow("bound below 1") << QStringLiteral("NGINX/small.bin") << QString() << int(DS_INTERRUPTED)
                                   << qint64(-1);
}

void TestTvdTasks::refusals()
{
    QFETCH(QString, url);
    QFETCH(QString, folder);
    QFETCH(int, status);
    QFETCH(qint64, bound);
    url.replace("NGINX", m_nginx.url(QString()));
    const QString savePath = (folder.isEmpty() ? m_out.path() : folder) + "/refused.bin";
    const DOWNLOAD_SOFTWARE_INFO info = m_lib.start(url, savePath, false, 0, QString(), bound);
    QCOMPARE(info.status, status);
    QCOMPARE(info.taskId, 0);
    QVERIFY(info.url.empty() && info.filePath.empty());
    QCOMPARE(info.fileSize, qint64(0));
    QCOMPARE(info.userValue, 0);
    QVERIFY(!QFile::exists(savePath + ".tmp"));
    QVERIFY(!m_lib.isDownloading(url.toStdWString()));
}

void TestTvdTasks::closingSequences_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("replaced");
    const QString good = TvdTest::md5Hex(TvdTest::resourceBytes(0, SmallSize - 1));
    QTest::newRow("no check") << "/small.bin" << QString() << QList<int>{8} << true;
    QTest::newRow("md5 in upper case matches") << "/small.bin" << good.toUpper() << QList<int>{9, 11, 8} << true;
    QTest::newRow("md5 differs") << "/small.bin" << QString(32, QChar('0')) << QList<int>{9, 10, 10} << false;
    QTest::newRow("body cut short") << "FAULT/short" << QString() << QList<int>{6} << false;
}

void TestTvdTasks::closingSequences()
{
    QFETCH(QString, path);
    QFETCH(QString, md5);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, replaced);
    const QString url = path.startsWith("FAULT") ? m_fault.url(path.mid(5)) : m_nginx.url(path);
    const QString savePath = target(QStringLiteral("closing-%1.bin").arg(QTest::currentDataTag()).replace(' ', '-'));
    // An older file at the target: replaced only by a good download.
    QVERIFY(writeFile(savePath, "older content"));

    const DOWNLOAD_SOFTWARE_INFO created = m_lib.start(url, savePath, false, 0, md5);
    QCOMPARE(created.status, int(DS_CREATED));
    QCOMPARE(created.filePath, (savePath + ".tmp").toStdWString());
    QCOMPARE(created.userValue, 77);
    QCOMPARE(TvdTaskLibrary::waitForEnd(created.taskId), statuses);

    const QList<DOWNLOAD_SOFTWARE_INFO> reports = TvdTaskLibrary::reports(created.taskId);
    const DOWNLOAD_SOFTWARE_INFO last = reports.last();
    // A file that failed its check stays at the partial file's path, and
    // every report of the mismatch says so.
    for (const DOWNLOAD_SOFTWARE_INFO &r : reports) {
        if (r.status == DS_MD5_MISMATCH)
            QCOMPARE(r.filePath, (savePath + ".tmp").toStdWString());
    }
    QCOMPARE(last.taskId, created.taskId);
    QCOMPARE(last.url, url.toStdWString());
    if (replaced) {
        QCOMPARE(last.percent, 100);
        QCOMPARE(last.filePath, savePath.toStdWString());
        QCOMPARE(readFile(savePath), m_small);
        QVERIFY(!QFile::exists(savePath + ".tmp"));
    } else {
        QVERIFY(last.percent < 100 || last.status == DS_MD5_MISMATCH);
        QCOMPARE(readFile(savePath), QByteArray("older content"));
        QVERIFY(QFile::exists(savePath + ".tmp"));
    }
    // Nothing more comes for an ended task, and its url is free.
    QVERIFY(!m_lib.isDownloading(url.toStdWString()));
    QVERIFY(!m_lib.pauseTask(created.taskId));
}

void TestTvdTasks::callersOwnRecordIsReadNoFurther_data()
{
    QTest::addColumn<bool>("multi");
    QTest::addColumn<qint64>("after");
    QTest::newRow("one part, 1 after the record") << false << qint64(1);
    QTest::newRow("segments, 1 MiB after the record") << true << qint64(1024 * 1024);
}

void TestTvdTasks::callersOwnRecordIsReadNoFurther()
{
    // A caller that knows only the interface fills its own copy of the
    // record; whatever follows it in that caller's memory is no part of the
    // task. Every field is checked to arrive: the MD5, the user value.
    QFETCH(bool, multi);
    QFETCH(qint64, after);
    const QString savePath = target(QStringLiteral("own-record-%1.bin").arg(multi ? "multi" : "single"));
    CallerMemory caller;
    caller.record.url = m_nginx.url("/big.bin").toStdWString();
    caller.record.savePath = savePath.toStdWString();
    caller.record.allowMultiPart = multi;
    caller.record.threadCount = 3;
    caller.record.userValue = 41;
    caller.record.expectedMd5 = TvdTest::md5Hex(m_big).toStdWString();
    caller.record.callback = &TvdTaskLibrary::record;
    caller.after = after;
    const DOWNLOAD_SOFTWARE_INFO created =
        m_lib.createTask(reinterpret_cast<const DOWNLOAD_TASK_PARAM *>(&caller.record));
    QCOMPARE(created.status, int(DS_CREATED));
    QCOMPARE(created.userValue, 41);
    QCOMPARE(created.fileSize, BigSize);
    QCOMPARE(TvdTaskLibrary::waitForEnd(created.taskId), (QList<int>{9, 11, 8}));
    QVERIFY(readFile(savePath) == m_big);
}

void TestTvdTasks::idsCountAcceptedTasksOnly()
{
    // Slow single-part downloads: still running when they are paused.
    const DOWNLOAD_SOFTWARE_INFO a = m_lib.start(m_nginx.url("/slow/big.bin"), target("ids-a.bin"));
    const DOWNLOAD_SOFTWARE_INFO refused = m_lib.start("no url", target("ids-x.bin"));
    const DOWNLOAD_SOFTWARE_INFO b = m_lib.start(m_nginx.url("/slow/big.bin"), target("ids-b.bin"));
    QCOMPARE(a.status, int(DS_CREATED));
    QCOMPARE(refused.status, int(DS_BAD_URL));
    QCOMPARE(b.status, int(DS_CREATED));
    QCOMPARE(b.taskId, a.taskId + 1);
    QVERIFY(m_lib.deleteTask(a.taskId));
    QVERIFY(!m_lib.deleteTask(a.taskId));
    QVERIFY(m_lib.pauseTask(b.taskId));
    // Paused tasks keep their partial files and report nothing more.
    QVERIFY(QFile::exists(target("ids-a.bin.tmp")));
    const int before = TvdTaskLibrary::reports(b.taskId).size();
    const DOWNLOAD_SOFTWARE_INFO c = m_lib.start(m_nginx.url("/small.bin"), target("ids-c.bin"));
    QCOMPARE(TvdTaskLibrary::waitForEnd(c.taskId), QList<int>{8});
    QCOMPARE(c.taskId, b.taskId + 1);
    QCOMPARE(TvdTaskLibrary::reports(b.taskId).size(), before);
}

void TestTvdTasks::segmentedDownloadAndProgressFileLayout()
{
    const QString url = m_nginx.url("/slow/big.bin");
    const QString savePath = target("layout.bin");
    const DOWNLOAD_SOFTWARE_INFO info = m_lib.start(url, savePath, true, 3);
    QCOMPARE(info.status, int(DS_CREATED));
    QCOMPARE(info.fileSize, BigSize);
    QCOMPARE(QFileInfo(savePath + ".tmp").size(), BigSize);
    QVERIFY(TvdTaskLibrary::waitForPercent(info.taskId, 10));
    QVERIFY(m_lib.pauseTask(info.taskId));

    const QByteArray cfg = readFile(savePath + ".tmp.cfg");
    QCOMPARE(cfg.size(), 68 + 3 * 24);
    const uchar *p = reinterpret_cast<const uchar *>(cfg.constData());
    QCOMPARE(qFromLittleEndian<qint32>(p), 3);
    // The reserved bytes: magic, size, url hash, validator hash, zeros.
    const QByteArray expectedHead = progressFile(url, "big.bin", BigSize, {}).mid(4, 64);
    QCOMPARE(cfg.mid(4, 64).toHex(), expectedHead.toHex());
    const qint64 part = BigSize / 3;
    qint64 doneTotal = 0;
    for (int k = 0; k < 3; ++k) {
        const qint64 start = qFromLittleEndian<qint64>(p + 68 + 24 * k);
        const qint64 length = qFromLittleEndian<qint64>(p + 76 + 24 * k);
        const qint64 done = qFromLittleEndian<qint64>(p + 84 + 24 * k);
        QCOMPARE(start, k * part);
        QCOMPARE(length, k == 2 ? BigSize - 2 * part : part);
        QVERIFY(done >= 0 && done < length);
        // Counted bytes are in the partial file.
        QCOMPARE(readFile(savePath + ".tmp").mid(int(start), int(done)), m_big.mid(int(start), int(done)));
        doneTotal += done;
    }
    QVERIFY(doneTotal > 0);

    // Resuming continues from the saved counts, not from zero.
    const DOWNLOAD_SOFTWARE_INFO again = m_lib.start(url, savePath, true, 3);
    QCOMPARE(again.status, int(DS_CREATED));
    QCOMPARE(TvdTaskLibrary::waitForEnd(again.taskId), QList<int>{8});
    // The first report with planned segments (status 0 comes before).
    int firstPercent = -1;
    for (const DOWNLOAD_SOFTWARE_INFO &r : TvdTaskLibrary::reports(again.taskId)) {
        if (r.status != DS_NONE) {
            firstPercent = r.percent;
            break;
        }
    }
    QVERIFY(firstPercent >= int(doneTotal * 100 / BigSize) - 1);
    QVERIFY(readFile(savePath) == m_big);
    QVERIFY(!QFile::exists(savePath + ".tmp.cfg"));
}

void TestTvdTasks::resumeChecksTheProgressFile_data()
{
    // A partial file whose first half is marked: a resume keeps the mark
    // (those bytes count as done), a fresh start overwrites it.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("resumed");
    QTest::newRow("matching stamp") << "" << true;
    QTest::newRow("all segments complete") << "complete" << true;
    QTest::newRow("one byte left") << "onebyte" << true;
    QTest::newRow("old file without stamp") << "magic" << false;
    QTest::newRow("other size") << "size" << false;
    QTest::newRow("other validator") << "validator" << false;
    QTest::newRow("other url") << "url" << false;
    QTest::newRow("record past the end") << "range" << false;
    QTest::newRow("overlapping records") << "overlap" << false;
    QTest::newRow("file ends inside a record") << "short" << false;
    QTest::newRow("no partial file") << "notmp" << false;
    QTest::newRow("partial file of another length") << "tmplength" << false;
}

void TestTvdTasks::resumeChecksTheProgressFile()
{
    QFETCH(QString, damage);
    QFETCH(bool, resumed);
    const QString url = m_nginx.url("/big.bin");
    const QString savePath = target("check-" + damage + ".bin");
    const qint64 half = BigSize / 2;
    QByteArray partial = m_big;
    partial.replace(0, int(half), QByteArray(int(half), 'M'));
    if (damage == "tmplength")
        partial.chop(1);
    if (damage == "onebyte") {
        // Everything but the last byte is in the file.
        partial.replace(int(half), int(BigSize - half - 1), QByteArray(int(BigSize - half - 1), 'O'));
        partial[int(BigSize - 1)] = '?';
    }
    if (damage != "notmp")
        QVERIFY(writeFile(savePath + ".tmp", partial));

    QList<Record> records{{0, half, half}, {half, BigSize - half, 0}};
    if (damage == "complete")
        records[1].done = records[1].length;
    if (damage == "onebyte")
        records[1].done = records[1].length - 1;
    if (damage == "range")
        records[1].length += 1;
    if (damage == "overlap")
        records[1].start -= 1;
    QByteArray cfg = progressFile(damage == "url" ? url + "?other" : url, "big.bin",
                                  damage == "size" ? BigSize + 1 : BigSize, records, damage == "magic" ? QByteArray(4, '\0') : "ZTR1");
    if (damage == "validator")
        cfg[4 + 28] = char(cfg[4 + 28] ^ 1);
    if (damage == "short")
        cfg.chop(10);
    QVERIFY(writeFile(savePath + ".tmp.cfg", cfg));

    QCOMPARE(run(url, savePath, true, 2), QList<int>{8});
    const QByteArray result = readFile(savePath);
    QCOMPARE(result.size(), int(BigSize));
    if (damage == "complete")
        QVERIFY(result == partial);
    else if (damage == "onebyte")
        QVERIFY(result.left(int(BigSize - 1)) == partial.left(int(BigSize - 1)) && result.endsWith(m_big.right(1)));
    else if (resumed)
        QVERIFY(result.left(int(half)) == partial.left(int(half)) && result.mid(int(half)) == m_big.mid(int(half)));
    else
        QVERIFY(result == m_big);
}

void TestTvdTasks::resumeAcrossProcesses()
{
    const QString url = m_nginx.url("/slow/big.bin");
    const QString savePath = target("restart.bin");
    const QString fetch = qEnvironmentVariable("TVD_FETCH");
    const QString lib = qEnvironmentVariable("TVD_LIBRARY");
    QProcess first;
    first.start(fetch, {lib, url, savePath, "--multi", "--threads", "4", "--pause-at", "15"});
    QVERIFY(first.waitForFinished(ZelkTestHangMs));
    const QByteArray firstOut = first.readAllStandardOutput();
    QCOMPARE(first.exitCode(), 0);
    QVERIFY2(firstOut.contains("paused"), firstOut.constData());
    QVERIFY(QFile::exists(savePath + ".tmp.cfg"));

    QProcess second;
    second.start(fetch, {lib, url, savePath, "--multi", "--threads", "4", "--md5", TvdTest::md5Hex(m_big)});
    QVERIFY(second.waitForFinished(90000));
    const QList<QByteArray> lines = second.readAllStandardOutput().split('\n');
    QCOMPARE(second.exitCode(), 0);
    // The first report with planned segments already shows what the first
    // process had.
    QByteArray firstReport;
    for (const QByteArray &line : lines) {
        if (line.startsWith("report ") && !line.startsWith("report 0 ")) {
            firstReport = line;
            break;
        }
    }
    QVERIFY2(firstReport.split(' ').value(2).toInt() >= 14, firstReport.constData());
    QVERIFY(lines.contains("final 8"));
    QVERIFY(readFile(savePath) == m_big);
}

void TestTvdTasks::changedFileBetweenPauseAndResumeStartsOver()
{
    QTemporaryDir docs;
    QByteArray data = TvdTest::resourceBytes(0, BigSize - 1);
    QVERIFY(writeFile(docs.path() + "/f.bin", data));
    TvdTest::NginxServer nginx;
    QVERIFY(nginx.start(docs.path(), "    limit_rate 2m;\n"));
    const QString url = nginx.url("/f.bin");
    const QString savePath = target("changed.bin");
    const DOWNLOAD_SOFTWARE_INFO info = m_lib.start(url, savePath, true, 2);
    QCOMPARE(info.status, int(DS_CREATED));
    QVERIFY(TvdTaskLibrary::waitForPercent(info.taskId, 10));
    QVERIFY(m_lib.pauseTask(info.taskId));

    // Same size, other bytes, other time: the saved counts are worthless.
    data.fill('N', 4096);
    QVERIFY(writeFile(docs.path() + "/f.bin", data));
    QFile f(docs.path() + "/f.bin");
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    f.close();
    QCOMPARE(run(url, savePath, true, 2, TvdTest::md5Hex(data)), (QList<int>{9, 11, 8}));
    QVERIFY(readFile(savePath) == data);
}

void TestTvdTasks::serverWithoutRangesRunsSinglePart()
{
    const QString savePath = target("noranges.bin");
    QCOMPARE(run(m_nginx.url("/noranges/big.bin"), savePath, true, 4), QList<int>{8});
    QVERIFY(readFile(savePath) == m_big);
    QVERIFY(!QFile::exists(savePath + ".tmp.cfg"));
}

void TestTvdTasks::oneWriterPerTarget()
{
    const QString savePath = target("shared.bin");
    const QString url = m_nginx.url("/slow/big.bin");
    const DOWNLOAD_SOFTWARE_INFO first = m_lib.start(url, savePath, true, 2);
    QCOMPARE(first.status, int(DS_CREATED));
    QVERIFY(m_lib.isDownloading(url.toStdWString()));
    QVERIFY(!m_lib.isDownloading((url + "?x").toStdWString()));
    // Another url to the same target, and the same url again: refused.
    QCOMPARE(m_lib.start(m_nginx.url("/small.bin"), savePath).status, int(DS_TARGET_BUSY));
    QCOMPARE(m_lib.start(url, savePath, true, 2).status, int(DS_TARGET_BUSY));
    // Through another spelling of the same folder too.
    QCOMPARE(m_lib.start(url, m_out.path() + "/./shared.bin").status, int(DS_TARGET_BUSY));
    // Another process is refused as well.
    QProcess other;
    other.start(qEnvironmentVariable("TVD_FETCH"), {qEnvironmentVariable("TVD_LIBRARY"), url, savePath});
    QVERIFY(other.waitForFinished(ZelkTestHangMs));
    QCOMPARE(other.exitCode(), 2);
    QVERIFY(other.readAllStandardOutput().contains("refused 12"));

    QVERIFY(m_lib.pauseTask(first.taskId));
    QVERIFY(!m_lib.isDownloading(url.toStdWString()));
    QCOMPARE(run(url, savePath, true, 2), QList<int>{8});
    QVERIFY(readFile(savePath) == m_big);
}

void TestTvdTasks::vanishedResourceEndsTheTask()
{
    // A range the resource no longer has (416) ends the task at once; a
    // resource that is gone (404) once the attempts have run out.
    QTemporaryDir docs;
    QVERIFY(writeFile(docs.path() + "/gone.bin", m_big));
    TvdTest::NginxServer nginx;
    QVERIFY(nginx.start(docs.path(), "    limit_rate 1m;\n"));
    const QString savePath = target("gone.bin");
    const DOWNLOAD_SOFTWARE_INFO info = m_lib.start(nginx.url("/gone.bin"), savePath, true, 2);
    QCOMPARE(info.status, int(DS_CREATED));
    QVERIFY(TvdTaskLibrary::waitForPercent(info.taskId, 2));
    // Cut short under the open connections, then gone: the restarts that
    // follow see 416 and 404.
    QVERIFY(QFile::resize(docs.path() + "/gone.bin", 0));
    QVERIFY(QFile::remove(docs.path() + "/gone.bin"));
    QCOMPARE(TvdTaskLibrary::waitForEnd(info.taskId), QList<int>{6});
    QVERIFY(!QFile::exists(savePath));
    QVERIFY(QFile::exists(savePath + ".tmp.cfg"));
}

void TestTvdTasks::failedMoveIsAFailure()
{
    // The target is a folder: the finished file cannot be moved there.
    const QString savePath = target("folder-target");
    QVERIFY(QDir().mkpath(savePath + "/inside"));
    QCOMPARE(run(m_nginx.url("/small.bin"), savePath, false), QList<int>{6});
    QVERIFY(QFileInfo(savePath).isDir());
    QCOMPARE(readFile(savePath + ".tmp"), m_small);
}

void TestTvdTasks::createWhileACallbackRuns()
{
    // Reports run outside the manager's lock: a task can be created (and
    // one paused) while a callback is busy.
    DOWNLOAD_TASK_PARAM param;
    param.url = m_nginx.url("/slow/big.bin?held").toStdWString();
    param.savePath = target("held.bin").toStdWString();
    param.callback = &holdingCallback;
    const DOWNLOAD_SOFTWARE_INFO held = m_lib.createTask(&param);
    QCOMPARE(held.status, int(DS_CREATED));
    {
        QMutexLocker guard(&g_holdLock);
        QDeadlineTimer deadline(ZelkTestHangMs);
        while (g_holdState != 1)
            QVERIFY(g_holdWake.wait(&g_holdLock, deadline));
    }
    const DOWNLOAD_SOFTWARE_INFO other = m_lib.start(m_nginx.url("/small.bin"), target("while-held.bin"));
    QCOMPARE(other.status, int(DS_CREATED));
    const DOWNLOAD_SOFTWARE_INFO third = m_lib.start(m_nginx.url("/slow/small.bin"), target("while-held-2.bin"));
    QVERIFY(m_lib.pauseTask(third.taskId));
    {
        QMutexLocker guard(&g_holdLock);
        g_holdState = 2;
        g_holdWake.wakeAll();
    }
    QCOMPARE(TvdTaskLibrary::waitForEnd(other.taskId), QList<int>{8});
    QVERIFY(m_lib.pauseTask(held.taskId));
    QVERIFY(g_heldUntilReleased);
}

void TestTvdTasks::smallDownloads()
{
    const QString savePath = target("tiny.bin");
    QVERIFY(writeFile(savePath, "old"));
    QVERIFY(m_lib.downloadTinyFile(m_nginx.url("/small.bin").toStdWString(), savePath.toStdWString()));
    QVERIFY(readFile(savePath) == m_small);
    // Failures leave the target as it was.
    QVERIFY(!m_lib.downloadTinyFile(m_nginx.url("/missing.bin").toStdWString(), target("tiny-404.bin").toStdWString()));
    QVERIFY(!QFile::exists(target("tiny-404.bin")));
    QVERIFY(!m_lib.downloadTinyFile(m_fault.url("/cut-tiny").toStdWString(), savePath.toStdWString()));
    QVERIFY(readFile(savePath) == m_small);
    QVERIFY(!m_lib.downloadTinyFile(m_nginx.url("/small.bin").toStdWString(), L"/no/such/folder/x.bin"));

    std::string text;
    QVERIFY(m_lib.downloadTextFile(m_nginx.url("/small.bin").toStdWString(), text));
    QCOMPARE(text.size(), size_t(SmallSize));

    const SYSTEMTIME t = m_lib.lastModifyTime(m_nginx.url("/small.bin").toStdWString());
    const QDateTime mtime = QFileInfo(m_docs.path() + "/small.bin").lastModified().toUTC();
    QCOMPARE(int(t.wYear), mtime.date().year());
    QCOMPARE(int(t.wMonth), mtime.date().month());
    QCOMPARE(int(t.wDay), mtime.date().day());
    QCOMPARE(int(t.wSecond), mtime.time().second());
    const SYSTEMTIME none = m_lib.lastModifyTime(m_nginx.url("/missing.bin").toStdWString());
    QCOMPARE(int(none.wYear), 0);
    // A blank and CJK letters in the path go out escaped, as for tasks.
    const SYSTEMTIME cjk = m_lib.lastModifyTime(m_nginx.url(QString::fromUtf8("/中 文.bin")).toStdWString());
    QCOMPARE(int(cjk.wYear), mtime.date().year());

    // A UTF-8 reply with one character GBK cannot hold: the text in the
    // local code page with "?" in its place, not nothing.
    QVERIFY(m_lib.downloadTextFile(m_fault.url("/utf8-emoji").toStdWString(), text));
    QCOMPARE(QByteArray::fromStdString(text), QByteArray("\xCF\xC2\xD4\xD8?ok"));
}

void TestTvdTasks::slowReplyHeaderIsBounded_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("task creation") << "create";
    QTest::newRow("tiny file") << "tiny";
    QTest::newRow("text file") << "text";
    QTest::newRow("modification time") << "time";
}

void TestTvdTasks::slowReplyHeaderIsBounded()
{
    // The server sends its header a byte at a time: every call on the
    // caller's thread gives up at the header deadline, not after the
    // minute the header takes.
    QFETCH(QString, call);
    PlatformRegistryStore::writeDWord(OptionsKey, "HttpHeaderTimeout", HeaderTimeoutMs);
    const std::wstring url = m_fault.url("/drip-header").toStdWString();
    const QString savePath = target("drip-" + call + ".bin");
    QElapsedTimer clock;
    clock.start();
    if (call == "create") {
        QCOMPARE(m_lib.start(QString::fromStdWString(url), savePath).status, int(DS_NO_SIZE));
        QVERIFY(!QFile::exists(savePath + ".tmp"));
    } else if (call == "tiny") {
        QVERIFY(!m_lib.downloadTinyFile(url, savePath.toStdWString()));
        QVERIFY(!QFile::exists(savePath));
    } else if (call == "text") {
        std::string text;
        QVERIFY(!m_lib.downloadTextFile(url, text));
    } else {
        QCOMPARE(int(m_lib.lastModifyTime(url).wYear), 0);
    }
    // Far below the whole header's time, however busy the machine.
    QVERIFY2(clock.elapsed() < ZelkTestHangMs, qPrintable(QString::number(clock.elapsed())));
}

void TestTvdTasks::stalledAttemptsKeepTheirProgress_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("multi");
    QTest::addColumn<QList<int>>("statuses");
    // Each segment needs more attempts than a segment may make in a row
    // without progress: a stalled attempt that brought bytes must start
    // the count again, or the task runs out of attempts.
    QTest::newRow("segments fall silent") << "/stall-silent" << true << QList<int>{8};
    QTest::newRow("segments trickle") << "/stall-trickle" << true << QList<int>{8};
    // A single part is not retried at all.
    QTest::newRow("single part trickles") << "/stall-trickle" << false << QList<int>{6};
}

void TestTvdTasks::stalledAttemptsKeepTheirProgress()
{
    // Every attempt brings 64 KiB and then stalls (silence, or a byte now
    // and then): the stall ends the attempt, its bytes stay, and the rest
    // of the range is asked for again.
    QFETCH(QString, path);
    QFETCH(bool, multi);
    QFETCH(QList<int>, statuses);
    PlatformRegistryStore::writeDWord(OptionsKey, "HttpStallTimeout", ShortStallTimeoutMs);
    constexpr int Segments = 16;
    QVERIFY(BigSize / Segments / 65536 > retryAttempts());
    const QString savePath = target(QStringLiteral("stall-%1.bin").arg(QTest::currentDataTag()).replace(' ', '-'));
    const DOWNLOAD_SOFTWARE_INFO info = m_lib.start(m_fault.url(path), savePath, multi, Segments);
    QCOMPARE(info.status, int(DS_CREATED));
    // Bounded well above the few seconds it takes on a quiet machine.
    QCOMPARE(TvdTaskLibrary::waitForEnd(info.taskId, 150000), statuses);
    if (statuses == QList<int>{8})
        QVERIFY(readFile(savePath) == m_big);
    else
        QVERIFY(!QFile::exists(savePath));
}

void TestTvdTasks::resumeWithoutValidatorStartsOver()
{
    // A server without ETag and Last-Modified; its file changes between
    // pause and resume (same size). Nothing can tell the versions apart,
    // so the resume starts over instead of splicing them.
    const QString url = m_fault.url("/ranged");
    const QString savePath = target("novalidator.bin");
    const DOWNLOAD_SOFTWARE_INFO info = m_lib.start(url, savePath, true, 2);
    QCOMPARE(info.status, int(DS_CREATED));
    QVERIFY(TvdTaskLibrary::waitForPercent(info.taskId, 10));
    QVERIFY(m_lib.pauseTask(info.taskId));
    QVERIFY(m_fault.bump());
    const QByteArray next = TvdTest::resourceBytes(0, BigSize - 1, 1);
    QCOMPARE(run(url, savePath, true, 2, TvdTest::md5Hex(next)), (QList<int>{9, 11, 8}));
    QVERIFY(readFile(savePath) == next);
}

void TestTvdTasks::wrongContentRangeFailsAfterSecondTry()
{
    // The server answers every range with bytes from 0: the first segment
    // gets what it asked for, the second is refused after its second
    // request instead of being retried for the whole retry window.
    const QString savePath = target("wrongrange.bin");
    const int before = m_fault.requests().size();
    QCOMPARE(run(m_fault.url("/wrong-range"), savePath, true, 2), QList<int>{6});
    const QString secondRange = QStringLiteral("Range: bytes=%1-").arg(BigSize / 2);
    int asked = 0;
    for (const QString &request : m_fault.requests().mid(before))
        asked += request.contains(secondRange) ? 1 : 0;
    QCOMPARE(asked, 2);
    QVERIFY(!QFile::exists(savePath));
}

void TestTvdTasks::announcedSizeMustFitTheDisk_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("onSmallDisk");
    QTest::addColumn<QList<int>>("statuses");
    QTest::newRow("1 TiB announced") << "FAULT/huge" << false << QList<int>{-DS_INTERRUPTED};
    QTest::newRow("larger than a 1 MiB tmpfs") << "NGINX/big.bin" << true << QList<int>{-DS_INTERRUPTED};
    QTest::newRow("fits a 1 MiB tmpfs") << "NGINX/small.bin" << true << QList<int>{8};
}

void TestTvdTasks::announcedSizeMustFitTheDisk()
{
    QFETCH(QString, url);
    QFETCH(bool, onSmallDisk);
    QFETCH(QList<int>, statuses);
    url.replace("FAULT", m_fault.url(QString())).replace("NGINX", m_nginx.url(QString()));
    QTemporaryDir disk;
    struct Unmount
    {
        QString path;
        ~Unmount()
        {
            if (!path.isEmpty())
                QProcess::execute("umount", {"-l", path});
        }
    } unmount;
    if (onSmallDisk) {
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", disk.path()}) != 0)
            QSKIP("a tmpfs cannot be mounted here (needs root)");
        unmount.path = disk.path();
    }
    const QString savePath = (onSmallDisk ? disk.path() : m_out.path()) + "/fit.bin";
    QCOMPARE(run(url, savePath, true, 2), statuses);
    // A refused task leaves no partial file, sparse or not.
    QCOMPARE(QFile::exists(savePath + ".tmp"), false);
    QCOMPARE(QFile::exists(savePath), statuses == QList<int>{8});
}

void TestTvdTasks::endedTransferCompletesBeforeTheNextReport()
{
    // Reports every ten minutes: the download itself takes a moment, and its
    // closing report (the move into place) comes when its transfer ends,
    // long before the hang bound, never at the next report.
    QProcess fetch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELK_TVD_REPORT_MS", "600000");
    fetch.setProcessEnvironment(env);
    const QString savePath = target("ended.bin");
    fetch.start(qEnvironmentVariable("TVD_FETCH"), {qEnvironmentVariable("TVD_LIBRARY"), m_nginx.url("/small.bin"), savePath});
    QVERIFY(fetch.waitForFinished(ZelkTestHangMs));
    QVERIFY2(fetch.readAllStandardOutput().contains("final 8"), "no closing report");
    QVERIFY(readFile(savePath) == m_small);
}

void TestTvdTasks::bodyPastTheBoundIsCutWhereItIsRead_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QList<int>>("statuses");
    const QList<int> cut{int(DS_INTERRUPTED)};
    const QList<int> refused{-int(DS_INTERRUPTED)};
    QTest::newRow("task, no length") << "task" << "/flood" << qint64(1536 * 1024) << cut;
    QTest::newRow("task, chunked") << "task" << "/flood-chunked" << qint64(1536 * 1024) << cut;
    QTest::newRow("task, length past the bound") << "task" << "/flood-long" << qint64(1536 * 1024) << refused;
    QTest::newRow("tiny file, no length") << "tiny" << "/flood" << qint64(512) << QList<int>();
    QTest::newRow("tiny file, length past the bound") << "tiny" << "/flood-long" << qint64(512) << QList<int>();
    QTest::newRow("reply, no length") << "get" << "/flood" << qint64(1024 * 1024) << QList<int>();
}

void TestTvdTasks::bodyPastTheBoundIsCutWhereItIsRead()
{
    // A server that sends without end: every kind of download stops as soon
    // as the bytes pass its bound, takes no more than the bound and the
    // connection's buffers, fails, and leaves no file of it behind.
    QFETCH(QString, call);
    QFETCH(QString, path);
    QFETCH(qint64, bound);
    QFETCH(QList<int>, statuses);
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    struct RestoreTemp
    {
        QByteArray value;
        ~RestoreTemp() { qputenv("TMPDIR", value); }
    } restore{oldTemp};
    const QString savePath = target(QStringLiteral("bound-%1.bin").arg(QTest::currentDataTag()).replace(' ', '-'));
    const int requestsBefore = m_fault.floodSent(path).size();
    QElapsedTimer clock;
    clock.start();
    if (call == "task") {
        QCOMPARE(run(m_fault.url(path), savePath, true, 0, QString(), bound), statuses);
    } else if (call == "tiny") {
        QVERIFY(!m_lib.downloadTinyFileBounded(m_fault.url(path).toStdWString(), savePath.toStdWString(), bound));
    } else {
        QVERIFY(m_lib.httpGetBounded(m_fault.url(path).toStdWString(), bound).empty());
    }
    QVERIFY2(clock.elapsed() < ZelkTestHangMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!QFile::exists(savePath));
    QVERIFY(!QFile::exists(savePath + ".tmp"));
    QVERIFY(!QFile::exists(savePath + ".tmp.cfg"));
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // Every connection of the call (size query and transfer) took at most
    // the bound and its buffers, not the flood.
    if (path != "/flood-chunked") {
        QTRY_VERIFY_WITH_TIMEOUT(m_fault.floodSent(path).size() > requestsBefore, ZelkTestHangMs);
        for (qint64 sent : m_fault.floodSent(path).mid(requestsBefore))
            QVERIFY2(sent <= bound + SocketSlack, qPrintable(QString::number(sent)));
    }
}

void TestTvdTasks::sizesWithinTheBoundComplete_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("multi");
    QTest::newRow("one part, exactly the bound") << "small.bin" << false;
    QTest::newRow("segments, exactly the bound") << "big.bin" << true;
}

void TestTvdTasks::sizesWithinTheBoundComplete()
{
    // The bound is the most a file may have, not less.
    QFETCH(QString, file);
    QFETCH(bool, multi);
    const QByteArray bytes = readFile(m_docs.path() + "/" + file);
    const QString savePath = target("within-" + file);
    QCOMPARE(run(m_nginx.url("/" + file), savePath, multi, 3, QString(), bytes.size()), QList<int>{8});
    QVERIFY(readFile(savePath) == bytes);
    const QString tiny = target("within-tiny-" + file);
    QVERIFY(m_lib.downloadTinyFileBounded(m_nginx.url("/" + file).toStdWString(), tiny.toStdWString(), bytes.size()));
    QVERIFY(readFile(tiny) == bytes);
}

void TestTvdTasks::segmentAttemptsAreCounted_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("requests");
    // Every attempt without a byte counts, each after the same wait: the
    // segment gives up after exactly that many, not after a time.
    QTest::newRow("refused every time") << "/refuse-second" << QList<int>{6} << retryAttempts();
    // An outage one attempt shorter does not end the download.
    QTest::newRow("outage ends in time") << "/outage-second" << QList<int>{8} << retryAttempts();
}

void TestTvdTasks::segmentAttemptsAreCounted()
{
    QFETCH(QString, path);
    QFETCH(QList<int>, statuses);
    QFETCH(int, requests);
    QVERIFY(retryAttempts() > 1);
    const QString savePath = target("attempts" + path.mid(1) + ".bin");
    const int before = m_fault.requests().size();
    QCOMPARE(run(m_fault.url(path), savePath, true, 2), statuses);
    const QString secondRange = QStringLiteral("Range: bytes=%1-").arg(BigSize / 2);
    int asked = 0;
    for (const QString &request : m_fault.requests().mid(before))
        asked += request.contains(secondRange) ? 1 : 0;
    QCOMPARE(asked, requests);
    if (statuses == QList<int>{8}) {
        // The server's resource as a whole (of whichever generation). The
        // reference fetch has no retry: on a loaded machine the server may
        // pause longer than the short stall bound the tests use, so it gets
        // the library's own.
        PlatformRegistryStore::deleteValue(OptionsKey, "HttpStallTimeout");
        std::string whole;
        QVERIFY(m_lib.downloadTextFile(m_fault.url(path).toStdWString(), whole));
        QVERIFY(readFile(savePath) == QByteArray::fromStdString(whole));
    }
}

void TestTvdTasks::stopsWhileALookupNeverAnswers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("pause") << "pause";
    QTest::newRow("delete") << "delete";
    QTest::newRow("unload") << "unload";
}

void TestTvdTasks::stopsWhileALookupNeverAnswers()
{
    // A segment sits in a name lookup whose server never answers (the
    // resolver's own waits take minutes). Pausing, deleting and unloading
    // return within the bounds of a stop (planning 5 s, segments 10 s,
    // progress 5 s), keep the partial files, and nothing crashes when the
    // library's code is gone.
    QFETCH(QString, mode);
    constexpr int StopBoundsMs = 5000 + 10000 + 5000;
    QTemporaryDir work;
    QProcess helper;
    helper.start("unshare", {"--user", "--map-root-user", "--mount", "--net", "--", qEnvironmentVariable("TVD_DEAF_RESOLVER"),
                             qEnvironmentVariable("TVD_LIBRARY"), work.path(), mode});
    QVERIFY(helper.waitForStarted(ZelkTestHangMs));
    QVERIFY(helper.waitForFinished(3 * ZelkTestHangMs));
    const QByteArray out = helper.readAllStandardOutput();
    const QByteArray err = helper.readAllStandardError();
    if (helper.exitStatus() == QProcess::NormalExit && helper.exitCode() != 0 && !out.contains("query")
        && (err.contains("unshare") || helper.exitCode() == 2))
        QSKIP(qPrintable("no namespaces of its own here: " + QString::fromLocal8Bit(err)));
    QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0, (out + err).constData());
    qint64 stopped = -1;
    qint64 unloaded = -1;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "stopped") {
            stopped = words.value(2).toLongLong();
            QCOMPARE(words.value(3), QByteArray("1"));
        } else if (words.value(0) == "unloaded") {
            unloaded = words.value(1).toLongLong();
        }
    }
    QVERIFY2(mode == "unload" || (stopped >= 0 && stopped < StopBoundsMs), out.constData());
    QVERIFY2(unloaded >= 0 && unloaded < StopBoundsMs, out.constData());
    QVERIFY2(out.contains("files 1 1\nend\n"), out.constData());
}

void TestTvdTasks::traceLinesAreInOneEncoding_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("line");
    QTest::newRow("completed") << QString::fromUtf8("/中 文.bin") << QString::fromUtf8("完成.bin")
                               << QString::fromUtf8("CTaskMgr::Notify,url = {url}, path = {target} 下载完成");
    QTest::newRow("refused") << QString::fromUtf8("/缺少.bin") << QString::fromUtf8("缺少.bin")
                             << QString::fromUtf8("无法下载URL = ({url})无效");
    QTest::newRow("move failed") << QString::fromUtf8("/中 文.bin") << QString::fromUtf8("目录")
                                 << QString::fromUtf8("CTaskMgr::Notify,url = {url}, path = {target}.tmp 移动失败");
}

void TestTvdTasks::traceLinesAreInOneEncoding()
{
    // Chinese words of a line, and the url and path put into it, reach the
    // library's trace file together in the local code page.
    QFETCH(QString, path);
    QFETCH(QString, target);
    QFETCH(QString, line);
    QTemporaryDir host;
    const QString fetch = tracingFetch(host);
    QVERIFY(!fetch.isEmpty());
    PlatformRegistryStore::writeDWord("HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug", "TraceLevel", 0);
    const QString folder = m_out.path() + QString::fromUtf8("/下载");
    QVERIFY(QDir().mkpath(folder));
    const QString savePath = folder + "/" + target;
    if (target == QString::fromUtf8("目录"))
        QVERIFY(QDir().mkpath(savePath + "/inside"));
    const QString url = m_nginx.url(path);
    QProcess run;
    run.start(fetch, {qEnvironmentVariable("TVD_LIBRARY"), url, savePath});
    QVERIFY(run.waitForFinished(ZelkTestHangMs));
    PlatformRegistryStore::deleteValue("HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug", "TraceLevel");
    const QStringList logs = QDir(host.path() + "/log").entryList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    const QByteArray bytes = readFile(host.path() + "/log/" + logs.first());
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    QVERIFY(gbk);
    const QString text = gbk->toUnicode(bytes);
    line.replace("{url}", url).replace("{target}", savePath);
    QVERIFY2(text.contains(line + "\r\n"), qPrintable(text));
    // A started download says how each of its threads was started.
    if (QTest::currentDataTag() == QByteArray("completed"))
        QVERIFY2(text.contains("CDownloadTask::CreateDownloadThread _beginthreadex(), error_message = 0\r\n"), qPrintable(text));
    // Nothing of it in UTF-8.
    QVERIFY(!bytes.contains(QString::fromUtf8("下载").toUtf8()));
}

void TestTvdTasks::proxyConnectionsAreTraced_data()
{
    QTest::addColumn<int>("type"); // the setting's: 0 HTTP, 1 SOCKS5
    QTest::newRow("HTTP proxy") << 0;
    QTest::newRow("SOCKS5 proxy") << 1;
}

void TestTvdTasks::proxyConnectionsAreTraced()
{
    // A download through a real proxy: each of its connections writes the
    // proxy's line (type, user, proxy host and port), also the plain http
    // requests that go to an HTTP proxy without a tunnel; the password never.
    QFETCH(int, type);
    const QString password = QStringLiteral("PROXYSECRET5");
    TvdTest::TinyproxyServer tinyproxy;
    TvdTest::MicrosocksServer microsocks;
    QVERIFY(type == 0 ? tinyproxy.start("alice", password) : microsocks.start("alice", password));
    const quint16 port = type == 0 ? tinyproxy.port() : microsocks.port();
    QTemporaryDir host;
    const QString fetch = tracingFetch(host);
    QVERIFY(!fetch.isEmpty());
    const char *const debugKey = "HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug";
    struct Settings
    {
        const char *debugKey;
        ~Settings()
        {
            for (const char *name : {"UseProxy", "ProxyType", "ProxyServer", "ProxyPort", "ProxyUser", "ProxyPass"})
                PlatformRegistryStore::deleteValue(OptionsKey, name);
            PlatformRegistryStore::deleteValue(debugKey, "TraceLevel");
        }
    } settings{debugKey};
    std::string stored;
    QVERIFY(PlatformProxyScrambler::scramble(password.toStdString(), PlatformProxyScrambler::DefaultKey, &stored));
    PlatformRegistryStore::writeDWord(OptionsKey, "UseProxy", 2);
    PlatformRegistryStore::writeDWord(OptionsKey, "ProxyType", uint32_t(type));
    PlatformRegistryStore::writeString(OptionsKey, "ProxyServer", "127.0.0.1");
    PlatformRegistryStore::writeString(OptionsKey, "ProxyPort", std::to_string(port));
    PlatformRegistryStore::writeString(OptionsKey, "ProxyUser", "alice");
    PlatformRegistryStore::writeString(OptionsKey, "ProxyPass", stored);
    PlatformRegistryStore::writeDWord(debugKey, "TraceLevel", 0);

    const QString savePath = target(QStringLiteral("proxied-%1.bin").arg(type));
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(fetch, {qEnvironmentVariable("TVD_LIBRARY"), m_nginx.url("/small.bin"), savePath});
    QVERIFY(run.waitForFinished(ZelkTestHangMs));
    const QByteArray out = run.readAll();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, out.constData());
    QVERIFY(readFile(savePath) == m_small);

    const QStringList logs = QDir(host.path() + "/log").entryList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    const QByteArray trace = readFile(host.path() + "/log/" + logs.first());
    // The size query and the transfer, each on a connection of its own.
    const QByteArray line = QStringLiteral("ConnectProxyServer type=%1 user=alice proxy=127.0.0.1:%2\r\n")
                                .arg(type + 1)
                                .arg(port)
                                .toLatin1();
    QVERIFY2(trace.count(line) >= 2, trace.constData());
    QVERIFY(!trace.contains(password.toLatin1()));
    QVERIFY(!trace.contains(QByteArray("alice:" + password.toLatin1()).toBase64()));
}

void TestTvdTasks::threadThatCannotStartEndsTheTask()
{
    // A user allowed four threads in all: the fetch program, the notify,
    // planning and progress threads get them, the segment thread does not.
    // The task ends as interrupted, with the trace line of the failed
    // start, instead of taking the process down.
    if (::geteuid() != 0)
        QSKIP("needs root to run the download as a user of its own");
    const QString uid = QString::number(50000 + ::getpid() % 10000);
    QTemporaryDir world;
    const QString root = world.path();
    for (const char *folder : {"/host/log", "/out", "/registry", "/runtime"})
        QVERIFY(QDir().mkpath(root + folder));
    const QString fetch = root + "/host/tvd_fetch";
    QVERIFY(QFile::copy(qEnvironmentVariable("TVD_FETCH"), fetch));
    const char *const debugKey = "HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug";
    PlatformRegistryStore::writeDWord(debugKey, "TraceLevel", 0);
    const QDir registry(qEnvironmentVariable("ZELK_REGISTRY_DIR"));
    for (const QString &file : registry.entryList(QDir::Files))
        QVERIFY(QFile::copy(registry.filePath(file), root + "/registry/" + file));
    PlatformRegistryStore::deleteValue(debugKey, "TraceLevel");
    QCOMPARE(QProcess::execute("chown", {"-R", uid + ":" + uid, root}), 0);
    QCOMPARE(QProcess::execute("chmod", {"-R", "u+rwX", root}), 0);
    QCOMPARE(QProcess::execute("chmod", {"o+rx", root}), 0);

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELK_REGISTRY_DIR", root + "/registry");
    env.insert("ZELK_RUNTIME_DIR", root + "/runtime");
    run.setProcessEnvironment(env);
    const QString savePath = root + "/out/small.bin";
    run.start("setpriv", {"--reuid=" + uid, "--regid=" + uid, "--clear-groups", "prlimit", "--nproc=4", "--", fetch,
                          qEnvironmentVariable("TVD_LIBRARY"), m_nginx.url("/small.bin"), savePath});
    QVERIFY(run.waitForFinished(ZelkTestHangMs));
    const QByteArray out = run.readAllStandardOutput() + run.readAllStandardError();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit, out.constData());
    QVERIFY2(out.contains("final 6"), out.constData());
    QVERIFY(!QFile::exists(savePath));
    const QStringList logs = QDir(root + "/host/log").entryList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    const QByteArray trace = readFile(root + "/host/log/" + logs.first());
    QVERIFY2(trace.contains("CDownloadTask::CreateDownloadThread _beginthreadex(), error_message = 11\r\n"), trace.constData());
}

void TestTvdTasks::stopRightAfterCompletionFindsTheThreadsEnded()
{
    // A completed task is stopped as soon as its last segment thread says
    // it is done, while that thread is still on its way out. Many short
    // downloads in one process kept on one processor, where the stopping
    // thread tends to run before the ending one has finished: the stop
    // waits for each such thread instead of taking it for a running one,
    // and the unload finds nothing left to wait for.
    constexpr int Downloads = 40;
    QTemporaryDir host;
    const QString fetch = tracingFetch(host);
    QVERIFY(!fetch.isEmpty());
    PlatformRegistryStore::writeDWord("HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug", "TraceLevel", 0);
    QProcess run;
    run.start(fetch, {qEnvironmentVariable("TVD_LIBRARY"), m_nginx.url("/small.bin"), target("repeated.bin"), "--repeat",
                      QString::number(Downloads), "--one-cpu"});
    const bool finished = run.waitForFinished(3 * ZelkTestHangMs);
    PlatformRegistryStore::deleteValue("HKEY_CURRENT_USER\\Software\\Velmarch\\Vek\\Debug", "TraceLevel");
    QVERIFY(finished);
    const QByteArray out = run.readAllStandardOutput() + run.readAllStandardError();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, out.constData());
    QCOMPARE(out.count("final 8"), Downloads);
    const QStringList logs = QDir(host.path() + "/log").entryList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    const QByteArray trace = readFile(host.path() + "/log/" + logs.first());
    QCOMPARE(trace.count(QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8("下载完成"))), Downloads);
    QVERIFY2(!trace.contains("segment threads still running after the stop wait"), trace.constData());
    QVERIFY2(!trace.contains("unload waits for"), trace.constData());
    QVERIFY(readFile(target("repeated.bin")) == m_small);
}

void TestTvdTasks::stoppedTaskKeepsItsMarksUntilItsWritesEnd_data()
{
    QTest::addColumn<bool>("outlastsTheStop");
    QTest::newRow("write ends while the pause waits") << false;
    QTest::newRow("write outlasts the pause's bound") << true;
}

void TestTvdTasks::stoppedTaskKeepsItsMarksUntilItsWritesEnd()
{
    // A pause comes while the segment threads are inside a write that no
    // cancel can break. Until they have left it, the task keeps its url in
    // work and its target to itself: another task for the target is
    // refused, its partial files stay. Only then does the target go to the
    // next task, which puts the resource together exactly.
    QFETCH(bool, outlastsTheStop);
    const QString tag = outlastsTheStop ? "outlasts" : "within";
    const QString url = m_nginx.url("/big.bin?held-" + tag);
    const QString savePath = target("held-write-" + tag + ".bin");
    HeldWrites hold(m_holdFlag);
    QVERIFY(hold.made());
    const DOWNLOAD_SOFTWARE_INFO old = m_lib.start(url, savePath, true, 2);
    QCOMPARE(old.status, int(DS_CREATED));
    QTRY_VERIFY_WITH_TIMEOUT(hold.reached(".held"), ZelkTestHangMs);

    std::atomic<int> paused{-1};
    std::thread pausing([&] { paused = m_lib.pauseTask(old.taskId) ? 1 : 0; });
    const JoinAfterRelease join{pausing, hold};
    // The stop has reached the held threads; with the longer hold it has
    // given up waiting for them and left them to end by themselves.
    QTRY_VERIFY_WITH_TIMEOUT(hold.reached(".cancelled"), ZelkTestHangMs);
    if (outlastsTheStop)
        QTRY_COMPARE_WITH_TIMEOUT(paused.load(), 1, ZelkTestHangMs);
    QVERIFY(m_lib.isDownloading(url.toStdWString()));
    QCOMPARE(m_lib.start(m_nginx.url("/big.bin"), savePath, true, 2).status, int(DS_TARGET_BUSY));
    QVERIFY(!m_lib.removePartialFiles(savePath.toStdWString(), false));
    QVERIFY(QFile::exists(savePath + ".tmp"));
    QVERIFY(!hold.reached(".wrote"));

    hold.release();
    QTRY_COMPARE_WITH_TIMEOUT(paused.load(), 1, ZelkTestHangMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_lib.isDownloading(url.toStdWString()), ZelkTestHangMs);
    // The held piece went to the disk before the marks went.
    QVERIFY(hold.reached(".wrote"));
    QCOMPARE(run(url, savePath, true, 2, TvdTest::md5Hex(m_big)), (QList<int>{9, 11, 8}));
    QVERIFY(readFile(savePath) == m_big);
}

void TestTvdTasks::urlStaysMarkedWhileAnyTaskOfItRuns_data()
{
    QTest::addColumn<bool>("firstPausedFirst");
    QTest::newRow("first task paused first") << true;
    QTest::newRow("second task paused first") << false;
}

void TestTvdTasks::urlStaysMarkedWhileAnyTaskOfItRuns()
{
    // One url to two targets: in work until neither task runs.
    QFETCH(bool, firstPausedFirst);
    const QString url = m_nginx.url(QStringLiteral("/slow/big.bin?two-%1").arg(firstPausedFirst));
    const std::wstring wide = url.toStdWString();
    const DOWNLOAD_SOFTWARE_INFO first = m_lib.start(url, target("two-a.bin"));
    const DOWNLOAD_SOFTWARE_INFO second = m_lib.start(url, target("two-b.bin"));
    QCOMPARE(first.status, int(DS_CREATED));
    QCOMPARE(second.status, int(DS_CREATED));
    QVERIFY(m_lib.pauseTask(firstPausedFirst ? first.taskId : second.taskId));
    QVERIFY(m_lib.isDownloading(wide));
    QVERIFY(m_lib.pauseTask(firstPausedFirst ? second.taskId : first.taskId));
    QVERIFY(!m_lib.isDownloading(wide));
}

namespace {

enum Intrusion {
    OtherRuntimeFolder,  // another ZELK_RUNTIME_DIR
    OtherSessionFolder,  // no ZELK_RUNTIME_DIR, another XDG_RUNTIME_DIR
    RuntimeFolderRemade, // this process's folder, removed and made again
    // Another file renamed over the ".tmp": in a write, or right after the
    // start made and sized it, before any segment began.
    PartialFileReplaced,
    PartialFileReplacedAtStart,
};

} // namespace

void TestTvdTasks::partialFilesStayWithTheirTask_data()
{
    QTest::addColumn<int>("intrusion");
    QTest::newRow("process with another runtime folder") << int(OtherRuntimeFolder);
    QTest::newRow("process of another session folder") << int(OtherSessionFolder);
    QTest::newRow("runtime folder made again") << int(RuntimeFolderRemade);
    QTest::newRow("partial file replaced in a write") << int(PartialFileReplaced);
    QTest::newRow("partial file replaced before the transfer") << int(PartialFileReplacedAtStart);
}

void TestTvdTasks::partialFilesStayWithTheirTask()
{
    // A download is held inside a write. Whatever runtime folder another
    // process of the user has, it removes nothing of the download and is
    // refused the target, as an updater that clears stale partial files and
    // then starts; the download then ends with exactly the served bytes. A
    // partial file replaced under the task is not its work: the task does
    // not report it finished, puts nothing at the target and writes nothing
    // into the file now at the partial file's name.
    QFETCH(int, intrusion);
    const QString tag = QString::number(intrusion);
    const QString url = m_nginx.url("/big.bin?guarded-" + tag);
    const QString savePath = target("guarded-" + tag + ".bin");
    const QString tmp = savePath + ".tmp";
    // Another's pair of partial files, the progress file after the file it
    // belongs to.
    const QByteArray foreign(int(BigSize), '\0');
    const QByteArray foreignProgress = progressFile(url, "big.bin", BigSize, {{0, BigSize, 0}});
    const auto replaceWith = [](const QString &path, const QByteArray &bytes) {
        return writeFile(path + ".foreign", bytes)
               && std::rename(QFile::encodeName(path + ".foreign").constData(), QFile::encodeName(path).constData()) == 0;
    };
    HeldWrites hold(m_holdFlag);
    QVERIFY(hold.made());
    DOWNLOAD_SOFTWARE_INFO first;
    if (intrusion == PartialFileReplacedAtStart) {
        HeldWrites atStart(m_startFlag);
        QVERIFY(atStart.made());
        std::thread starting([&] { first = m_lib.start(url, savePath, true, 2); });
        const JoinAfterRelease join{starting, atStart};
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(tmp).size(), BigSize, ZelkTestHangMs);
        QVERIFY(replaceWith(tmp, foreign));
        QVERIFY(replaceWith(tmp + ".cfg", foreignProgress));
    } else {
        first = m_lib.start(url, savePath, true, 2);
    }
    QCOMPARE(first.status, int(DS_CREATED));
    QTRY_VERIFY_WITH_TIMEOUT(hold.reached(".held"), ZelkTestHangMs);

    if (intrusion == PartialFileReplaced || intrusion == PartialFileReplacedAtStart) {
        if (intrusion == PartialFileReplaced) {
            QVERIFY(replaceWith(tmp, foreign));
            // A save of the progress begun before is over by the next report.
            const int seen = TvdTaskLibrary::reports(first.taskId).size();
            QTRY_VERIFY_WITH_TIMEOUT(TvdTaskLibrary::reports(first.taskId).size() > seen, ZelkTestHangMs);
            QVERIFY(replaceWith(tmp + ".cfg", foreignProgress));
        }
        hold.release();
        QCOMPARE(TvdTaskLibrary::waitForEnd(first.taskId), QList<int>{6});
        QVERIFY(!QFileInfo::exists(savePath));
        QVERIFY(readFile(tmp) == foreign);
        QCOMPARE(readFile(tmp + ".cfg").toHex(), foreignProgress.toHex());
        return;
    }

    QTemporaryDir elsewhere;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its own downloads are not held.
    env.remove("ZELK_TVD_HOLD_IN_WRITE");
    if (intrusion == OtherRuntimeFolder) {
        env.insert("ZELK_RUNTIME_DIR", elsewhere.path() + "/runtime");
    } else if (intrusion == OtherSessionFolder) {
        env.remove("ZELK_RUNTIME_DIR");
        env.insert("XDG_RUNTIME_DIR", elsewhere.path());
    } else {
        const QString runtime = qEnvironmentVariable("ZELK_RUNTIME_DIR");
        QVERIFY(!runtime.isEmpty());
        // Gone in one step, as a session's folder goes: the holders take
        // their names again as soon as it is made again.
        QVERIFY(QDir().rename(runtime, runtime + QStringLiteral(".gone")));
        QVERIFY(QDir(runtime + QStringLiteral(".gone")).removeRecursively());
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    QProcess other;
    other.setProcessEnvironment(env);
    other.start(qEnvironmentVariable("TVD_FETCH"),
                {qEnvironmentVariable("TVD_LIBRARY"), url, savePath, "--multi", "--threads", "2", "--remove-first"});
    struct End
    {
        QProcess &process;
        ~End()
        {
            process.kill();
            process.waitForFinished(ZelkTestHangMs);
        }
    } end{other};
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += other.readAllStandardOutput()).contains("refused") || out.contains("created")
                                 || other.state() == QProcess::NotRunning,
                             ZelkTestHangMs);
    QVERIFY2(out.contains("removed 0\n"), out.constData());
    QVERIFY2(out.contains("refused 12\n"), out.constData());
    QVERIFY(QFileInfo(tmp).size() == BigSize);
    QVERIFY(!hold.reached(".wrote"));

    hold.release();
    QCOMPARE(TvdTaskLibrary::waitForEnd(first.taskId), QList<int>{8});
    QVERIFY(readFile(savePath) == m_big);
    QVERIFY(!QFileInfo::exists(tmp));
}

void TestTvdTasks::partialFileNameHoldingAnotherFileIsRefused_data()
{
    QTest::addColumn<QString>("what"); // what lies at the ".tmp" name
    QTest::newRow("link to a file") << "link";
    QTest::newRow("second name of a file") << "hard link";
    QTest::newRow("folder") << "folder";
}

void TestTvdTasks::partialFileNameHoldingAnotherFileIsRefused()
{
    // Neither a task nor the removal of partial files writes, sizes or
    // removes anything through a ".tmp" name that is not a file of its own.
    QFETCH(QString, what);
    const QString savePath = target("named-" + QString(what).replace(' ', '-') + ".bin");
    const QString tmp = savePath + ".tmp";
    const QString other = target("other-" + QString(what).replace(' ', '-'));
    const QByteArray kept("another file's bytes");
    QVERIFY(writeFile(other, kept));
    if (what == "link")
        QVERIFY(QFile::link(other, tmp));
    else if (what == "hard link")
        QCOMPARE(::link(QFile::encodeName(other).constData(), QFile::encodeName(tmp).constData()), 0);
    else
        QVERIFY(QDir().mkpath(tmp));

    QCOMPARE(m_lib.start(m_nginx.url("/small.bin"), savePath).status, int(DS_INTERRUPTED));
    QVERIFY(!m_lib.removePartialFiles(savePath.toStdWString(), false));
    QVERIFY(QFileInfo(tmp).isSymLink() || QFileInfo::exists(tmp));
    QCOMPARE(readFile(other), kept);
    QVERIFY(!QFileInfo::exists(savePath));
}

void TestTvdTasks::partialFileSwappedRightBeforeTheMove_data()
{
    QTest::addColumn<bool>("targetThere"); // an older file lies at the target
    QTest::newRow("nothing at the target") << false;
    QTest::newRow("an older file at the target") << true;
}

void TestTvdTasks::partialFileSwappedRightBeforeTheMove()
{
    // Another process puts its own file at the ".tmp" name right after the
    // final move looked at it. That file never takes the target's name: it
    // is back at the ".tmp" name, the target is as it was, and the task
    // ends with 6.
    QFETCH(bool, targetThere);
    const QString tag = targetThere ? "over" : "new";
    const QString savePath = target("swapped-" + tag + ".bin");
    const QString tmp = savePath + ".tmp";
    const QByteArray older("an older download");
    if (targetThere)
        QVERIFY(writeFile(savePath, older));
    const QByteArray foreign("another process's file");
    HeldWrites atMove(m_moveFlag);
    QVERIFY(atMove.made());
    const DOWNLOAD_SOFTWARE_INFO started = m_lib.start(m_nginx.url("/small.bin?swapped-" + tag), savePath);
    QCOMPARE(started.status, int(DS_CREATED));
    QTRY_VERIFY_WITH_TIMEOUT(atMove.reached(".held"), ZelkTestHangMs);
    QVERIFY(writeFile(tmp + ".foreign", foreign));
    QCOMPARE(std::rename(QFile::encodeName(tmp + ".foreign").constData(), QFile::encodeName(tmp).constData()), 0);
    atMove.release();
    QCOMPARE(TvdTaskLibrary::waitForEnd(started.taskId), QList<int>{6});
    QCOMPARE(readFile(tmp), foreign);
    if (targetThere)
        QCOMPARE(readFile(savePath), older);
    else
        QVERIFY(!QFileInfo::exists(savePath));
}

void TestTvdTasks::removingStalePartialFiles_data()
{
    QTest::addColumn<bool>("folder");  // the target's folder exists
    QTest::addColumn<bool>("tmp");     // a ".tmp" lies there
    QTest::addColumn<bool>("cfg");     // a ".tmp.cfg" lies there
    QTest::addColumn<bool>("keepResumable");
    QTest::addColumn<bool>("tmpAfter");
    QTest::addColumn<bool>("cfgAfter");
    QTest::newRow("nothing there") << true << false << false << false << false << false;
    QTest::newRow("no folder") << false << false << false << false << false << false;
    QTest::newRow("tmp alone, resumable kept") << true << true << false << true << false << false;
    QTest::newRow("pair, resumable kept") << true << true << true << true << true << true;
    QTest::newRow("pair removed") << true << true << true << false << false << false;
    QTest::newRow("cfg alone, resumable kept") << true << false << true << true << false << true;
}

void TestTvdTasks::removingStalePartialFiles()
{
    // Partial files nobody holds go (a ".tmp" with its ".tmp.cfg" stays
    // when asked to keep what can be resumed); where nothing lies, nothing
    // is made.
    QFETCH(bool, folder);
    QFETCH(bool, tmp);
    QFETCH(bool, cfg);
    QFETCH(bool, keepResumable);
    QFETCH(bool, tmpAfter);
    QFETCH(bool, cfgAfter);
    QTemporaryDir root;
    const QString dir = root.path() + "/in";
    if (folder)
        QVERIFY(QDir().mkpath(dir));
    const QString savePath = dir + "/stale.bin";
    if (tmp)
        QVERIFY(writeFile(savePath + ".tmp", "partial"));
    if (cfg)
        QVERIFY(writeFile(savePath + ".tmp.cfg", "progress"));
    QVERIFY(m_lib.removePartialFiles(savePath.toStdWString(), keepResumable));
    QCOMPARE(QFileInfo::exists(savePath + ".tmp"), tmpAfter);
    QCOMPARE(QFileInfo::exists(savePath + ".tmp.cfg"), cfgAfter);
    QCOMPARE(QFileInfo::exists(dir), folder);
}

// A download runs in another process, its writes held, while the runtime
// folder is removed and made again: the url is in work again for every
// process of the folder, promptly, and the download ends with its bytes.
void TestTvdTasks::urlMarkReturnsWhenTheFolderIsMadeAgain()
{
    const QString url = m_nginx.url(QStringLiteral("/big.bin?made-again"));
    const std::wstring wide = url.toStdWString();
    const QString savePath = target("made-again.bin");
    HeldWrites hold(m_holdFlag);
    QVERIFY(hold.made());
    QProcess fetch;
    fetch.start(qEnvironmentVariable("TVD_FETCH"), {qEnvironmentVariable("TVD_LIBRARY"), url, savePath});
    QTRY_VERIFY_WITH_TIMEOUT(hold.reached(".held"), ZelkTestHangMs);
    QVERIFY(m_lib.isDownloading(wide));

    // Gone in one step, as a login manager's unmount takes it, then made again.
    const QString runtime = qEnvironmentVariable("ZELK_RUNTIME_DIR");
    QVERIFY(QDir().rename(runtime, runtime + QStringLiteral(".gone")));
    QVERIFY(QDir(runtime + QStringLiteral(".gone")).removeRecursively());
    QVERIFY(QDir().mkpath(runtime));
    QTRY_VERIFY_WITH_TIMEOUT(m_lib.isDownloading(wide), 2500);

    hold.release();
    QVERIFY(fetch.waitForFinished(ZelkTestHangMs));
    QVERIFY2(fetch.readAllStandardOutput().contains("final 8"), qPrintable(fetch.readAllStandardError()));
    QVERIFY(readFile(savePath) == m_big);
    QVERIFY(!m_lib.isDownloading(wide));
}

// A download killed outright leaves the id file beside its url's mark; the
// next look at the url removes it and finds the url free.
void TestTvdTasks::killedDownloadLeavesNoMarkBehind()
{
    const QString url = m_nginx.url(QStringLiteral("/big.bin?killed"));
    const std::wstring wide = url.toStdWString();
    const QDir runtime(qEnvironmentVariable("ZELK_RUNTIME_DIR"));
    const auto idFiles = [&runtime] {
        return runtime.entryList({QStringLiteral("*.holder-*")}, QDir::Files | QDir::Hidden);
    };
    const QStringList before = idFiles();
    HeldWrites hold(m_holdFlag);
    QVERIFY(hold.made());
    QProcess fetch;
    fetch.start(qEnvironmentVariable("TVD_FETCH"), {qEnvironmentVariable("TVD_LIBRARY"), url, target("killed.bin")});
    QTRY_VERIFY_WITH_TIMEOUT(hold.reached(".held"), ZelkTestHangMs);
    QVERIFY(m_lib.isDownloading(wide));
    QStringList marks = idFiles();
    for (const QString &file : before)
        marks.removeAll(file);
    QCOMPARE(marks.size(), 1);

    fetch.kill();
    QVERIFY(fetch.waitForFinished(ZelkTestHangMs));
    QVERIFY(runtime.exists(marks.first()));
    QVERIFY(!m_lib.isDownloading(wide));
    QVERIFY2(!runtime.exists(marks.first()), qPrintable(marks.first()));
}

ZELK_TEST_MAIN(TestTvdTasks)
#include "tst_tvd_tasks.moc"
