/*
 * Feeds byte strings straight to the HTTP parsers, without any network: the response header and
 * its Content-Range, the reader that finds the end of the header, the chunked decoder, dates, URLs
 * and redirects. Most tests pair a table of inputs with a short body that compares the results.
 * The two incremental readers also get the same bytes cut at different places and must reach the
 * same result for all cuts. The last test replays stored fuzzer inputs from the source tree.
 */
#include "Download/ChunkedDecoder.h"
#include "Download/HttpDate.h"
#include "Download/HttpResponseHeader.h"
#include "Download/HttpUrl.h"
#include "Download/ResponseHeadReader.h"
#include "HttpResponseFuzz.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

using namespace tvd;

using Framing = HttpResponseHeader::Framing;
// Qt Test passes table columns through its meta-type system, so an enum needs this before it can
// be used in addColumn and QFETCH.
Q_DECLARE_METATYPE(Framing)

class TestTvdHttpParser : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void headerQuestions();
    void contentRange_data();
    void contentRange();
    void headReaderEverySplit();
    void headReaderBound();
    void chunked_data();
    void chunked();
    void chunkedEverySplit();
    void chunkedLeavesTrailingBytes();
    void dates_data();
    void dates();
    void urls_data();
    void urls();
    void redirects_data();
    void redirects();
    void replaysFuzzInputs_data();
    void replaysFuzzInputs();
};

