/*
 * Downloads from a real nginx and from a scripted fault server, then checks the byte counts,
 * completion flags and file contents the download code leaves behind. Both servers are started
 * once in initTestCase() and shared by the tests: nginx serves one generated resource plain,
 * redirected, without ranges and slowed down, while the fault server plays a fixed reply script
 * per path. The data tables name a path and its expected outcome, so a script and its rows have to
 * change together. The cancel tests run the transfer in a second thread, follow it through a
 * locked sink and raise the time-outs, which cleanup() lowers again.
 */
#include "Download/CHttpDownloader.h"
#include "Download/CTcpSocket.h"
#include "Download/SegmentProgressSink.h"
#include "TvdTestServers.h"
#include "ZelkTestEnvironment.h"

#include <QDateTime>
#include <QJsonArray>
#include <QtTest>

#include <mutex>
#include <thread>

using namespace tvd;
using TvdTest::resourceBytes;

namespace {
// The split form a task hands to its segments.
HttpUrl httpUrl(const QString &url)
{
    HttpUrl parsed;
    HttpUrl::parse(url.toStdWString(), &parsed);
    return parsed;
}
} // namespace

namespace {

// Posts come from the downloading threads while the test thread polls, so both methods take the
// lock. The pairs stay in order of arrival, and the tests rely on that when they check that a
// segment's running total grows.
class RecordingSink : public SegmentProgressSink
{
public:
    void postSegmentProgress(int64_t rangeStart, int64_t bytesWritten) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posts.append(qMakePair(qint64(rangeStart), qint64(bytesWritten)));
    }
    QList<QPair<qint64, qint64>> posts()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The caller gets a snapshot. A later append changes m_posts and not the list already
        // returned, so a test can walk it without holding the lock.
        return m_posts;
    }

private:
    std::mutex m_lock;
    QList<QPair<qint64, qint64>> m_posts;
};

QJsonArray send(const QString &text) { return QJsonArray{"send", text}; }
// Both ends are inclusive, as in an HTTP range: body(1000, 1299) stands for 300 bytes.
QJsonArray body(qint64 first, qint64 last) { return QJsonArray{"body", first, last}; }

QString okHeader(qint64 length) { return QStringLiteral("HTTP/1.1 200 OK\r\nContent-Length: %1\r\n\r\n").arg(length); }
// Without an explicit length the Content-Length follows from the range, so 1000 to 1999 gives 1999
// - 1000 + 1 = 1000. Passing a length makes the two headers disagree on purpose: "/range-more"
// names a range of 500 bytes but announces 800.
QString partialHeader(qint64 first, qint64 last, qint64 total, qint64 length = -1)
{
    return QStringLiteral("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %1-%2/%3\r\nContent-Length: %4\r\n\r\n")
        .arg(first).arg(last).arg(total).arg(length < 0 ? last - first + 1 : length);
}

// This is 3145851 bytes and not a multiple of four. Split into four segments of 786462 bytes it
// leaves 3 over, so the segmented test also covers a last segment that is longer than the others.
const qint64 BigSize = 3 * 1024 * 1024 + 123;

} // namespace

// Qt Test pairs a slot with the table in the slot of the same name plus "_data" and runs it once
// per row. If a check in initTestCase() fails, the remaining tests are not run, so they can take
// both servers as started.
class TestTvdHttpTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after a test even when it failed half way. The cancel tests raise the time-outs to
    // 600000 and count on this to bring them back down for the tests that follow.
    void cleanup() { TvdTest::useShortTimeouts(); }
    void queriesAgainstNginx_data();
    void queriesAgainstNginx();
    void lastModifiedAndRangeSupport();
    void segmentedDownloadMatchesSource();
    void wholeDownloadMatchesSource();
    void memoryDownloadFromNginx();
    void rangeRefusedWithoutSending();
    void rangeFaults_data();
    void rangeFaults();
    void memoryFaults_data();
    void memoryFaults();
    void sizeFaults_data();
    void sizeFaults();
    void cancelBreaksABlockedTransfer();
    void cancelWithoutRequestDoesNothing();
    void validatorGuardsRanges();
    void cancelARateLimitedNginxTransfer();

private:
    QString m_root;
    // The reference copy of the resource. The files below the web root are written from it, and
    // finished downloads are compared with it.
    QByteArray m_big;
    TvdTest::NginxServer m_nginx;
    TvdTest::FaultServer m_faults;
    ZelkTestEnvironment m_env;
};

