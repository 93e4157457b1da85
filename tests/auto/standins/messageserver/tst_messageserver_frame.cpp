// The server's own framing, reader, cipher and verification scramble,
// checked against fixed bytes rather than against the client's code.
#include "Compositive.pb.h"
#include "MessageServerCipher.h"
#include "MessageServerFrame.h"
#include "MessageServerFrameReader.h"
#include "MessageServerFrameFuzz.h"
#include "MessageServerOptions.h"
#include "MessageServerRoster.h"
#include "MessageServerVerification.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "ZelkFuzzReplay.h"
#include "ZelkTestEnvironment.h"

#include <QtTest>

namespace {

// The key and vector the client uses while the store holds none.
MessageServerCipher defaultCipher()
{
    // The constants hold hex text, so both are turned into raw bytes before the constructor sees
    // them. Each call builds a new object, so an encrypt and a later decrypt in these tests share
    // nothing but the key and vector.
    return MessageServerCipher(QByteArray::fromHex(ZelkFrameCipherSettings::DefaultKeyHex.toLatin1()),
                               QByteArray::fromHex(ZelkFrameCipherSettings::DefaultIvHex.toLatin1()));
}

// [C][cipher of body]
QByteArray enciphered(const QByteArray &body)
{
    // C counts the cipher bytes, not the plain ones: a 5-byte body becomes 16 cipher bytes, so C
    // is 16 and the result is 20 bytes long.
    const QByteArray cipher = defaultCipher().encrypt(body);
    QByteArray out;
    MessageServerFrame::appendU32(&out, quint32(cipher.size()));
    return out + cipher;
}

// Lays out a plain body as [H][header][payload]. H is passed apart from the header so that a row
// can state a false length: body(100, "abc") claims 100 header bytes but carries 3. The cast to
// quint16 keeps 32768 intact, which a refusal row depends on.
QByteArray body(int headerLength, const QByteArray &header, const QByteArray &payload = QByteArray())
{
    QByteArray b;
    MessageServerFrame::appendU16(&b, quint16(headerLength));
    return b + header + payload;
}

} // namespace

// Qt Test runs the private slots in order. A slot with a partner ending in _data runs once for
// each row the partner adds, and QFETCH picks up the columns by the names given there, so a
// renamed column must change in both places.
class TestMessageServerFrame : public QObject
{
    Q_OBJECT

private slots:
    void goldenBreakOffFrame()
    {
        // A receiver's break-off (FileFlag 1) with no payload.
        Zelk::CP_Message m;
        m.set_msgtype(Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST);
        m.mutable_p2pmessage()->mutable_request()->mutable_brokrequest()->set_fileflag(1);
        std::string header;
        // The partial form skips protobuf's check for required fields, so the message needs no
        // more than the two fields set above.
        QVERIFY(m.SerializePartialToString(&header));
        const QByteArray frame = MessageServerFrame::build(QByteArray::fromStdString(header));
        // The first four bytes give 14, the length of what follows: 2 bytes of H plus 12 of
        // header. H is 00 0c, which is 12. In the header, 08 ab 9c 01 is field 1 as a varint: 43 +
        // 28 * 128 + 1 * 16384 = 20011. The rest is nested messages that end in 08 01, the file
        // flag. No cipher is involved in build().
        QCOMPARE(frame.toHex(' '), QByteArray("00 00 00 0e 00 0c 08 ab 9c 01 1a 06 0a 04 32 02 08 01"));
    }

    void cipherLength_data()
    {
        // Padding adds 1 to 16 bytes, so the cipher length is 16 * (L / 16 + 1) with whole-number
        // division. 15 gives 16, while 16 gives 32, because a full last block still needs a whole
        // block of padding.
        QTest::addColumn<int>("plainLength");
        QTest::addColumn<int>("cipherLength");
        QTest::newRow("L 0") << 0 << 16;
        QTest::newRow("L 10") << 10 << 16;
        QTest::newRow("L 15") << 15 << 16;
        QTest::newRow("L 16") << 16 << 32;
        QTest::newRow("L 32") << 32 << 48;
    }
    void cipherLength()
    {
        QFETCH(int, plainLength);
        QFETCH(int, cipherLength);
        const QByteArray plain(plainLength, 'x');
        const QByteArray cipher = defaultCipher().encrypt(plain);
        QCOMPARE(cipher.size(), cipherLength);
        QByteArray back;
        // A second cipher object deciphers the text, so the round trip cannot lean on state left
        // behind by the encryption.
        QVERIFY(defaultCipher().decrypt(cipher.constData(), cipher.size(), &back));
        QCOMPARE(back, plain);
    }