void TestTvdHttpParser::header_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("status");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<qint64>("length");

    // The shortest header that is accepted: 12 bytes of status line without a reason phrase, plus
    // two line ends. With no length given the body runs until the connection closes, and
    // contentLength() is -1.
    QTest::newRow("minimal 16 bytes") << QByteArray("HTTP/1.1 200\r\n\r\n") << true << 200 << Framing::UntilClose << qint64(-1);
    QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n") << true << 200 << Framing::Length << qint64(10);
    QTest::newRow("lower-case name") << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n") << true << 200 << Framing::Length << qint64(10);
    // The blank after the colon is optional and the one after the value is dropped, so "7 " is
    // read as 7. HTTP/1.0 is accepted as well.
    QTest::newRow("no blank after colon") << QByteArray("HTTP/1.0 206 Partial\r\nCONTENT-LENGTH:7 \r\n\r\n") << true << 206 << Framing::Length << qint64(7);
    QTest::newRow("64-bit length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n") << true << 200 << Framing::Length << qint64(5000000000LL);
    // The coding name is matched without regard to case, and the length stays -1 because the
    // chunks carry it.
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n") << true << 200 << Framing::Chunked << qint64(-1);
    // The status alone decides here: without a length this would otherwise be read until close.
    QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << true << 204 << Framing::NoBody << qint64(-1);
    QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n") << true << 404 << Framing::Length << qint64(0);

    // From here on the headers must be refused. Status has to be 0, while the framing and length
    // columns are only fillers that header() does not compare. Even two equal lengths are refused.
    QTest::newRow("duplicated length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 10\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("conflicting length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\ncontent-length: 12\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("length list") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10, 10\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    // Twenty digits exceed the largest signed 64-bit value, 9223372036854775807, and must not wrap
    // round to a smaller length.
    QTest::newRow("huge length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("length with sign") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("empty length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    // The two fields would give the body two different ends, so the header is refused and neither
    // one wins.
    QTest::newRow("chunked and length") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    // Only chunked on its own is accepted; any further coding would leave the body encoded after
    // the chunks are removed.
    QTest::newRow("gzip coding") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("two codings") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    // Blanks are trimmed around the value but not between the name and the colon.
    QTest::newRow("blank before colon") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    // A line that begins with a blank would continue the previous value; such folding is refused,
    // not joined.
    QTest::newRow("folded line") << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1\r\n 2\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("line without colon") << QByteArray("HTTP/1.1 200 OK\r\nGarbage\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("bare LF inside") << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1\nX-B: 2\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    // The size is given because the constructor would otherwise stop at the NUL. 17 bytes of
    // status line, 8 of field and 4 of line ends make 29.
    QTest::newRow("NUL in value") << QByteArray("HTTP/1.1 200 OK\r\nX-A: a\0b\r\n\r\n", 29) << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("no blank in status line") << QByteArray("HTTP/1.1200 OK\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("two-digit status") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("status with letters") << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("not http") << QByteArray("ICY 200 OK\r\nA: b\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("http/2") << QByteArray("HTTP/2 200 OK\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
    QTest::newRow("empty") << QByteArray("\r\n\r\n") << false << 0 << Framing::NoBody << qint64(-1);
}

void TestTvdHttpParser::header()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, status);
    QFETCH(Framing, framing);
    QFETCH(qint64, length);
    HttpResponseHeader h;
    QCOMPARE(h.parse(text.constData(), size_t(text.size())), valid);
    // isValid() has to repeat the result of the last parse, and a refused header must leave no
    // status behind.
    QCOMPARE(h.isValid(), valid);
    QCOMPARE(h.status(), status);
    if (valid) {
        QCOMPARE(h.framing(false), framing);
        // With true as argument the header no longer matters: even one with Content-Length: 10 has
        // no body.
        QCOMPARE(h.framing(true), Framing::NoBody);
        QCOMPARE(h.contentLength(), length);
    }
}

void TestTvdHttpParser::headerQuestions()
{
    const QByteArray text("HTTP/1.1 302 Found\r\nlocation:  /next?a=1 \r\nCONTENT-TYPE: text/html; Charset=\"UTF-8\"\r\n"
                          "x-empty:\r\n\r\n");
    HttpResponseHeader h;
    QVERIFY(h.parse(text.constData(), size_t(text.size())));
    // The name is found whatever its case, and the two blanks before the value and the one after
    // it are gone.
    QCOMPARE(h.value("Location"), std::string("/next?a=1"));
    // A field with an empty value still counts as present, which value() alone might not show.
    QVERIFY(h.has("X-Empty"));
    QVERIFY(!h.has("Content-Range"));
    // Both the upper-case letter in "Charset" and the quotes around the value have to be coped
    // with.
    QVERIFY(h.isUtf8());

    const QByteArray gbk("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\n\r\n");
    // The same object parses a second header, so nothing of the first one, such as its UTF-8
    // charset, may linger.
    QVERIFY(h.parse(gbk.constData(), size_t(gbk.size())));
    QVERIFY(!h.isUtf8());
}

void TestTvdHttpParser::contentRange_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("total");
    QTest::newRow("plain") << QByteArray("bytes 100-199/2000") << true << qint64(100) << qint64(199) << qint64(2000);
    // An unknown total is reported as -1, not as a failure.
    QTest::newRow("unknown total") << QByteArray("bytes 0-1/*") << true << qint64(0) << qint64(1) << qint64(-1);
    // The first offset is 2^32, which a 32-bit number would turn into 0.
    QTest::newRow("64-bit") << QByteArray("bytes 4294967296-4294967297/8589934592") << true << qint64(4294967296LL)
                            << qint64(4294967297LL) << qint64(8589934592LL);
    // This form names a total but no range, so there is no first and last byte to return.
    QTest::newRow("unsatisfied") << QByteArray("bytes */2000") << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("last before first") << QByteArray("bytes 10-5/20") << false << qint64(0) << qint64(0) << qint64(0);
    // Positions start at 0, so the last byte of 20 is number 19 and a range ending at 20 is one
    // too far.
    QTest::newRow("last beyond total") << QByteArray("bytes 0-20/20") << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("other unit") << QByteArray("items 0-1/2") << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("garbage") << QByteArray("bytes a-b/c") << false << qint64(0) << qint64(0) << qint64(0);
}

void TestTvdHttpParser::contentRange()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, ok);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(qint64, total);
    // The surrounding header is well formed and has to parse for all rows; only contentRange() may
    // object to the value.
    const QByteArray text = "HTTP/1.1 206 Partial Content\r\nContent-Range: " + value + "\r\n\r\n";
    HttpResponseHeader h;
    QVERIFY(h.parse(text.constData(), size_t(text.size())));
    HttpResponseHeader::ContentRange r;
    QCOMPARE(h.contentRange(&r), ok);
    // After a refusal the contents of r are not compared, so the zeros in those rows promise
    // nothing.
    if (ok) {
        QCOMPARE(r.first, first);
        QCOMPARE(r.last, last);
        QCOMPARE(r.total, total);
    }
}