void TestTvdHttpTransfer::initTestCase()
{
    TvdTest::useShortTimeouts();

    m_root = m_env.path("www");
    m_big = resourceBytes(0, BigSize - 1);
    // "/norange/" keeps the normal web root, so the resource must also exist in that directory.
    // "/slow/" needs no copy because its alias points back to the root.
    m_env.writeFile("www/data.bin", m_big);
    m_env.writeFile("www/norange/data.bin", m_big);
    m_env.writeFile("www/small.txt", "small file body\n");
    // Setting the time needs an open file, and it must come after the content is written, since
    // writing would move the time again. ReadWrite is used because WriteOnly alone would truncate
    // the resource.
    QFile f(m_root + "/data.bin");
    QVERIFY(f.open(QIODevice::ReadWrite));
    // A fixed UTC time, because nginx derives Last-Modified from the file time and
    // lastModifiedAndRangeSupport() compares the answer field by field.
    QVERIFY(f.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC), QFileDevice::FileModificationTime));
    f.close();
    // "max_ranges 0" makes nginx ignore Range lines and answer with the whole file. With
    // absolute_redirect off the Location stays relative, so the client itself has to resolve
    // "../data.bin" against "/dir/rel" to reach "/data.bin". "/loop" points to itself and ends
    // only when the client gives up.
    QVERIFY(m_nginx.start(m_root,
                          "    location /norange/ { max_ranges 0; }\n"
                          "    location = /r301 { return 301 /data.bin; }\n"
                          "    location = /r302 { return 302 /data.bin; }\n"
                          "    location = /r303 { return 303 /data.bin; }\n"
                          "    location = /r307 { return 307 /data.bin; }\n"
                          "    location = /r308 { return 308 /data.bin; }\n"
                          "    location = /chain1 { return 302 /chain2; }\n"
                          "    location = /chain2 { return 302 /data.bin; }\n"
                          "    location = /dir/rel { absolute_redirect off; return 302 ../data.bin; }\n"
                          "    location = /loop { return 302 /loop; }\n"
                          "    location = /empty302 { return 302; }\n"
                          "    location /slow/ { alias " + m_root + "/; limit_rate 64k; }\n"));

    // A filler line is 38 bytes with its line end, so 2500 of them make 95000 bytes of header with
    // no blank line to end it. The client needs a limit of its own to stop reading.
    const QString endless = "HTTP/1.1 200 OK\r\n" + QString("X-Filler: 0123456789abcdef0123456789\r\n").repeated(2500);
    QJsonObject s;
    s["/lower"] = QJsonArray{send("HTTP/1.1 200 OK\r\ncontent-length: 1000\r\n\r\n"), body(0, 999)};
    s["/close-delimited"] = QJsonArray{send("HTTP/1.1 200 OK\r\n\r\n"), body(0, 999)};
    // The two chunked scripts carry the same 1000 bytes and differ in chunk size and in the final
    // flag. The rows for "/chunked-cut" expect the data to arrive but the transfer to count as
    // incomplete.
    s["/chunked"] = QJsonArray{send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"), QJsonArray{"chunked", 0, 999, 7, true}};
    s["/chunked-cut"] = QJsonArray{send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"), QJsonArray{"chunked", 0, 999, 100, false}};
    s["/ignores-range"] = QJsonArray{send(okHeader(2000)), body(0, 1999)};
    // Answers with bytes 0 to 999 whatever was asked. A client that looked at the 206 status alone
    // would write them at the wrong offset.
    s["/wrong-range"] = QJsonArray{send(partialHeader(0, 999, 2000)), body(0, 999)};
    // The range is the one asked for, but the total of 5000 contradicts the 2000 the caller
    // expects, so the resource is no longer the same one.
    s["/range-other-size"] = QJsonArray{send(partialHeader(1000, 1999, 5000)), body(1000, 1999)};
    s["/range-drop"] = QJsonArray{send(partialHeader(1000, 1999, 2000)), body(1000, 1299)};
    s["/range-reset"] = QJsonArray{send(partialHeader(1000, 1999, 2000)), body(1000, 1299), QJsonArray{"sleep", 50}, QJsonArray{"reset"}};
    s["/range-more"] = QJsonArray{send(partialHeader(1000, 1499, 2000, 800)), body(1000, 1799)};
    s["/range-chunked"] = QJsonArray{send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1999/2000\r\nTransfer-Encoding: chunked\r\n\r\n"),
                                     QJsonArray{"chunked", 1000, 1999, 333, true}};
    s["/whole-drop"] = QJsonArray{send(okHeader(2000)), body(0, 299)};
    s["/whole-other-size"] = QJsonArray{send(okHeader(1500)), body(0, 1499)};
    // The value has 20 digits and does not fit into 64 bits, signed or unsigned. The rows expect a
    // refusal and not a wrapped or clamped length.
    s["/huge-length"] = QJsonArray{send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n"), body(0, 99)};
    // Both lines carry the same value, and the tests still expect the reply to be refused, so
    // agreement between duplicates is not enough.
    s["/dup-length"] = QJsonArray{send("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nContent-Length: 2000\r\n\r\n"), body(0, 1999)};
    s["/endless-header"] = QJsonArray{send(endless)};
    s["/drip"] = QJsonArray{QJsonArray{"drip", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 2}, QJsonArray{"drip", "abcde", 5}};
    s["/header-then-body"] = QJsonArray{send(okHeader(1000)), QJsonArray{"sleep", 100}, body(0, 999)};
    // Six code points below 0x100 stand for six raw bytes, which is what Content-Length announces.
    // They form two UTF-8 characters, and the mixed-case "Charset" also checks that the parameter
    // name is matched without regard to case.
    s["/utf8"] = QJsonArray{send("HTTP/1.1 200 OK\r\nContent-Type: text/plain; Charset=UTF-8\r\nContent-Length: 6\r\n\r\n\u00e4\u00b8\u008b\u00e8\u00bd\u00bd")};
    s["/zero"] = QJsonArray{send(okHeader(0))};
    s["/no-length"] = QJsonArray{send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")};
    s["/not-found"] = QJsonArray{send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")};
    s["/no-location"] = QJsonArray{send("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n")};
    // The Location has no leading slash, so "lower" has to be resolved against "/to-lower", which
    // gives "/lower" on the same server.
    s["/to-lower"] = QJsonArray{send("HTTP/1.1 302 Found\r\nLocation: lower\r\nContent-Length: 0\r\n\r\n")};
    s["/to-https"] = QJsonArray{send("HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1/lower\r\nContent-Length: 0\r\n\r\n")};
    s["/etag-strong"] = QJsonArray{send("HTTP/1.1 200 OK\r\nETag: \"abc\"\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 1\r\n\r\nx")};
    s["/etag-weak"] = QJsonArray{send("HTTP/1.1 200 OK\r\nETag: W/\"abc\"\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 1\r\n\r\nx")};
    s["/silent"] = QJsonArray{QJsonArray{"sleep", 30000}};
    // Announces 100000 bytes, sends 1000 and then stays silent with the connection open, so the
    // client is blocked in a receive when the test cancels it.
    s["/hold"] = QJsonArray{send(partialHeader(0, 99999, 100000)), body(0, 999), QJsonArray{"sleep", 20000}};
    QVERIFY(m_faults.start(s));
}

void TestTvdHttpTransfer::queriesAgainstNginx_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::newRow("file") << "/data.bin" << BigSize;
    QTest::newRow("301") << "/r301" << BigSize;
    QTest::newRow("302") << "/r302" << BigSize;
    QTest::newRow("303") << "/r303" << BigSize;
    QTest::newRow("307") << "/r307" << BigSize;
    QTest::newRow("308") << "/r308" << BigSize;
    QTest::newRow("two redirects") << "/chain1" << BigSize;
    QTest::newRow("relative location") << "/dir/rel" << BigSize;
    // A size of 0 means the query failed: too many redirects, a redirect without a target, or an
    // error status. A good reply that merely lacks a length gives -1 instead, as sizeFaults_data()
    // shows.
    QTest::newRow("redirect loop") << "/loop" << qint64(0);
    QTest::newRow("302 without location") << "/empty302" << qint64(0);
    QTest::newRow("404") << "/missing.bin" << qint64(0);
}

void TestTvdHttpTransfer::queriesAgainstNginx()
{
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QCOMPARE(QueryFileSize(m_nginx.url(path).toStdWString()), size);
}

void TestTvdHttpTransfer::lastModifiedAndRangeSupport()
{
    const SYSTEMTIME t = QueryLastModified(m_nginx.url("/data.bin").toStdWString());
    QCOMPARE(QList<int>({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}), QList<int>({2021, 3, 4, 5, 6, 7}));
    // A failed query hands back a time with year 0, which no real date has, so callers can test
    // the year alone.
    const SYSTEMTIME none = QueryLastModified(m_nginx.url("/missing").toStdWString());
    QCOMPARE(int(none.wYear), 0);

    QVERIFY(QueryRangeSupport(m_nginx.url("/data.bin").toStdWString()));
    QVERIFY(QueryRangeSupport(m_nginx.url("/r302").toStdWString()));
    // Support is judged by the reply to a range request. A plain 200 fails, and so does a 206 for
    // a different range, as "/wrong-range" shows.
    QVERIFY(!QueryRangeSupport(m_nginx.url("/norange/data.bin").toStdWString()));
    QVERIFY(!QueryRangeSupport(m_faults.url("/ignores-range").toStdWString()));
    QVERIFY(!QueryRangeSupport(m_faults.url("/wrong-range").toStdWString()));
    QVERIFY(!QueryRangeSupport(L"https://127.0.0.1/data.bin"));
}

void TestTvdHttpTransfer::segmentedDownloadMatchesSource()
{
    const QString target = m_env.path("segmented.bin.tmp");
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file gets its final size before the threads start, since the segments write at their
        // own offsets and may finish in any order.
        QVERIFY(f.resize(BigSize));
    }
    const int parts = 4;
    RecordingSink sink;
    // Both vectors are sized before the threads start and are not copied while they run. Thread i
    // touches element i alone, so these writes need no lock.
    QVector<qint64> written(parts);
    QVector<bool> done(parts);
    std::vector<std::thread> threads;
    const qint64 step = BigSize / parts;
    for (int i = 0; i < parts; ++i) {
        threads.emplace_back([&, i]() {
            DOWNLOAD_SEGMENT_PARAM seg;
            seg.url = httpUrl(m_nginx.url("/data.bin"));
            seg.filePath = target.toStdWString();
            seg.fileSize = BigSize;
            seg.rangeStart = i * step;
            // Ends are inclusive, so a segment stops one byte before the next one starts: the
            // first covers 0 to 786461 and the second begins at 786462. The last takes the
            // remainder up to byte 3145850.
            seg.rangeEnd = i == parts - 1 ? BigSize - 1 : (i + 1) * step - 1;
            seg.progress = &sink;
            // The downloader belongs to one transfer, so a thread creates its own. The target file
            // and the sink are what the segments share.
            CHttpDownloader d;
            bool completed = false;
            written[i] = d.DownloadRange(seg, &completed);
            done[i] = completed;
        });
    }
    for (auto &t : threads)
        t.join();
    // The results are read after the joins, which make the threads' writes visible here. The
    // checks also stay out of the threads, because a failing QVERIFY simply returns from the
    // function it stands in.
    for (int i = 0; i < parts; ++i) {
        QVERIFY(done[i]);
        QCOMPARE(written[i], i == parts - 1 ? BigSize - i * step : step);
    }
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(TvdTest::md5Hex(f.readAll()), TvdTest::md5Hex(m_big));

    // Progress per segment: keyed by its start, a growing running total
    // that ends at the segment's length.
    QMap<qint64, qint64> last;
    // Posts of different segments may interleave, so the previous total is looked up by segment
    // start. The default of 0 means that a segment's first post must already report at least one
    // byte.
    for (const auto &p : sink.posts()) {
        QVERIFY(p.second > last.value(p.first, 0));
        last[p.first] = p.second;
    }
    // Four keys and no more: a post under a start that belongs to no segment would add a fifth.
    QCOMPARE(last.size(), parts);
    for (int i = 0; i < parts; ++i)
        QCOMPARE(last.value(i * step), written[i]);
}

void TestTvdHttpTransfer::wholeDownloadMatchesSource()
{
    // The target starts empty and the range fields keep their defaults, unlike in the segmented
    // test. The file has to grow to its full size as the data comes in.
    const QString target = m_env.writeFile("whole.bin.tmp", QByteArray());
    DOWNLOAD_SEGMENT_PARAM seg;
    seg.url = httpUrl(m_nginx.url("/r302"));
    seg.filePath = target.toStdWString();
    seg.fileSize = BigSize;
    CHttpDownloader d;
    bool completed = false;
    QCOMPARE(d.DownloadRange(seg, &completed), BigSize);
    QVERIFY(completed);
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(TvdTest::md5Hex(f.readAll()), TvdTest::md5Hex(m_big));

    // A server without ranges still serves the whole resource.
    const QString second = m_env.writeFile("norange.bin.tmp", QByteArray());
    seg.url = httpUrl(m_nginx.url("/norange/data.bin"));
    seg.filePath = second.toStdWString();
    CHttpDownloader e;
    QCOMPARE(e.DownloadRange(seg, &completed), BigSize);
    QVERIFY(completed);
}

void TestTvdHttpTransfer::memoryDownloadFromNginx()
{
    CHttpDownloader d;
    std::string content;
    QVERIFY(d.DownloadToMemory(m_nginx.url("/small.txt").toStdWString(), &content));
    QCOMPARE(QByteArray::fromStdString(content), QByteArray("small file body\n"));
    CHttpDownloader e;
    // An error status must make the call fail, so that the text of an error page is not taken for
    // the wanted content.
    QVERIFY(!e.DownloadToMemory(m_nginx.url("/missing.txt").toStdWString(), &content));
}

void TestTvdHttpTransfer::rangeRefusedWithoutSending()
{
    CHttpDownloader d;
    // The fault server's request log shows whether anything was sent. A return of false would not
    // tell a refusal beforehand from a failed reply, so the count has to stay the same over both
    // calls.
    const int before = m_faults.requests().size();
    // The end lies before the start in the first call and the start is negative in the second.
    // Both must be caught before a connection is used.
    QVERIFY(!d.OpenRange(m_faults.url("/lower").toStdWString(), 10, 2));
    QVERIFY(!d.OpenRange(m_faults.url("/lower").toStdWString(), -3, 2));
    QCOMPARE(m_faults.requests().size(), before);
    // One byte is a range too (a segment with one byte left must finish);
    // this server answers 200, which a range does not take.
    QVERIFY(!d.OpenRange(m_faults.url("/lower").toStdWString(), 5, 5));
    QVERIFY(m_faults.requests().last().contains("Range: bytes=5-5\r\n"));
    // (0, 0) is the whole resource, asked without a Range line.
    QVERIFY(d.OpenRange(m_faults.url("/lower").toStdWString(), 0, 0));
    d.Release();
    const QString request = m_faults.requests().last();
    QVERIFY(request.startsWith("GET /lower HTTP/1.1\r\n"));
    QVERIFY(!request.contains("Range:"));
}

void TestTvdHttpTransfer::rangeFaults_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    // A fileSize of -1 means the caller does not know the size, so the length check is left out. A
    // fileSize of 0 is a refusal, as the "zero size" row shows.
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("written");
    QTest::addColumn<bool>("completed");

    QTest::newRow("lower-case length") << "/lower" << qint64(0) << qint64(0) << qint64(1000) << qint64(1000) << true;
    // With neither a length nor chunks, the end of the connection is the end of the body, so the
    // transfer counts as complete.
    QTest::newRow("close-delimited, size unknown") << "/close-delimited" << qint64(0) << qint64(0) << qint64(-1) << qint64(1000) << true;
    QTest::newRow("chunked whole") << "/chunked" << qint64(0) << qint64(0) << qint64(-1) << qint64(1000) << true;
    // All 1000 bytes are written, yet the transfer is not complete. The byte count alone therefore
    // does not say whether a download has finished.
    QTest::newRow("chunked cut") << "/chunked-cut" << qint64(0) << qint64(0) << qint64(-1) << qint64(1000) << false;
    QTest::newRow("200 to a range") << "/ignores-range" << qint64(1000) << qint64(1999) << qint64(2000) << qint64(0) << false;
    QTest::newRow("wrong content-range") << "/wrong-range" << qint64(1000) << qint64(1999) << qint64(2000) << qint64(0) << false;
    QTest::newRow("range of another size") << "/range-other-size" << qint64(1000) << qint64(1999) << qint64(2000) << qint64(0) << false;
    // Bytes that arrived before the drop stay in the file and are counted, so 300 is reported with
    // completed false. The next row expects the same when the connection is reset.
    QTest::newRow("drop after 300") << "/range-drop" << qint64(1000) << qint64(1999) << qint64(2000) << qint64(300) << false;
    QTest::newRow("reset after 300") << "/range-reset" << qint64(1000) << qint64(1999) << qint64(2000) << qint64(300) << false;
    // The server offers 800 bytes for a range of 500. Writing stops at the range's end, since the
    // rest would run into the next segment, and the segment counts as complete.
    QTest::newRow("more than the range") << "/range-more" << qint64(1000) << qint64(1499) << qint64(2000) << qint64(500) << true;
    QTest::newRow("chunked range at its offset") << "/range-chunked" << qint64(1000) << qint64(1999) << qint64(2000) << qint64(1000) << true;
    QTest::newRow("whole, drop after 300") << "/whole-drop" << qint64(0) << qint64(0) << qint64(2000) << qint64(300) << false;
    // Announces 1500 bytes where 2000 are expected, so it is refused from the header, before a
    // byte is written.
    QTest::newRow("whole of another size") << "/whole-other-size" << qint64(0) << qint64(0) << qint64(2000) << qint64(0) << false;
    QTest::newRow("huge length") << "/huge-length" << qint64(0) << qint64(0) << qint64(100) << qint64(0) << false;
    QTest::newRow("duplicated length") << "/dup-length" << qint64(0) << qint64(0) << qint64(2000) << qint64(0) << false;
    QTest::newRow("header never ends") << "/endless-header" << qint64(0) << qint64(0) << qint64(2000) << qint64(0) << false;
    QTest::newRow("zero size") << "/lower" << qint64(0) << qint64(0) << qint64(0) << qint64(0) << false;
    QTest::newRow("redirect to https") << "/to-https" << qint64(0) << qint64(0) << qint64(1000) << qint64(0) << false;
}

void TestTvdHttpTransfer::rangeFaults()
{
    QFETCH(QString, path);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, fileSize);
    QFETCH(qint64, written);
    QFETCH(bool, completed);

    // The partial file holds a marker everywhere; only the written bytes
    // may change, at the segment's offset.
    const QByteArray before(2500, 'Z');
    const QString file = m_env.writeFile("fault.tmp", before);
    DOWNLOAD_SEGMENT_PARAM seg;
    seg.url = httpUrl(m_faults.url(path));
    seg.filePath = file.toStdWString();
    seg.fileSize = fileSize;
    seg.rangeStart = start;
    seg.rangeEnd = end;
    CHttpDownloader d;
    // Starts as the opposite of the expected value, so the check below fails if DownloadRange()
    // leaves the flag untouched.
    bool done = !completed;
    QCOMPARE(d.DownloadRange(seg, &done), written);
    QCOMPARE(done, completed);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    QByteArray expected = before;
    // For "/range-drop" this replaces bytes 1000 to 1299 and leaves the marker before and after
    // them. With nothing written the resource range is empty, for example 1000 to 999, and the
    // file must be unchanged.
    expected.replace(int(start), int(written), resourceBytes(start, start + written - 1));
    // A whole resource of unknown length, sent chunked, leaves the file
    // exactly as long as the data; everything else keeps the file's size.
    if (path.startsWith("/chunked"))
        expected = resourceBytes(0, written - 1);
    // The size is part of the comparison. "/close-delimited" also has an unknown size but keeps
    // all 2500 bytes, and "/range-chunked" does not match the prefix above, so it keeps them as
    // well.
    QCOMPARE(after, expected);
}

