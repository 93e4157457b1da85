/*
 * Tests how frames are built, parsed, cut out of a byte stream, enciphered and decoded to a
 * listener. A frame is a 4-byte big-endian length L, a 2-byte header length H, H header bytes and
 * L - 2 - H payload bytes; the inner form has no L. Received bytes go into ZelkFrameReader through
 * append, next hands out frames until it needs more or fails, decipher restores enciphered ones in
 * place, and decode passes the message on. The helpers supply known frames, and many tests repeat
 * one stream with its cuts at different positions.
 */
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "ZelkFrameFuzz.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"
#include "FileTrans/ProtoClass/ZelkMessageCodec.h"
#include "ZelkRecordingListener.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QtTest>

namespace {

QByteArray bytesOf(const ZelkByteArray &b)
{
    // Copies with an explicit length, since frames contain zero bytes that would end a C string.
    return QByteArray(b.data(), b.length());
}

// L is 14 and H is 12, so the header fills the body, there is no payload, and the whole frame is 4
// + 14 = 18 bytes.
const QByteArray kBrokenFrame = QByteArray::fromHex("0000000e000c08ab9c011a060a0432020801");
// L is 5 and H is 3: nine bytes in all, again without a payload.
const QByteArray kBareFrame = QByteArray::fromHex("00000005000308914e");

QByteArray dataFrame(int fileBytes)
{
    auto m = QSharedPointer<Zelk::p2p_TransferFileData_Request>::create();
    m->set_fileflag(3);
    m->set_fileaddr(0);
    QByteArray file(fileBytes, '\0');
    // The pattern repeats every 251 bytes, a prime, so a piece lost, doubled or shifted by a power
    // of two does not line up with the expected bytes.
    for (int i = 0; i < fileBytes; ++i)
        file[i] = char(i % 251);
    const ZelkByteArrayPtr f = ZelkFrame::build(m, Zelk::TYPE_TRANSFERFILEDATA_REQUEST, file.constData(),
                                                file.size());
    // An empty array means that build refused the frame.
    return f ? bytesOf(*f) : QByteArray();
}

QByteArray lengthField(quint32 l)
{
    QByteArray b(4, '\0');
    // Takes an unsigned value so that the tests can write lengths whose top bit is set.
    qToBigEndian(l, b.data());
    return b;
}

QList<QByteArray> drain(ZelkFrameReader &reader)
{
    QList<QByteArray> frames;
    ZelkByteArray frame;
    // Stops on NeedMore and on Failed alike, so callers that care which it was ask the reader
    // afterwards. The frames are copied because the same buffer is filled again on each round.
    while (reader.next(&frame) == ZelkFrameReader::FrameReady)
        frames << bytesOf(frame);
    return frames;
}

} // namespace

// The class has no fields; each slot builds its own readers, frames and listeners, so the slots
// can run alone or in another order.
class TestZelkFrame : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseInner_data();
    void parseInner();
    void innerFrameCarriesOnlyPeerMessages();
    void buildRefusesWhatReadersWouldRefuse();
    void readerSplitsAtEveryBytePosition();
    void readerTakesSeveralFramesInOneRead();
    void readerRefusesBadLengths_data();
    void readerRefusesBadLengths();
    void readerWaitsForTruncatedFrames();
    void streamingReaderHandsOutPayloadPieces();
    void streamingReaderRefusesBrokenHeaders_data();
    void streamingReaderRefusesBrokenHeaders();
    void encipheredFrames();
    void decipherRefusesBadFrames_data();
    void decipherRefusesBadFrames();
    void serverLinkStream();
    void fuzzFixtures_data();
    void fuzzFixtures();
};