void TestTvdHttpParser::headReaderEverySplit()
{
    const QByteArray header("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
    const QByteArray reply = header + "body";
    // The header has 38 bytes and the reply 42, so splits 1 to 37 cut inside the header and 38 to
    // 41 cut at its end or in the body.
    for (int split = 1; split < reply.size(); ++split) {
        ResponseHeadReader r;
        ResponseHeadReader::State s = r.feed(reply.constData(), size_t(split));
        if (split < header.size())
            QCOMPARE(s, ResponseHeadReader::State::NeedMore);
        else
            QCOMPARE(s, ResponseHeadReader::State::Complete);
        // The piece that completes the header may carry body bytes; later
        // pieces are not the header reader's business.
        const QByteArray fed = split < header.size() ? reply : reply.left(split);
        // Fed only if the first piece left the header open. With split 40 the reader is already
        // complete and holds the header plus "bo".
        if (split < header.size())
            s = r.feed(reply.constData() + split, size_t(reply.size() - split));
        QCOMPARE(s, ResponseHeadReader::State::Complete);
        QCOMPARE(int(r.headerLength()), header.size());
        // bytes() keeps all that was fed, including body bytes that came along; headerLength()
        // tells where the header ends within it.
        QCOMPARE(QByteArray::fromStdString(r.bytes()), fed);
    }
    // One byte at a time.
    ResponseHeadReader r;
    // Feeding goes on for the four body bytes after the header is complete, and the header length
    // must not move.
    for (char c : reply)
        r.feed(&c, 1);
    QCOMPARE(int(r.headerLength()), header.size());
}

void TestTvdHttpParser::headReaderBound()
{
    ResponseHeadReader r;
    const QByteArray line("X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n");
    QByteArray reply("HTTP/1.1 200 OK\r\n");
    // The text grows past the limit without ever holding a blank line, so the reader can only ask
    // for more or give up.
    while (reply.size() <= int(HttpResponseHeader::MaxHeaderBytes))
        reply += line;
    ResponseHeadReader::State s = ResponseHeadReader::State::NeedMore;
    // Pieces of 1000 bytes, the last one shorter, show that the limit applies to the sum of the
    // pieces and not to a single feed.
    for (int i = 0; i < reply.size() && s == ResponseHeadReader::State::NeedMore; i += 1000)
        s = r.feed(reply.constData() + i, size_t(qMin(1000, reply.size() - i)));
    QCOMPARE(s, ResponseHeadReader::State::TooLarge);
    // A header just inside the bound is fine.
    ResponseHeadReader ok;
    const QByteArray small = reply.left(int(HttpResponseHeader::MaxHeaderBytes) - 200);
    // The cut at 200 bytes below the limit may fall inside a line. Going back to the last line end
    // and adding one more gives whole lines and a blank line, still within the limit.
    const QByteArray fits = small.left(small.lastIndexOf("\r\n") + 2) + "\r\n";
    QCOMPARE(ok.feed(fits.constData(), size_t(fits.size())), ResponseHeadReader::State::Complete);
    HttpResponseHeader h;
    // A header that the reader lets through at this size must also be accepted by the parser.
    QVERIFY(h.parse(ok.bytes().data(), ok.headerLength()));
}

void TestTvdHttpParser::chunked_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result"); // 0 NeedMore, 1 Done, 2 Error
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("two chunks") << QByteArray("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n") << 1 << QByteArray("hello world");
    QTest::newRow("extension ignored") << QByteArray("5;name=v\r\nhello\r\n0\r\n\r\n") << 1 << QByteArray("hello");
    // The decoder is done right after the "0" line; the blank line that would end the message need
    // not be there.
    QTest::newRow("upper hex") << QByteArray("A\r\n0123456789\r\n0\r\n") << 1 << QByteArray("0123456789");
    QTest::newRow("leading zeros") << QByteArray("0005\r\nhello\r\n0\r\n") << 1 << QByteArray("hello");
    // The trailer field after the last chunk is left alone and must not turn up in the data.
    QTest::newRow("trailer not read") << QByteArray("1\r\nx\r\n0\r\nX-T: 1\r\n\r\n") << 1 << QByteArray("x");
    // Data is passed on as it arrives: "hel" reaches the sink although two bytes of the chunk are
    // still to come.
    QTest::newRow("cut in data") << QByteArray("5\r\nhel") << 0 << QByteArray("hel");
    QTest::newRow("no final chunk") << QByteArray("5\r\nhello\r\n") << 0 << QByteArray("hello");
    // The five bytes have already been delivered when the error is noticed, so receiving data does
    // not prove that the body is sound.
    QTest::newRow("missing CRLF after data") << QByteArray("5\r\nhelloX\r\n0\r\n") << 2 << QByteArray("hello");
    QTest::newRow("not hex") << QByteArray("zz\r\nhello\r\n") << 2 << QByteArray();
    QTest::newRow("empty size") << QByteArray("\r\nhello\r\n") << 2 << QByteArray();
    QTest::newRow("bare LF") << QByteArray("5\nhello\r\n") << 2 << QByteArray();
    // Sixteen hex digits, worth 2^60. The number would fit in 64 bits but is refused all the same.
    QTest::newRow("size too long") << QByteArray("1000000000000000\r\n") << 2 << QByteArray();
    // The size itself is valid; it is the long extension that must end in an error, so that a size
    // line cannot grow without limit.
    QTest::newRow("size line too long") << QByteArray("5;" + QByteArray(5000, 'a') + "\r\n") << 2 << QByteArray();
    QTest::newRow("negative") << QByteArray("-5\r\nhello\r\n") << 2 << QByteArray();
}