void TestTvdHttpTransfer::memoryFaults_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("lower-case length") << "/lower" << true << resourceBytes(0, 999);
    QTest::newRow("close-delimited") << "/close-delimited" << true << resourceBytes(0, 999);
    QTest::newRow("chunked") << "/chunked" << true << resourceBytes(0, 999);
    QTest::newRow("chunked cut is incomplete") << "/chunked-cut" << false << QByteArray();
    QTest::newRow("dropped") << "/whole-drop" << false << QByteArray();
    QTest::newRow("header first, body later") << "/header-then-body" << true << resourceBytes(0, 999);
    QTest::newRow("slow drip") << "/drip" << true << QByteArray("abcde");
    // The six UTF-8 bytes come back as four, two per character, so the row depends on the local
    // code page of the test environment being the double-byte one expected here.
    QTest::newRow("utf-8 to local code page") << "/utf8" << true << QByteArray("\xCF\xC2\xD4\xD8");
    // An empty body counts as a failure whether it is announced by a length of 0 or sent as an
    // empty chunked body, as in the next row.
    QTest::newRow("zero length") << "/zero" << false << QByteArray();
    QTest::newRow("empty chunked body") << "/no-length" << false << QByteArray();
    QTest::newRow("relative redirect") << "/to-lower" << true << resourceBytes(0, 999);
    QTest::newRow("302 without location") << "/no-location" << false << QByteArray();
    QTest::newRow("404") << "/not-found" << false << QByteArray();
    QTest::newRow("duplicated length") << "/dup-length" << false << QByteArray();
}