    void aesKnownAnswer_data()
    {
        // Fixed answers made by another AES implementation. A round trip alone would still pass if
        // encrypt and decrypt shared the same mistake. The first row is the body of the golden
        // break-off frame, without its four length bytes.
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipherHex");
        // printf '<bytes>' | openssl enc -aes-128-cbc -K <default key> -iv <default iv> | xxd -p
        QTest::newRow("break-off body") << QByteArray::fromHex("000c08ab9c011a060a0432020801")
                                        << QByteArray("815afc95d1a2130598eaf3cd6e4d9438");
        // 16 plain bytes give 32 cipher bytes, which pins the contents of the added padding block
        // as well as its presence.
        QTest::newRow("one whole block")
            << QByteArray("0123456789abcdef")
            << QByteArray("6920bd571e50ad5489577d00bffa64ce4b25fe2ebc5f89b94589a0b1d2c82309");
    }
    void aesKnownAnswer()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipherHex);
        QCOMPARE(defaultCipher().encrypt(plain).toHex(), cipherHex);
        QByteArray back;
        const QByteArray cipher = QByteArray::fromHex(cipherHex);
        QVERIFY(defaultCipher().decrypt(cipher.constData(), cipher.size(), &back));
        QCOMPARE(back, plain);
    }

    // An empty string means the value is left out of the store. Each refused row sets just one of
    // the two values, which the check on the error text relies on. The bad vector has the right 32
    // digits' length but starts with zz, so its length alone cannot get it refused.
    void keyFromStore_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("iv");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("isDefault");
        QTest::newRow("absent") << QString() << QString() << true << true;
        QTest::newRow("own pair") << "00112233445566778899aabbccddeeff" << "ffeeddccbbaa99887766554433221100" << true << false;
        QTest::newRow("short key") << "0011223344" << QString() << false << false;
        QTest::newRow("not hex iv") << QString() << "zz112233445566778899aabbccddeeff" << false << false;
        QTest::newRow("33 digits") << "00112233445566778899aabbccddeeff0" << QString() << false << false;
    }
    void keyFromStore()
    {
        QFETCH(QString, key);
        QFETCH(QString, iv);
        QFETCH(bool, accepted);
        QFETCH(bool, isDefault);
        const QString path = ZelkFrameCipherSettings::KeyPath;
        // The store outlives a row, so both values are removed first. Otherwise the key of one row
        // would still be there in a row that leaves it out.
        PlatformRegistry::removeValue(path, ZelkFrameCipherSettings::KeyValue);
        PlatformRegistry::removeValue(path, ZelkFrameCipherSettings::IvValue);
        if (!key.isEmpty())
            QVERIFY(PlatformRegistry::setString(path, ZelkFrameCipherSettings::KeyValue, key));
        if (!iv.isEmpty())
            QVERIFY(PlatformRegistry::setString(path, ZelkFrameCipherSettings::IvValue, iv));
        MessageServerCipher cipher;
        QString error;
        QCOMPARE(MessageServerCipher::fromStore(&cipher, &error), accepted);
        if (!accepted) {
            // In a refused row the value that was set is the bad one. The error must name that
            // value, yet must not repeat its contents, since they are key material.
            QVERIFY(error.contains(key.isEmpty() ? ZelkFrameCipherSettings::IvValue : ZelkFrameCipherSettings::KeyValue));
            QVERIFY(!error.contains(key.isEmpty() ? iv : key));
            return;
        }
        const QByteArray sample("sample");
        // The key is compared by its effect: the same sample enciphers to the same bytes under the
        // default pair, and to other bytes under the row's own pair.
        QCOMPARE(cipher.encrypt(sample) == defaultCipher().encrypt(sample), isDefault);
    }

    void readerAcrossEverySplit()
    {
        // Three frames, one with a payload, cut at every position.
        const QByteArray stream = enciphered(body(3, "\x08\x91\x4e")) + enciphered(body(2, "ab", QByteArray(40, 'p')))
                                  + enciphered(body(0, QByteArray()));
        // The bodies are 5, 44 and 2 bytes long, so the frames take 20, 52 and 20 bytes and the
        // stream 92. The cuts at 0 and 92 hand the reader one empty piece. The others include cuts
        // inside a length field and inside a cipher block.
        for (int cut = 0; cut <= stream.size(); ++cut) {
            MessageServerFrameReader reader(defaultCipher());
            reader.append(stream.left(cut));
            reader.append(stream.mid(cut));
            MessageServerFrame::Received f;
            QList<MessageServerFrame::Received> got;
            while (reader.next(&f) == MessageServerFrameReader::FrameReady)
                got.append(f);
            QCOMPARE(got.size(), 3);
            QCOMPARE(got[0].header(), QByteArray("\x08\x91\x4e"));
            QCOMPARE(got[0].cipherLength, 16);
            QCOMPARE(got[1].payload(), QByteArray(40, 'p'));
            QCOMPARE(got[1].headerLength, 2);
            // A body of just H = 0 is the smallest legal one: two plain bytes, with neither header
            // nor payload.
            QCOMPARE(got[2].plainLength(), 2);
            QCOMPARE(got[2].payloadLength(), 0);
            // Nothing may be left over once the last frame is out, or it would be taken for the
            // start of the next length field.
            QCOMPARE(reader.bufferedBytes(), 0);
            QVERIFY(!reader.failed());
        }
    }

    void readerRefuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QByteArray notBlocks;
        // Rows that test C send the four length bytes alone. The reader has to refuse them at once
        // instead of waiting for a body.
        MessageServerFrame::appendU32(&notBlocks, 20);
        QTest::newRow("C not a multiple of 16") << notBlocks << "C not a multiple of 16";
        QByteArray huge;
        // 262160 is a multiple of 16, so the block check lets it pass and the bound has to catch
        // it.
        MessageServerFrame::appendU32(&huge, 256 * 1024 + 16);
        QTest::newRow("C over the bound, no body sent") << huge << "C over the bound";
        QByteArray zero;
        // 0 is also a multiple of 16, so it needs a refusal of its own.
        MessageServerFrame::appendU32(&zero, 0);
        QTest::newRow("C of 0") << zero << "C of 0";
        // One block cut from a two-block cipher text: its last plain byte is
        // 0x00, never valid padding.
        QByteArray badPadding;
        // C matches the cut text, so the frame passes the length checks and fails when it is
        // deciphered.
        MessageServerFrame::appendU32(&badPadding, 16);
        badPadding += defaultCipher().encrypt(QByteArray(16, '\0')).left(16);
        QTest::newRow("bad padding") << badPadding << "bad padding";
        QTest::newRow("L below 2") << enciphered("\x01") << "L below 2";
        // The body is 5 bytes long, but H = 100 asks for at least 102.
        QTest::newRow("L below 2 + H") << enciphered(body(100, "abc")) << "L below 2 + H";
        // The 32768 header bytes are really there, so L covers 2 + H, and the 32784 cipher bytes
        // stay under the bound. That leaves the limit on H as the reason for the refusal.
        QTest::newRow("H of 32768") << enciphered(body(32768, QByteArray(32768, 'h'))) << "H of 32768 or more";
    }
    void readerRefuses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // A good frame before the bad one is still handed out.
        const QByteArray good = enciphered(body(3, "\x08\x91\x4e"));
        MessageServerFrameReader reader(defaultCipher());
        reader.append(good + bytes);
        MessageServerFrame::Received f;
        QCOMPARE(reader.next(&f), MessageServerFrameReader::FrameReady);
        QCOMPARE(reader.next(&f), MessageServerFrameReader::Failed);
        QCOMPARE(QString::fromLatin1(reader.error()), error);
        // Failure is final. After a bad frame the reader cannot tell where the next one starts, so
        // even good bytes added later must not bring it back.
        reader.append(good);
        QCOMPARE(reader.next(&f), MessageServerFrameReader::Failed);
    }

    void readerWaitsForWholeLengthField()
    {
        MessageServerFrameReader reader(defaultCipher());
        // The explicit size is needed because a plain literal would end at its first zero byte.
        // Two zero bytes are half a length field and must not be read as a C of 0.
        reader.append(QByteArray("\x00\x00", 2));
        MessageServerFrame::Received f;
        QCOMPARE(reader.next(&f), MessageServerFrameReader::NeedMore);
        QCOMPARE(reader.bufferedBytes(), 2);
        QVERIFY(!reader.failed());
    }

    void innerFrame_data()
    {
        // The inner form is [H][header][payload] with no C and no cipher. The limit covers the
        // whole of it: 2 + 3 + 199995 = 200000 bytes pass, and one more is refused.
        QTest::addColumn<QByteArray>("inner");
        QTest::addColumn<bool>("ok");
        QTest::newRow("header only") << body(3, "abc") << true;
        QTest::newRow("header and payload") << body(3, "abc", "data") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("one byte") << QByteArray("\x00", 1) << false;
        QTest::newRow("h beyond the payload") << body(500, QByteArray(10, 'x')) << false;
        QTest::newRow("200000 bytes") << body(3, "abc", QByteArray(200000 - 5, 'd')) << true;
        QTest::newRow("200001 bytes") << body(3, "abc", QByteArray(200000 - 4, 'd')) << false;
    }
    void innerFrame()
    {
        QFETCH(QByteArray, inner);
        QFETCH(bool, ok);
        // The start values show that checkInner wrote its results: h has to change from -1 to 3,
        // the header length in each accepted row, and a refusal has to supply a reason.
        int h = -1;
        const char *why = nullptr;
        QCOMPARE(MessageServerFrame::checkInner(inner, &h, &why), ok);
        if (ok)
            QCOMPARE(h, 3);
        else
            QVERIFY(why);
    }

    void buildRefusesOversizedHeader()
    {
        // 32767 is the longest header accepted. Beyond that build() reports refusal by returning
        // an empty array, so a caller has to check for one before sending. The last case has a
        // short header but a body of 2 + 3 + 262144 bytes.
        QVERIFY(!MessageServerFrame::build(QByteArray(32767, 'h')).isEmpty());
        QVERIFY(MessageServerFrame::build(QByteArray(32768, 'h')).isEmpty());
        QVERIFY(MessageServerFrame::build(QByteArray(3, 'h'), QByteArray(256 * 1024, 'p')).isEmpty());
    }

    void scramble_data()
    {
        // The answer covers at most the first 8 characters: 11 and 16 characters both give 8
        // bytes, and 3 characters give 3.
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<QByteArray>("answerHex");
        // ((c XOR 0x5A) + 7i) mod 256 by hand, e.g. 'Z' at 1: 0x00 + 7; '0' at 2 and '9' at 3 both 0x78.
        QTest::newRow("letters") << QByteArray("AAAAAAAAxyz") << QByteArray("1b222930373e454c");
        QTest::newRow("mixed") << QByteArray("aZ09zzzzzzzzzzzz") << QByteArray("3b0778783c434a51");
        QTest::newRow("short") << QByteArray("abc") << QByteArray("3b3f47");
    }
    void scramble()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(QByteArray, answerHex);
        QCOMPARE(MessageServerVerification::answer(challenge).toHex(), answerHex);
    }

    void challengeIsLettersAndDigitsWithoutZeroAnswerByte()
    {
        // One challenge proves little, so 500 are drawn. The zero byte to look for comes from 'Z'
        // at position 0, where 0x5A XOR 0x5A + 0 is 0. At the later positions the added 7i keeps
        // an ASCII character's result above zero.
        for (int i = 0; i < 500; ++i) {
            const QByteArray c = MessageServerVerification::challenge();
            QCOMPARE(c.size(), 16);
            // QChar treats the byte as Latin-1, where values such as 0xE9 also count as letters,
            // so the ASCII limit is checked separately.
            for (char ch : c)
                QVERIFY(QChar(ch).isLetterOrNumber() && uchar(ch) < 128);
            QVERIFY(!MessageServerVerification::answer(c).contains('\0'));
        }
    }

    void roster_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("reply") << QByteArray("{\"success\":true,\"rightBackJson\":{\"employeeList\":[\n"
                                             "{\"employeeId\":\"E1\",\"realName\":\"A\"},{\"employeeId\":\"E2\"}]}}")
                               << true;
        // The list itself is usable here, so the refusal rests on the success flag alone.
        QTest::newRow("failed reply") << QByteArray("{\"success\":false,\"rightBackJson\":{\"employeeList\":[{\"employeeId\":\"E1\"}]}}") << false;
        QTest::newRow("empty list") << QByteArray("{\"success\":true,\"rightBackJson\":{\"employeeList\":[]}}") << false;
        QTest::newRow("not json") << QByteArray("<html>") << false;
    }
    void roster()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        QFile f(dir.filePath("org.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        // Closing writes out what QFile has buffered, so that load() finds the whole text when it
        // opens the file by name.
        f.close();
        MessageServerRoster r;
        // With no roster loaded, anyone is let in.
        QVERIFY(r.allows("C1", "anyone"));
        QString error;
        QCOMPARE(r.load("C1", f.fileName(), &error), ok);
        if (!ok) {
            QVERIFY(error.contains(f.fileName()));
            return;
        }
        QVERIFY(r.allows("C1", "E1"));
        QVERIFY(r.allows("C1", "E2"));
        QVERIFY(!r.allows("C1", "E3"));
        // Loading a roster for C1 also closes the door for C2, which has none, so the open rule
        // ends with the first roster loaded.
        QVERIFY(!r.allows("C2", "E1"));
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::newRow("none") << QStringList() << true;
        QTest::newRow("all") << QStringList{"--listen", "127.0.0.1:0", "--trace", "t", "--version", "2", "--verify", "any",
                                            "--roster", "C=f", "--idle-timeout", "0.5", "--relay-delay-ms", "10",
                                            "--no-status-push"}
                             << true;
        // The brackets keep the colons of the address apart from the one before the port. Port 0
        // is accepted and leaves the choice of a free port to the system.
        QTest::newRow("v6") << QStringList{"--listen", "[::1]:0"} << true;
        QTest::newRow("no port") << QStringList{"--listen", "127.0.0.1"} << false;
        QTest::newRow("bad host") << QStringList{"--listen", "nohost:1"} << false;
        QTest::newRow("bad verify") << QStringList{"--verify", "lax"} << false;
        QTest::newRow("roster without file") << QStringList{"--roster", "C="} << false;
        QTest::newRow("zero idle") << QStringList{"--idle-timeout", "0"} << false;
        QTest::newRow("negative delay") << QStringList{"--relay-delay-ms", "-1"} << false;
        QTest::newRow("missing value") << QStringList{"--trace"} << false;
        QTest::newRow("unknown") << QStringList{"--fast"} << false;
    }
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        MessageServerOptions o;
        QString error;
        // parse() expects the program name as the first entry, as in a full argument list.
        QCOMPARE(MessageServerOptions::parse(QStringList{"ZelkMessageServer"} + args, &o, &error), ok);
        QCOMPARE(error.isEmpty(), ok);
    }

    // addRows supplies the path and seed columns fetched below.
    void fuzzFixtures_data() { ZelkFuzzReplay::addRows(QStringLiteral("messageserverframe")); }
    void fuzzFixtures()
    {
        QFETCH(QString, path);
        QFETCH(bool, seed);
        const QByteArray input = ZelkFuzzReplay::read(path);
        QVERIFY(!input.isEmpty());
        // An input that is not a seed passes by getting through run() without a crash. Its frame
        // count is not checked, since such bytes may hold no readable frame.
        const int frames = MessageServerFrameFuzz::run(ZelkFuzzReplay::bytes(input), size_t(input.size()));
        // A seed is a stream of real frames, so the fuzzer starts from the
        // paths that read.
        if (seed)
            QVERIFY(frames > 0);
    }
};

// The class is declared in a source file, so the moc output has to be included after it, under
// this file's own name.
ZELK_TEST_MAIN(TestMessageServerFrame)
#include "tst_messageserver_frame.moc"