void TestTvdHttpParser::chunked()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QByteArray, data);
    ChunkedDecoder d;
    QByteArray got;
    const ChunkedDecoder::Result r = d.feed(body.constData(), size_t(body.size()), [&](const char *p, size_t n) {
        got.append(p, int(n));
        return true;
    });
    // Compares by number, so the order of the enum's values has to match the comment on the result
    // column.
    QCOMPARE(int(r), result);
    QCOMPARE(got, data);
}

void TestTvdHttpParser::chunkedEverySplit()
{
    const QByteArray body("5\r\nhello\r\n1a;x=y\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n");
    const QByteArray expected("helloabcdefghijklmnopqrstuvwxyz");
    // The two cuts a <= b give three pieces, some of them empty when a is 0, a equals b or b is
    // the full length. The 51 bytes make 1378 combinations. The second size, 1a, stands for the 26
    // letters.
    for (int a = 0; a <= body.size(); ++a) {
        for (int b = a; b <= body.size(); ++b) {
            ChunkedDecoder d;
            QByteArray got;
            const ChunkedDecoder::Sink sink = [&](const char *p, size_t n) {
                got.append(p, int(n));
                return true;
            };
            ChunkedDecoder::Result r = d.feed(body.constData(), size_t(a), sink);
            // A decoder that is done gets no more input. If the first cut lies behind the "0"
            // line, at 49 or later, the remaining bytes are never fed.
            if (r == ChunkedDecoder::Result::NeedMore)
                r = d.feed(body.constData() + a, size_t(b - a), sink);
            if (r == ChunkedDecoder::Result::NeedMore)
                r = d.feed(body.constData() + b, size_t(body.size() - b), sink);
            QVERIFY2(r == ChunkedDecoder::Result::Done, qPrintable(QString("split %1/%2").arg(a).arg(b)));
            QCOMPARE(got, expected);
        }
    }
}

void TestTvdHttpParser::chunkedLeavesTrailingBytes()
{
    const QByteArray body("3\r\nabc\r\n0\r\nNEXT");
    ChunkedDecoder d;
    size_t consumed = 0;
    // Without a sink the data is simply dropped. 11 bytes are consumed, up to the end of the "0"
    // line, and "NEXT" is left for the caller.
    QCOMPARE(d.feed(body.constData(), size_t(body.size()), nullptr, &consumed), ChunkedDecoder::Result::Done);
    QCOMPARE(int(consumed), body.indexOf("0\r\n") + 3);
    // A sink that refuses stops the decoder with an error.
    ChunkedDecoder e;
    QCOMPARE(e.feed(body.constData(), size_t(body.size()), [](const char *, size_t) { return false; }),
             ChunkedDecoder::Result::Error);
}