void TestTvdHttpTransfer::memoryFaults()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(QByteArray, content);
    CHttpDownloader d;
    // Filled beforehand, so a call that reports success without setting the string is noticed.
    // After a failure the content is not compared.
    std::string got = "stale";
    QCOMPARE(d.DownloadToMemory(m_faults.url(path).toStdWString(), &got), ok);
    if (ok)
        QCOMPARE(QByteArray::fromStdString(got), content);
}

void TestTvdHttpTransfer::sizeFaults_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::newRow("lower-case length") << "/lower" << qint64(1000);
    // -1 and 0 must stay apart. With -1 the resource exists but its length is unknown and it can
    // still be downloaded; 0 means that no usable answer came back.
    QTest::newRow("no length") << "/no-length" << qint64(-1);
    QTest::newRow("close-delimited") << "/close-delimited" << qint64(-1);
    QTest::newRow("404") << "/not-found" << qint64(0);
    QTest::newRow("duplicated length") << "/dup-length" << qint64(0);
    QTest::newRow("header never ends") << "/endless-header" << qint64(0);
    QTest::newRow("relative redirect") << "/to-lower" << qint64(1000);
}

void TestTvdHttpTransfer::sizeFaults()
{
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QCOMPARE(QueryFileSize(m_faults.url(path).toStdWString()), size);
}