void TestZelkFrame::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("headerLength");
    QTest::addColumn<int>("payloadLength");
    QTest::addColumn<int>("frameLength");
    QTest::newRow("worked example") << kBrokenFrame << true << 12 << 0 << 18;
    QTest::newRow("bare envelope") << kBareFrame << true << 3 << 0 << 9;
    // L = 2 + 3 + 4 = 9, and the frame is 4 + 9 = 13 bytes long.
    QTest::newRow("with payload") << QByteArray::fromHex("00000009000308914e") + "abcd" << true << 3 << 4 << 13;
    QTest::newRow("empty header") << QByteArray::fromHex("000000020000") << true << 0 << 0 << 6;
    // Bytes after 4 + L are no error; frameLength stays 9 and tells the caller where the frame
    // ends. Compare decipher, which insists on an exact fit.
    QTest::newRow("trailing bytes ignored") << kBareFrame + "zz" << true << 3 << 0 << 9;
    QTest::newRow("datagram shorter than 4 + L") << kBrokenFrame.left(17) << false << 0 << 0 << 0;
    // H is 3, so the body needs at least 5 bytes, but L grants only 4. Believing H would take a
    // byte that belongs to no part of this frame.
    QTest::newRow("L smaller than 2 + H") << QByteArray::fromHex("00000004000308914e") << false << 0 << 0 << 0;
    // A body must at least hold the two bytes of H.
    QTest::newRow("L of 1") << QByteArray::fromHex("0000000100") << false << 0 << 0 << 0;
    // L agrees with H here (2 + 32768) and every byte is present, so only the limit on H can
    // refuse it. The next row, one byte smaller, passes.
    QTest::newRow("H of 32768") << lengthField(32770) + QByteArray::fromHex("8000") + QByteArray(32768, 'h')
                                << false << 0 << 0 << 0;
    QTest::newRow("H of 32767") << lengthField(32769) + QByteArray::fromHex("7fff") + QByteArray(32767, 'h')
                                << true << 32767 << 0 << 32773;
    // As a signed number this L is -1, which would slip under an upper bound checked with signed
    // integers.
    QTest::newRow("L negative as int32") << QByteArray::fromHex("ffffffff0003") + QByteArray(16, 'x')
                                         << false << 0 << 0 << 0;
    QTest::newRow("L over the bound") << lengthField(ZelkFrame::MaxBodyLength + 1) + QByteArray::fromHex("0000")
                                      << false << 0 << 0 << 0;
    QTest::newRow("only the length") << QByteArray::fromHex("00000002") << false << 0 << 0 << 0;
    QTest::newRow("nothing") << QByteArray() << false << 0 << 0 << 0;
}

void TestZelkFrame::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, headerLength);
    QFETCH(int, payloadLength);
    QFETCH(int, frameLength);
    ZelkFrame::Parts p;
    // Empty input is passed as a null pointer with size 0, which parse has to refuse without
    // reading.
    QCOMPARE(ZelkFrame::parse(bytes.isEmpty() ? nullptr : bytes.constData(), bytes.size(), &p), ok);
    if (!ok)
        return;
    // The header starts after 4 bytes of L and 2 of H, and the payload follows it directly: with H
    // = 3 the payload begins at offset 9.
    QCOMPARE(p.header, bytes.constData() + 6);
    QCOMPARE(p.headerLength, headerLength);
    QCOMPARE(p.payload, bytes.constData() + 6 + headerLength);
    QCOMPARE(p.payloadLength, payloadLength);
    QCOMPARE(p.frameLength, frameLength);
}

void TestZelkFrame::parseInner_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("headerLength");
    QTest::addColumn<int>("payloadLength");
    QTest::newRow("header only") << QByteArray::fromHex("000308914e") << true << 3 << 0;
    // With no L in front, the payload is whatever follows the header: 9 bytes given, less 2 for h
    // and 3 for the header, leaves 4.
    QTest::newRow("with payload") << QByteArray::fromHex("000308914e") + "file" << true << 3 << 4;
    QTest::newRow("empty header") << QByteArray::fromHex("0000") << true << 0 << 0;
    // h claims 4 header bytes but only 3 follow.
    QTest::newRow("h past the end") << QByteArray::fromHex("000408914e") << false << 0 << 0;
    // Enough bytes follow, so it is the limit of 32767 that refuses this one, as in the outer
    // frame.
    QTest::newRow("h of 32768") << QByteArray::fromHex("8000") + QByteArray(40000, 'x') << false << 0 << 0;
    QTest::newRow("one byte") << QByteArray::fromHex("00") << false << 0 << 0;
    QTest::newRow("nothing") << QByteArray() << false << 0 << 0;
}