void TestTvdHttpParser::dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("fields"); // year month day hour minute second
    // The same moment in the three date formats of HTTP; all have to give the same fields.
    const QList<int> nov6 = {1994, 11, 6, 8, 49, 37};
    QTest::newRow("rfc1123") << "Sun, 06 Nov 1994 08:49:37 GMT" << true << nov6;
    QTest::newRow("rfc850") << "Sunday, 06-Nov-94 08:49:37 GMT" << true << nov6;
    QTest::newRow("asctime") << "Sun Nov  6 08:49:37 1994" << true << nov6;
    // Two-digit years are placed in a century: 94 becomes 1994, but 21 becomes 2021.
    QTest::newRow("rfc850 after 2000") << "Friday, 01-Jan-21 00:00:01 GMT" << true << QList<int>{2021, 1, 1, 0, 0, 1};
    QTest::newRow("month case") << "Sun, 06 NOV 1994 08:49:37 GMT" << true << nov6;
    // An unknown month name is not a failure but gives month 13, so a caller has to check the
    // month before relying on it.
    QTest::newRow("unknown month") << "Sun, 06 Xyz 1994 08:49:37 GMT" << true << QList<int>{1994, 13, 6, 8, 49, 37};
    QTest::newRow("too short") << "Su" << false << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("cut") << "Sun, 06 Nov 19" << false << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("letters in numbers") << "Sun, 0x Nov 1994 08:49:37 GMT" << false << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("no comma") << "whenever" << false << QList<int>{0, 0, 0, 0, 0, 0};
}

void TestTvdHttpParser::dates()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QList<int>, fields);
    SYSTEMTIME t;
    // A leftover value that shows whether parse() clears the structure: for a refused text the
    // year has to come back as 0.
    t.wYear = 77;
    QCOMPARE(HttpDate::parse(text.toStdWString(), &t), ok);
    QCOMPARE(QList<int>({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}), fields);
    // The weekday is not taken from the text: the Friday row gives 0 too, where SYSTEMTIME would
    // count Friday as 5.
    QCOMPARE(int(t.wDayOfWeek), 0);
    QCOMPARE(int(t.wMilliseconds), 0);
}

void TestTvdHttpParser::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("target");
    QTest::newRow("no port") << "http://example.com/a/b.zip" << true << "example.com" << 80 << "/a/b.zip";
    QTest::newRow("port") << "http://127.0.0.1:8080/a?x=1&y=2" << true << "127.0.0.1" << 8080 << "/a?x=1&y=2";
    QTest::newRow("upper scheme") << "HTTP://h/x" << true << "h" << 80 << "/x";
    QTest::newRow("bare slash") << "http://h/" << true << "h" << 80 << "/";
    // The target goes into the request line, which needs a path, so an empty one becomes "/". The
    // next row puts the same slash before a bare query.
    QTest::newRow("no path") << "http://h" << true << "h" << 80 << "/";
    QTest::newRow("query without path") << "http://h?q=1" << true << "h" << 80 << "/?q=1";
    // A fragment is meant for the client only and is not part of the target.
    QTest::newRow("fragment dropped") << "http://h/p#frag" << true << "h" << 80 << "/p";
    QTest::newRow("https refused") << "https://h/x" << false << "" << 0 << "";
    QTest::newRow("ftp refused") << "ftp://h/x" << false << "" << 0 << "";
    QTest::newRow("file path") << "/home/u/file.zip" << false << "" << 0 << "";
    QTest::newRow("user info") << "http://u:p@h/x" << false << "" << 0 << "";
    QTest::newRow("port zero") << "http://h:0/x" << false << "" << 0 << "";
    // One above 65535, the largest port; stored in 16 bits it would become 0.
    QTest::newRow("port too big") << "http://h:65536/x" << false << "" << 0 << "";
    QTest::newRow("port letters") << "http://h:8o/x" << false << "" << 0 << "";
    QTest::newRow("blank") << "http://h/a b" << false << "" << 0 << "";
    // A line break in the target would end the request line early and turn the rest into a header
    // line of its own.
    QTest::newRow("CRLF injection") << "http://h/a\r\nX-Evil: 1" << false << "" << 0 << "";
    QTest::newRow("empty host") << "http:///x" << false << "" << 0 << "";
}