// In the cancel tests a wait would last far longer than the test may run,
// so only a working cancel lets them finish.
void TestTvdHttpTransfer::cancelBreaksABlockedTransfer()
{
    // Must come before the downloader is used. With the short time-outs the blocked receive would
    // end by itself, and the test could pass without a working Cancel().
    TvdTest::useShortTimeouts(600000);
    const QString file = m_env.writeFile("cancel.tmp", QByteArray(100000, 'Z'));
    DOWNLOAD_SEGMENT_PARAM seg;
    seg.url = httpUrl(m_faults.url("/hold"));
    seg.filePath = file.toStdWString();
    seg.fileSize = 100000;
    seg.rangeStart = 0;
    seg.rangeEnd = 99999;
    RecordingSink sink;
    seg.progress = &sink;
    CHttpDownloader d;
    qint64 written = -1;
    bool completed = true;
    std::thread worker([&]() { written = d.DownloadRange(seg, &completed); });
    // The server sends 1000 bytes and then holds the connection for far
    // longer than the receive time-out would allow the test to wait.
    QTRY_VERIFY_WITH_TIMEOUT(!sink.posts().isEmpty() && sink.posts().last().second == 1000, ZelkTestHangMs);
    QVERIFY(d.Cancel());
    // The join must come before the checks, because written and completed are plain variables set
    // by the worker.
    worker.join();
    QCOMPARE(written, qint64(1000));
    QVERIFY(!completed);
    QVERIFY(d.IsCancelled());
    // Once cancelled, the downloader sends nothing more.
    QVERIFY(!d.OpenRange(m_faults.url("/lower").toStdWString(), 0, 0));

    // A cancel while the reply header is awaited.
    CHttpDownloader e;
    qint64 size = -1;
    std::thread query([&]() { size = e.GetFileSize(m_faults.url("/silent").toStdWString()); });
    // The macro evaluates its expression once more after the wait, when the
    // cancelled call may already be over: keep the first success.
    bool cancelled = false;
    // Cancel() returns false while no request is running and leaves no mark, so a call made before
    // the thread has started would be lost. It is repeated until it takes hold.
    QTRY_VERIFY_WITH_TIMEOUT(cancelled || (cancelled = e.Cancel()), ZelkTestHangMs);
    query.join();
    QCOMPARE(size, qint64(0));
}