void TestZelkFrame::parseInner()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, headerLength);
    QFETCH(int, payloadLength);
    ZelkFrame::Parts p;
    QCOMPARE(ZelkFrame::parseInner(bytes.isEmpty() ? nullptr : bytes.constData(), bytes.size(), &p), ok);
    if (!ok)
        return;
    QCOMPARE(p.headerLength, headerLength);
    QCOMPARE(p.payloadLength, payloadLength);
    QCOMPARE(p.payload - p.header, qptrdiff(headerLength));
}

void TestZelkFrame::innerFrameCarriesOnlyPeerMessages()
{
    // An exchange inside an exchange would nest without end; it is dropped.
    auto nested = QSharedPointer<Zelk::DataExchange_Response>::create();
    const ZelkByteArrayPtr inner = ZelkFrame::buildInner(nested, Zelk::TYPE_EXCHANGE_RESPONSE);
    QVERIFY(inner);
    ZelkRecordingListener listener;
    // Dropping is not a failure: decodeInner returns true and the listener hears nothing.
    QVERIFY(ZelkFrame::decodeInner(&listener, 1, inner->data(), inner->length()));
    QVERIFY(listener.deliveries.isEmpty());

    auto broken = QSharedPointer<Zelk::p2p_TransferFileBroken_Request>::create();
    broken->set_fileflag(1);
    const ZelkByteArrayPtr peer = ZelkFrame::buildInner(broken, Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST);
    // These are the bytes of kBrokenFrame without the four of the length field.
    QCOMPARE(bytesOf(*peer), QByteArray::fromHex("000c08ab9c011a060a0432020801"));
    QVERIFY(ZelkFrame::decodeInner(&listener, 1, peer->data(), peer->length()));
    // The listener is the one used above, so a count of 1 also confirms that the nested exchange
    // left no delivery behind.
    QCOMPARE(listener.deliveries.size(), 1);
    QCOMPARE(listener.deliveries[0].operation, QStringLiteral("onTransferFileBrokenRequest"));
}

void TestZelkFrame::buildRefusesWhatReadersWouldRefuse()
{
    ZelkByteArray header;
    header.resize(32768);
    QVERIFY(!ZelkFrame::build(header));
    header.resize(32767);
    QVERIFY(ZelkFrame::build(header));
    header.resize(3);
    // A null payload is fine only with length 0, as in the calls above; a null pointer with a
    // length and a negative length are both refused.
    QVERIFY(!ZelkFrame::build(header, nullptr, 5));
    QVERIFY(!ZelkFrame::build(header, "x", -1));
    // The 2 bytes of H and the 3 header bytes count towards the body, so this payload fills it
    // exactly to MaxPlainBodyLength and one byte more is refused.
    const QByteArray big(ZelkFrame::MaxPlainBodyLength - 2 - 3, 'b');
    const ZelkByteArrayPtr largest = ZelkFrame::build(header, big.constData(), big.size());
    QVERIFY(largest);
    QVERIFY(!ZelkFrame::build(header, big.constData(), big.size() + 1));
    // Even enciphered, the largest frame passes the readers' bound.
    QVERIFY(ZelkFrame::encipher(*largest));
    QVERIFY(largest->length() - 4 <= ZelkFrame::MaxBodyLength);
    ZelkFrameReader reader;
    reader.append(largest->data(), largest->length());
    ZelkByteArray got;
    QCOMPARE(reader.next(&got), ZelkFrameReader::FrameReady);
    QVERIFY(ZelkFrame::decipher(got));

    // A message whose header would not fit the 16-bit field.
    auto push = QSharedPointer<Zelk::MsgPush_Response>::create();
    // The text alone is longer than 32767 bytes, whatever the rest of the message adds.
    push->set_contentmsg(std::string(40000, 'n'));
    QVERIFY(!ZelkFrame::build(push, Zelk::TYPE_MSGPUSH_RESPONSE));
    QVERIFY(!ZelkFrame::buildInner(push, Zelk::TYPE_MSGPUSH_RESPONSE));
}