void TestTvdHttpParser::urls()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, target);
    HttpUrl u;
    QCOMPARE(HttpUrl::parse(url.toStdString(), &u), ok);
    // For a refused URL only the result counts; the other columns are fillers.
    if (ok) {
        QCOMPARE(QString::fromStdString(u.host), host);
        QCOMPARE(int(u.port), port);
        QCOMPARE(QString::fromStdString(u.target), target);
    }
}

void TestTvdHttpParser::redirects_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("result");
    // The last segment, c, and the query give way to a relative location, which therefore starts
    // from /a/b/.
    const QString base = "http://h:81/a/b/c?q=1";
    QTest::newRow("absolute") << base << "http://other/x" << "http://other/x";
    // resolve() does not judge the scheme. HttpUrl::parse() is what refuses https, once the result
    // is used.
    QTest::newRow("other scheme kept") << base << "https://other/x" << "https://other/x";
    // Only the scheme comes from the base; host and port are those of the location.
    QTest::newRow("network path") << base << "//other:82/x" << "http://other:82/x";
    QTest::newRow("absolute path") << base << "/d/e?z=2" << "http://h:81/d/e?z=2";
    QTest::newRow("relative") << base << "d" << "http://h:81/a/b/d";
    QTest::newRow("dot dot") << base << "../d" << "http://h:81/a/d";
    // Only two levels lie above the file, so the surplus steps stop at the root and do not fail.
    QTest::newRow("too many dot dots") << base << "../../../../d" << "http://h:81/d";
    // A bare query is the exception: it keeps the last segment c and replaces only the old query.
    QTest::newRow("query only") << base << "?z=2" << "http://h:81/a/b/c?z=2";
    QTest::newRow("dot") << base << "./d/" << "http://h:81/a/b/d/";
    // An empty result means that there is nowhere to go, both for an empty location and for one
    // with control characters.
    QTest::newRow("empty") << base << "" << "";
    QTest::newRow("control characters") << base << "/x\r\nA: b" << "";
}

void TestTvdHttpParser::redirects()
{
    QFETCH(QString, base);
    QFETCH(QString, location);
    QFETCH(QString, result);
    QCOMPARE(QString::fromStdString(HttpUrl::resolve(base.toStdString(), location.toStdString())), result);
}

void TestTvdHttpParser::replaysFuzzInputs_data()
{
    // The fuzzer's seeds and every input it ever found.
    QTest::addColumn<QString>("path");
    // The inputs are read from the source tree, not from the build folder, so the tree has to be
    // present when the test runs.
    const QDir root(ZelkTestEnvironment::sourceDir() + QStringLiteral("/tests/fuzz/httpresponse"));
    for (const QString &sub : {QStringLiteral("corpus"), QStringLiteral("regressions")}) {
        const QDir dir(root.filePath(sub));
        // Sorted by name, so the rows run in the same order on different machines. A folder that
        // does not exist gives an empty list and thus no rows.
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            if (name.endsWith(QLatin1String(".md")))
                continue; // the folder's notes
            // The folder is part of the row name, which keeps files of the same name in the two
            // folders apart.
            QTest::newRow(qPrintable(sub + QLatin1Char('/') + name)) << dir.filePath(name);
        }
    }
}

void TestTvdHttpParser::replaysFuzzInputs()
{
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray input = f.readAll();
    // An empty file is a valid input too and is passed on with size 0.
    QVERIFY(HttpResponseFuzz::run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size())));
}

ZELK_TEST_MAIN(TestTvdHttpParser)
#include "tst_tvd_httpparser.moc"