void TestTvdHttpTransfer::cancelWithoutRequestDoesNothing()
{
    CHttpDownloader d;
    QVERIFY(!d.Cancel());
    // A cancel without a request must not stick. Otherwise the downloader would refuse its first
    // transfer, as a cancelled one does.
    QVERIFY(!d.IsCancelled());
}

void TestTvdHttpTransfer::cancelARateLimitedNginxTransfer()
{
    TvdTest::useShortTimeouts(600000);
    const QString file = m_env.writeFile("slow.tmp", QByteArray());
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(BigSize));
    }
    DOWNLOAD_SEGMENT_PARAM seg;
    seg.url = httpUrl(m_nginx.url("/slow/data.bin"));
    seg.filePath = file.toStdWString();
    seg.fileSize = BigSize;
    // Starts past 0, so data written at the start of the file and not at the segment's offset
    // would show up in the final comparison.
    seg.rangeStart = 1000;
    seg.rangeEnd = BigSize - 1;
    RecordingSink sink;
    seg.progress = &sink;
    CHttpDownloader d;
    qint64 written = -1;
    bool completed = true;
    std::thread worker([&]() { written = d.DownloadRange(seg, &completed); });
    // One post is enough here. At 64k per second the resource needs about 48 seconds, so the
    // transfer is still running when the cancel comes.
    QTRY_VERIFY_WITH_TIMEOUT(!sink.posts().isEmpty(), ZelkTestHangMs);
    QVERIFY(d.Cancel());
    worker.join();
    QVERIFY(!completed);
    // The upper bound is the segment's full length, 3144851 bytes. Reaching it would mean that the
    // cancel came to nothing.
    QVERIFY(written > 0 && written < BigSize - 1000);
    // What was written is the resource's own bytes at the segment's offset.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.seek(1000));
    QCOMPARE(f.read(written), m_big.mid(1000, int(written)));
}