void TestZelkFrame::readerSplitsAtEveryBytePosition()
{
    // The mix covers frames with and without a payload, so cuts fall into length fields, headers
    // and file bytes.
    const QList<QByteArray> frames = {kBareFrame, dataFrame(300), kBrokenFrame, dataFrame(0)};
    QByteArray stream;
    for (const QByteArray &f : frames)
        stream += f;
    for (int cut = 0; cut <= stream.size(); ++cut) {
        // The second cut starts at the first, which makes the middle append empty, and then moves
        // on in steps of 37: for cut 10 it is 10, 47, 84 and so on.
        for (int second = cut; second <= stream.size(); second += 37) {
            ZelkFrameReader reader;
            reader.append(stream.constData(), cut);
            QList<QByteArray> got = drain(reader);
            reader.append(stream.constData() + cut, second - cut);
            got += drain(reader);
            reader.append(stream.constData() + second, stream.size() - second);
            got += drain(reader);
            QVERIFY2(got == frames, qPrintable(QStringLiteral("cut at %1 and %2").arg(cut).arg(second)));
            QVERIFY(!reader.failed());
            // Nothing may stay behind, since the stream ends exactly at the end of a frame.
            QCOMPARE(reader.bufferedBytes(), 0);
        }
    }
    ZelkFrameReader byteByByte;
    QList<QByteArray> got;
    // The hardest split: each append brings one byte, so even the length field has to be collected
    // over four calls.
    for (char c : stream) {
        byteByByte.append(&c, 1);
        got += drain(byteByByte);
    }
    QCOMPARE(got, frames);
}

void TestZelkFrame::readerTakesSeveralFramesInOneRead()
{
    // Every frame of one read reaches the listener, in order, and each
    // payload pointer points into its own frame.
    const QByteArray stream = kBrokenFrame + dataFrame(10) + kBareFrame + dataFrame(5);
    ZelkFrameReader reader;
    reader.append(stream);
    ZelkRecordingListener listener;
    ZelkByteArray frame;
    QStringList operations;
    while (reader.next(&frame) == ZelkFrameReader::FrameReady) {
        QVERIFY(ZelkFrame::decode(&listener, 9, frame.data(), frame.length()));
        const auto &d = listener.deliveries.last();
        operations << d.operation;
        // The payload is the last part of a frame, so its end must be the frame's end. This is
        // checked inside the loop because the next call to next fills the same buffer again.
        if (d.length > 0)
            QVERIFY(d.data > frame.data() && d.data + d.length == frame.data() + frame.length());
    }
    QCOMPARE(operations, QStringList({"onTransferFileBrokenRequest", "onTransferFileDataRequest",
                                      "onLoginRequest", "onTransferFileDataRequest"}));
    QCOMPARE(listener.deliveries[1].length, 10);
    // The file bytes count up from 0, so five of them are 00 to 04.
    QCOMPARE(listener.deliveries[3].payload, QByteArray::fromHex("0001020304"));
    QCOMPARE(reader.next(&frame), ZelkFrameReader::NeedMore);
}

void TestZelkFrame::readerRefusesBadLengths_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<QByteArray>("length");
    QTest::addColumn<int>("error");
    QTest::newRow("one over the bound") << int(ZelkFrame::MaxBodyLength)
                                        << lengthField(ZelkFrame::MaxBodyLength + 1) << int(ZelkFrameReader::FrameTooLong);
    QTest::newRow("negative as int32") << int(ZelkFrame::MaxBodyLength) << lengthField(0xffffffffu)
                                       << int(ZelkFrameReader::FrameTooLong);
    // The smallest length that turns negative when it is read as an int32.
    QTest::newRow("2 GiB") << int(ZelkFrame::MaxBodyLength) << lengthField(0x80000000u)
                           << int(ZelkFrameReader::FrameTooLong);
    // The bound belongs to the reader and covers L only, without the four bytes of the length
    // field.
    QTest::newRow("over a small bound") << 100 << lengthField(101) << int(ZelkFrameReader::FrameTooLong);
    // L must be at least 2 to hold H, so 0 and 1 are the two values that are too short.
    QTest::newRow("zero") << int(ZelkFrame::MaxBodyLength) << lengthField(0) << int(ZelkFrameReader::FrameTooShort);
    QTest::newRow("one") << int(ZelkFrame::MaxBodyLength) << lengthField(1) << int(ZelkFrameReader::FrameTooShort);
}

void TestZelkFrame::readerRefusesBadLengths()
{
    QFETCH(int, bound);
    QFETCH(QByteArray, length);
    QFETCH(int, error);
    ZelkFrameReader reader(bound);
    // Good frames before the bad length still come out; nothing after it.
    reader.append(kBareFrame + kBrokenFrame.left(5));
    reader.append(kBrokenFrame.mid(5) + length + QByteArray(64, 'x') + kBareFrame);
    QCOMPARE(drain(reader), QList<QByteArray>({kBareFrame, kBrokenFrame}));
    ZelkByteArray frame;
    // The failure lasts: drain has already met it once, and asking again gives the same answer.
    // After a bad length there is no way to tell where the next frame starts.
    QCOMPARE(reader.next(&frame), ZelkFrameReader::Failed);
    QVERIFY(reader.failed());
    QCOMPARE(int(reader.error()), error);
    QCOMPARE(reader.bufferedBytes(), 0);
    // Bytes added after the failure are dropped, even a good frame. After reset below exactly one
    // frame comes out, so this one was not kept.
    reader.append(kBareFrame);
    QCOMPARE(reader.next(&frame), ZelkFrameReader::Failed);

    reader.reset();
    QVERIFY(!reader.failed());
    reader.append(kBareFrame);
    QCOMPARE(drain(reader), QList<QByteArray>({kBareFrame}));

    // Exactly at the bound is a frame.
    ZelkFrameReader atBound(100);
    // 2 bytes of H, no header and 98 payload bytes make L exactly 100.
    atBound.append(lengthField(100) + QByteArray::fromHex("0000") + QByteArray(98, 'p'));
    QCOMPARE(drain(atBound).size(), 1);
}