void TestTvdHttpTransfer::validatorGuardsRanges()
{
    std::string validator = "stale";
    QCOMPARE(QueryFileSize(m_faults.url("/etag-strong").toStdWString(), &validator), qint64(1));
    // The quotes belong to the ETag and are kept, because the value is sent back unchanged in
    // If-Range.
    QCOMPARE(validator, std::string("\"abc\""));
    QueryFileSize(m_faults.url("/etag-weak").toStdWString(), &validator);
    // A weak ETag does not promise identical bytes, so it cannot guard a range, and the
    // Last-Modified text is used instead.
    QCOMPARE(validator, std::string("Sun, 06 Nov 1994 08:49:37 GMT"));
    QueryFileSize(m_faults.url("/lower").toStdWString(), &validator);
    // The reply has neither header, so the value left by the call before must be cleared. A stale
    // one would tie this resource to another's validator.
    QCOMPARE(validator, std::string());
    QCOMPARE(QueryFileSize(m_nginx.url("/data.bin").toStdWString(), &validator), BigSize);
    QVERIFY(!validator.empty());

    // The resource as first seen: the range comes. Changed since: nginx
    // answers 200 with the whole resource, which is refused.
    const QString file = m_env.writeFile("guarded.tmp", QByteArray(3000, 'Z'));
    DOWNLOAD_SEGMENT_PARAM seg;
    seg.url = httpUrl(m_nginx.url("/data.bin"));
    seg.filePath = file.toStdWString();
    seg.fileSize = BigSize;
    seg.rangeStart = 1000;
    seg.rangeEnd = 1999;
    seg.ifRange = validator;
    bool completed = false;
    CHttpDownloader same;
    QCOMPARE(same.DownloadRange(seg, &completed), qint64(1000));
    QVERIFY(completed);
    // Well-formed as an ETag, with its quotes, but not the one nginx has for the file.
    seg.ifRange = "\"changed\"";
    CHttpDownloader changed;
    QCOMPARE(changed.DownloadRange(seg, &completed), qint64(0));
    // The flag is still true from the first download, so this also shows that a refused reply sets
    // it back to false.
    QVERIFY(!completed);
}

// The class uses Q_OBJECT and is defined in a .cpp file, so the generated moc file has to be
// included after it.
ZELK_TEST_MAIN(TestTvdHttpTransfer)
#include "tst_tvd_httptransfer.moc"