void TestZelkFrame::streamingReaderHandsOutPayloadPieces()
{
    // With a payload filter the data frames' payload comes out in pieces as
    // it arrives, the frame itself as header only; other frames are whole.
    const QList<QByteArray> frames = {kBareFrame, dataFrame(300), kBrokenFrame, dataFrame(0), dataFrame(7)};
    QByteArray stream;
    QList<QByteArray> expectedFrames;
    QByteArray expectedPayload;
    for (const QByteArray &f : frames) {
        stream += f;
        // Reads H from bytes 4 and 5, high byte first; 00 0c gives 12.
        const int h = int(quint8(f.at(4))) << 8 | quint8(f.at(5));
        if (f != kBareFrame && f != kBrokenFrame) {
            // The header-only frame gets its own length, 2 + H, instead of the original L, so it
            // is a complete frame that parse and decode accept.
            expectedFrames << lengthField(quint32(2 + h)) + f.mid(4, 2 + h);
            expectedPayload += f.mid(6 + h);
        } else {
            expectedFrames << f;
        }
    }
    auto isData = [](const char *header, int length) {
        Zelk::CP_Message m;
        // The filter sees the header bytes only. A partial parse is enough, as just the message
        // type is needed and absent required fields do not matter.
        return m.ParsePartialFromArray(header, length) && m.msgtype() == Zelk::TYPE_TRANSFERFILEDATA_REQUEST;
    };
    for (int cut = 0; cut <= stream.size(); ++cut) {
        for (int second = cut; second <= stream.size(); second += 41) {
            ZelkFrameReader reader;
            reader.setPayloadFilter(isData);
            QList<QByteArray> got;
            QByteArray payload;
            // Four bounds give three chunks; a chunk is empty where two bounds are equal.
            const int bounds[] = {0, cut, second, int(stream.size())};
            for (int part = 0; part < 3; ++part) {
                // Pieces point into this chunk and are not copied, so it has to stay alive, and
                // next has to be called until NeedMore, before the next chunk is appended.
                const QByteArray chunk = stream.mid(bounds[part], bounds[part + 1] - bounds[part]);
                reader.append(chunk);
                ZelkByteArray frame;
                ZelkFrameReader::Piece piece;
                ZelkFrameReader::Status s;
                while ((s = reader.next(&frame, &piece)) != ZelkFrameReader::NeedMore) {
                    // Also ends the loop: a failed reader never returns to NeedMore.
                    QVERIFY(s != ZelkFrameReader::Failed);
                    if (s == ZelkFrameReader::FrameReady) {
                        got << bytesOf(frame);
                    } else {
                        // A piece lies inside the bytes just appended.
                        QVERIFY(piece.data >= chunk.constData()
                                && piece.data + piece.length <= chunk.constData() + chunk.size());
                        payload.append(piece.data, piece.length);
                    }
                }
            }
            QVERIFY2(got == expectedFrames, qPrintable(QStringLiteral("cut at %1 and %2").arg(cut).arg(second)));
            QCOMPARE(payload, expectedPayload);
        }
    }
    // The header-only frame still decodes as the data request.
    ZelkRecordingListener listener;
    QVERIFY(ZelkFrame::decode(&listener, 1, expectedFrames.at(1).constData(), expectedFrames.at(1).size()));
    QCOMPARE(listener.deliveries.last().operation, QString("onTransferFileDataRequest"));
}

void TestZelkFrame::streamingReaderRefusesBrokenHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    auto raw = [](quint32 l, quint16 h) {
        QByteArray b = lengthField(l);
        // H is written high byte first, like L.
        b.append(char(h >> 8)).append(char(h));
        return b;
    };
    // L leaves room for 2 + 32768 bytes, so only H is wrong. Just 64 bytes follow, so the reader
    // must fail on the numbers at once and not wait for the rest.
    QTest::newRow("header of 32768") << raw(40000, 32768) + QByteArray(64, 'z');
    QTest::newRow("header of 65535") << raw(70000, 65535) + QByteArray(64, 'z');
    // A header of 10 needs a body of at least 12 bytes, but L is 5.
    QTest::newRow("length under 2 + header") << raw(5, 10) + QByteArray(64, 'z');
    QTest::newRow("length of 2 GiB") << lengthField(0x80000000u) + QByteArray(64, 'z');
}

void TestZelkFrame::streamingReaderRefusesBrokenHeaders()
{
    QFETCH(QByteArray, bytes);
    ZelkFrameReader reader;
    int asked = 0;
    // Says yes to every header and counts the questions, which shows whether a header with broken
    // lengths ever reaches the filter.
    reader.setPayloadFilter([&asked](const char *, int) {
        ++asked;
        return true;
    });
    reader.append(kBareFrame + bytes);
    ZelkByteArray frame;
    ZelkFrameReader::Piece piece;
    QCOMPARE(reader.next(&frame, &piece), ZelkFrameReader::FrameReady);
    // The filter took this frame too, but it has no payload, so its header-only form has the same
    // L and the same bytes, and no piece follows.
    QCOMPARE(bytesOf(frame), kBareFrame);
    QCOMPARE(reader.next(&frame, &piece), ZelkFrameReader::Failed);
    QCOMPARE(asked, 1); // the good frame only
    QCOMPARE(reader.bufferedBytes(), 0);
}

void TestZelkFrame::readerWaitsForTruncatedFrames()
{
    const QByteArray frame = dataFrame(1000);
    // The stops are inside L, right after L, between the bytes of H, right after H, further on,
    // and one byte before the end.
    for (int have : {1, 3, 4, 5, 6, 20, frame.size() - 1}) {
        ZelkFrameReader reader;
        reader.append(frame.left(have));
        ZelkByteArray out;
        QCOMPARE(reader.next(&out), ZelkFrameReader::NeedMore);
        // The reader keeps what it was given, so the rest can simply be appended and the frame
        // comes out whole.
        QCOMPARE(reader.bufferedBytes(), have);
        QVERIFY(!reader.failed());
        // Parsing what arrived so far never reads past it.
        QVERIFY(!ZelkFrame::parse(frame.constData(), have, nullptr));
        reader.append(frame.mid(have));
        QCOMPARE(drain(reader), QList<QByteArray>({frame}));
    }
}

void TestZelkFrame::encipheredFrames()
{
    ZelkByteArray frame;
    frame.append(kBrokenFrame.constData(), kBrokenFrame.size());
    QVERIFY(ZelkFrame::encipher(frame));
    // Default key and vector; the message server produces the same bytes.
    QCOMPARE(bytesOf(frame), QByteArray::fromHex("00000010815afc95d1a2130598eaf3cd6e4d9438"));
    QVERIFY(ZelkFrame::decipher(frame));
    QCOMPARE(bytesOf(frame), kBrokenFrame);

    const QByteArray data = dataFrame(70000);
    ZelkByteArray big;
    big.append(data.constData(), data.size());
    QVERIFY(ZelkFrame::encipher(big));
    // Padding is added even to a body that already fills its blocks, so it grows by 1 to 16 bytes:
    // 14 becomes 16, and 32 would become 48.
    QCOMPARE(big.length() - 4, (data.size() - 4) / 16 * 16 + 16);
    QCOMPARE(big.readUInt32(0), quint32(big.length() - 4));
    QVERIFY(ZelkFrame::decipher(big));
    QCOMPARE(bytesOf(big), data);

    ZelkByteArray mismatched;
    // L says 14 but only 13 bytes follow. encipher refuses this and must leave the bytes as they
    // were.
    mismatched.append(kBrokenFrame.constData(), kBrokenFrame.size() - 1);
    QVERIFY(!ZelkFrame::encipher(mismatched));
    QCOMPARE(bytesOf(mismatched), kBrokenFrame.left(kBrokenFrame.size() - 1));
}

void TestZelkFrame::decipherRefusesBadFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    ZelkByteArray good;
    good.append(kBrokenFrame.constData(), kBrokenFrame.size());
    ZelkFrame::encipher(good);
    const QByteArray cipher = bytesOf(good);
    QByteArray badPadding = cipher;
    badPadding[4] = char(badPadding[4] ^ 0x01); // changes the single block's padding
    QTest::newRow("bad padding") << badPadding;
    // L and the byte count agree here, so it is the block size of 16 that fails.
    QTest::newRow("not whole blocks") << lengthField(15) + cipher.mid(4, 15);
    QTest::newRow("length field larger than the frame") << lengthField(32) + cipher.mid(4);
    // L fits the first block, but another 16 bytes follow. parse would ignore them; decipher takes
    // exactly one frame.
    QTest::newRow("length field smaller than the frame") << lengthField(16) + cipher.mid(4) + QByteArray(16, 'x');
    // Padding makes even the shortest enciphered body one block long, so an empty one cannot be
    // right.
    QTest::newRow("no cipher text") << lengthField(0);
    // Its L is 14, which is no multiple of 16.
    QTest::newRow("plain frame") << kBrokenFrame;
    QTest::newRow("shorter than the length field") << QByteArray::fromHex("0000");
}

void TestZelkFrame::decipherRefusesBadFrames()
{
    QFETCH(QByteArray, bytes);
    ZelkByteArray frame;
    frame.append(bytes.constData(), bytes.size());
    QVERIFY(!ZelkFrame::decipher(frame));
    // decipher works in place, so a refusal has to leave the caller's frame unchanged, not half
    // deciphered.
    QCOMPARE(bytesOf(frame), bytes);
}

void TestZelkFrame::serverLinkStream()
{
    // The first frame after connecting comes in clear, every later one
    // enciphered; the bytes are cut at every position.
    auto challenge = QSharedPointer<Zelk::VerifyClient_Request>::create();
    challenge->set_verificationcode("c0de");
    challenge->set_version("1");
    const ZelkByteArrayPtr first = ZelkFrame::build(challenge, Zelk::TYPE_VERIFYCLIENT_REQUEST);
    auto answer = QSharedPointer<Zelk::Login_Response>::create();
    answer->set_result(Zelk::Login_Response::SUCCESSWITHKIKE);
    ZelkByteArrayPtr second = ZelkFrame::build(answer, Zelk::TYPE_LOGIN_RESPONSE);
    // Enciphering happens in the frame itself, so it must come before the bytes are joined into
    // the stream.
    QVERIFY(first && second && ZelkFrame::encipher(*second));
    ZelkByteArray third;
    third.append(kBrokenFrame.constData(), kBrokenFrame.size());
    QVERIFY(ZelkFrame::encipher(third));
    const QByteArray stream = bytesOf(*first) + bytesOf(*second) + bytesOf(third);

    for (int cut = 0; cut <= stream.size(); ++cut) {
        ZelkFrameReader reader;
        ZelkRecordingListener listener;
        // Counts frames across both parts; starting again for the second part would treat a later
        // frame as the clear first one.
        int count = 0;
        for (const QByteArray &part : {stream.left(cut), stream.mid(cut)}) {
            reader.append(part);
            ZelkByteArray frame;
            while (reader.next(&frame) == ZelkFrameReader::FrameReady) {
                // The reader splits by L and does not know whether a body is enciphered, so the
                // caller keeps track. The count is 0 for the first frame only, which skips
                // decipher.
                if (count++ > 0)
                    QVERIFY(ZelkFrame::decipher(frame));
                QVERIFY(ZelkFrame::decode(&listener, 5, frame.data(), frame.length()));
            }
        }
        // Checked for each cut: three messages, in the order in which they were sent.
        QCOMPARE(listener.deliveries.size(), 3);
        QCOMPARE(listener.messageAs<Zelk::VerifyClient_Request>(0).verificationcode(), std::string("c0de"));
        QCOMPARE(listener.messageAs<Zelk::Login_Response>(1).result(), Zelk::Login_Response::SUCCESSWITHKIKE);
        QCOMPARE(listener.deliveries[2].operation, QStringLiteral("onTransferFileBrokenRequest"));
    }
}

void TestZelkFrame::fuzzFixtures_data()
{
    // The fuzzer's seeds and every input it ever found.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("seed");
    const QDir root(ZelkTestEnvironment::sourceDir() + QStringLiteral("/tests/fuzz/framereader"));
    for (const QString &sub : {QStringLiteral("corpus"), QStringLiteral("regressions")}) {
        const QDir dir(root.filePath(sub));
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            if (name.endsWith(QLatin1String(".md")))
                continue; // the folder's notes
            // The row is named after folder and file, so a failing input can be found from the
            // test output. Only files from corpus are marked as seeds.
            QTest::newRow(qPrintable(sub + QLatin1Char('/') + name)) << dir.filePath(name) << (sub == "corpus");
        }
    }
}

void TestZelkFrame::fuzzFixtures()
{
    QFETCH(QString, path);
    QFETCH(bool, seed);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray input = f.readAll();
    // Runs the same function as the fuzzer's entry point. For an input from regressions it is
    // enough that this call returns; no number of frames is expected.
    const int frames = ZelkFrameFuzz::run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    // A seed is a stream of real frames, so the fuzzer starts from the paths
    // that decode.
    if (seed)
        QVERIFY(frames > 0);
}

ZELK_TEST_MAIN(TestZelkFrame)
#include "tst_zelkframe.moc"
