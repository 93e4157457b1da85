/*
 * Checks reference-counted objects, CRC-32, the zip password cipher and the zlib helpers against
 * fixed values, against zlib itself and against the Info-ZIP tools. Data takes one path in two
 * directions: plain bytes are deflated, stripped of their zlib framing and written through the
 * encrypt stream into a buffer; reading back goes through the decrypt stream and then
 * inflateRaw(). The cipher is stateful, so header and payload have to be handled in order from the
 * first byte, and a buffer is rewound before it is decrypted. The slots share no state beyond the
 * helper functions, and the Info-ZIP ones skip when the tool is absent.
 */
#include "Base/TVNZipCipherKeys.h"
#include "Base/TVNZipDecryptStream.h"
#include "Base/TVNZipEncryptStream.h"
#include "Base/TVNZipFormat.h"
#include "Base/TvBlockMemoryStream.h"
#include "Base/TvCrc32.h"
#include "Base/TvInterfaceObject.h"
#include "Base/TvInterfaceObjectList.h"
#include "Base/TvMemoryStream.h"
#include "Base/TvZlibDevice.h"
#include "ZelkTestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <zlib.h>

using TVNZipFormat::put16;
using TVNZipFormat::put32;

namespace {

// Makes destruction observable: the destructor bumps a counter owned by the test, so the counter
// has to outlive the object.
class Counted : public TvInterfaceObject
{
public:
    explicit Counted(int *destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }

private:
    int *m_destroyed;
};

// Builds the same compressible text on each call, since the pieces differ only by a running
// number. The loop overshoots and truncate() cuts to the exact size, possibly in mid-word; size 0
// gives an empty array.
QByteArray sampleText(int size)
{
    QByteArray data;
    int i = 0;
    while (data.size() < size)
        data += QByteArray::number(i++) + " little endian words, ";
    data.truncate(size);
    return data;
}

// Reads in 4096-byte steps until read() returns 0 or less. End of data and an error look the same
// here, so a failing stream shows up as output that is too short.
QByteArray readAllFrom(QIODevice *device)
{
    QByteArray out;
    char buffer[4096];
    for (;;) {
        const qint64 n = device->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, int(n));
    }
    return out;
}

// Raw deflate (no zlib header and trailer), as zip entries store it.
QByteArray rawDeflate(const QByteArray &data)
{
    QByteArray copy = data;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    std::unique_ptr<TvMemoryStream> z(zlibCompressDevice(&in));
    const QByteArray all = z->data();
    // Drops the 2-byte zlib header and the 4-byte Adler-32 trailer, 6 bytes in all. For empty
    // input the zlib stream has 8 bytes, which leaves the 2 bytes 03 00.
    return all.mid(2, all.size() - 6);
}

// Puts a zlib header in front of raw deflate data so that the zlib helper accepts it. No Adler-32
// trailer is added, so decompression has to deliver its output without one.
QByteArray inflateRaw(const QByteArray &raw, quint16 flags = 0)
{
    // Bits 1 and 2 of the zip flags select the entry: flags 4 gives (4 & 6) >> 1 = 2, so 0x5E. The
    // pair 78 xx must be a multiple of 31 or zlib refuses the header; 0x789C is 31 * 996, and the
    // other three values satisfy this too.
    static const char second[4] = {char(0x9C), char(0xDA), char(0x5E), char(0x01)};
    QByteArray stream;
    stream.append(char(0x78));
    stream.append(second[(flags & 6) >> 1]);
    stream.append(raw);
    QBuffer in(&stream);
    in.open(QIODevice::ReadOnly);
    std::unique_ptr<TvBlockMemoryStream> out(zlibDecompressDevice(&in));
    return readAllFrom(out.get());
}

bool haveTool(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot named with the suffix _data first to
// fill the table for its partner. QFETCH looks columns up by name and type, so both slots must
// agree on them.
class TestCipherStreams : public QObject
{
    Q_OBJECT

private slots:
    // Objects start with a count of 0, so the creator has to take the first reference. A
    // successful QueryInterface() adds one of its own, which is why two Release() calls are needed
    // before the destructor runs.
    void referenceCounting()
    {
        int destroyed = 0;
        auto *o = new Counted(&destroyed);
        QCOMPARE(o->refCount(), 0);
        QCOMPARE(o->AddRef(), 1);
        // A non-null start value proves that a failed query clears the pointer and doesn't merely
        // leave it alone.
        void *out = reinterpret_cast<void *>(1);
        QCOMPARE(o->QueryInterface(QUuid::createUuid(), &out), TV_E_NOINTERFACE);
        QCOMPARE(out, nullptr);
        // This is the identifier of COM's IUnknown, which the object must answer with its own
        // address.
        QCOMPARE(o->QueryInterface(QUuid("{00000000-0000-0000-C000-000000000046}"), &out), TV_S_OK);
        QCOMPARE(out, static_cast<void *>(o));
        QCOMPARE(o->refCount(), 2);
        QCOMPARE(o->Release(), 1);
        QCOMPARE(destroyed, 0);
        QCOMPARE(o->Release(), 0);
        QCOMPARE(destroyed, 1);
    }

    // Compares an owning list with a borrowing one. The extra AddRef() on a keeps it alive when
    // the list goes, while b lives by the list alone and dies on removal.
    void owningListHoldsOneReferenceEach()
    {
        int destroyed = 0;
        auto *a = new Counted(&destroyed);
        auto *b = new Counted(&destroyed);
        a->AddRef();
        {
            TvInterfaceObjectList<Counted *> list(true);
            list.add(a);
            list.add(b);
            QCOMPARE(a->refCount(), 2);
            QCOMPARE(b->refCount(), 1);
            list.removeAt(5); // ignored
            list.removeAt(1);
            QCOMPARE(destroyed, 1); // b had only the list's reference
            // Adding an object twice counts twice: one reference from the test plus two from the
            // list make 3. The end of the scope has to give both back.
            list.add(a);
            QCOMPARE(a->refCount(), 3);
        }
        QCOMPARE(a->refCount(), 1);
        TvInterfaceObjectList<Counted *> borrowed(false);
        borrowed.add(a);
        QCOMPARE(a->refCount(), 1);
        // The borrowed list is emptied before the last Release(), so it never holds a pointer to a
        // deleted object.
        borrowed.clear();
        QCOMPARE(a->Release(), 0);
        QCOMPARE(destroyed, 2);
    }

    void crc32_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("crc");
        QTest::newRow("empty") << QByteArray() << 0u;
        QTest::newRow("abc") << QByteArray("abc") << 0x352441C2u;
        QTest::newRow("check string") << QByteArray("123456789") << 0xCBF43926u;
    }
    void crc32()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint32, crc);
        QCOMPARE(crc32Bytes(data), crc);
        // The per-byte step, complemented at both ends, gives the same.
        quint32 running = 0xFFFFFFFFu;
        for (char c : data)
            running = crc32Update(quint8(c), running);
        // The complement at the end also covers the empty row: no step runs, and ~0xFFFFFFFF is 0.
        QCOMPARE(~running, crc);
    }

    void keySchedule()
    {
        TVNZipCipherKeys k;
        k.init(QString());
        // With no characters to mix in, the keys keep the fixed starting values of the traditional
        // zip cipher. A change here would make archives from other tools unreadable.
        QCOMPARE(k.key0, 0x12345678u);
        QCOMPARE(k.key1, 0x23456789u);
        QCOMPARE(k.key2, 0x34567890u);
        // Only the low byte of a UTF-16 unit counts.
        TVNZipCipherKeys wide, narrow;
        // 0x4E41 and 0x41 share the low byte 0x41, so both passwords act as "pAw".
        wide.init(QString("p") + QChar(0x4E41) + "w");
        narrow.init(QString("p") + QChar(0x41) + "w");
        QCOMPARE(wide.key0, narrow.key0);
        QCOMPARE(wide.key1, narrow.key1);
        QCOMPARE(wide.key2, narrow.key2);
        TVNZipCipherKeys other;
        other.init("pAx");
        QVERIFY(other.key0 != narrow.key0);
    }

    // The step sizes vary how the data is split: 5000 bytes in steps of 7 end with a write of 2
    // bytes, and 70000 in steps of 33000 take three writes, the last of 4000.
    void encryptThenDecrypt_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("writeStep");
        QTest::newRow("empty") << QByteArray() << 1;
        QTest::newRow("one write") << sampleText(5000) << 5000;
        QTest::newRow("small writes") << sampleText(5000) << 7;
        QTest::newRow("growing buffer") << sampleText(70000) << 33000;
    }
    void encryptThenDecrypt()
    {
        QFETCH(QByteArray, plain);
        QFETCH(int, writeStep);
        const quint32 check = 0xA1B2C3D4u;
        QByteArray cipher;
        QBuffer inner(&cipher);
        inner.open(QIODevice::ReadWrite);
        {
            TVNZipEncryptStream enc(&inner, check, "secret");
            QVERIFY(enc.headerWritten());
            // The constructor has already written the 12-byte header, and the position counts it,
            // so payload starts at 12 even before the first write().
            QCOMPARE(enc.pos(), qint64(12));
            for (int i = 0; i < plain.size(); i += writeStep)
                QCOMPARE(enc.write(plain.mid(i, writeStep)), qint64(qMin(writeStep, plain.size() - i)));
            char dummy;
            // The encrypt stream is write-only: a read gives 0 bytes.
            QCOMPARE(enc.read(&dummy, 1), qint64(0));
        }
        // The cipher keeps the length of the data, so the header is the only growth. Zip size
        // fields depend on this.
        QCOMPARE(cipher.size(), plain.size() + 12);
        if (plain.size() > 16)
            QVERIFY(!cipher.contains(plain.left(16)));

        // The header decrypts to ten arbitrary bytes and the check's bytes 2 and 3.
        TVNZipCipherKeys k;
        k.init("secret");
        QByteArray header = cipher.left(12);
        // The bytes must be decrypted from the first one on, because the keys advance with the
        // plain value of each byte. Starting at byte 10 would give wrong check bytes.
        for (int i = 0; i < 12; ++i)
            header[i] = char(k.decrypt(quint8(header[i])));
        QCOMPARE(quint8(header[10]), quint8(0xB2));
        QCOMPARE(quint8(header[11]), quint8(0xA1));

        // Encrypting left the buffer's position at its end. start() then consumes the header, so
        // later reads return payload only.
        inner.seek(0);
        TVNZipDecryptStream dec(&inner, check, "secret");
        QVERIFY(dec.start());
        QVERIFY(dec.isReady());
        QCOMPARE(readAllFrom(&dec), plain);
        QCOMPARE(dec.write("x"), qint64(0));
    }

    void headersDiffer()
    {
        // The random part comes from a real random source: two headers for
        // the same password and check value are not the same bytes.
        QByteArray a, b;
        QBuffer ba(&a), bb(&b);
        ba.open(QIODevice::WriteOnly);
        bb.open(QIODevice::WriteOnly);
        TVNZipEncryptStream ea(&ba, 1, "pw");
        TVNZipEncryptStream eb(&bb, 1, "pw");
        // Only the first ten bytes are compared, since the last two carry the check value and not
        // random data.
        QVERIFY(a.left(10) != b.left(10));
    }

    void wrongPasswordIsDetected()
    {
        // One check byte: a wrong password passes 1 time in 256. Over many
        // passwords nearly all must fail, and a failure rewinds the input.
        QByteArray cipher;
        QBuffer inner(&cipher);
        inner.open(QIODevice::ReadWrite);
        {
            TVNZipEncryptStream enc(&inner, 0x12345678u, "right");
            enc.write("payload");
        }
        int rejected = 0;
        for (int i = 0; i < 64; ++i) {
            // A wrong password that happens to pass leaves the header consumed, so the position
            // can't be relied on from one round to the next.
            inner.seek(0);
            TVNZipDecryptStream dec(&inner, 0x12345678u, QString("wrong%1").arg(i));
            if (!dec.start()) {
                ++rejected;
                QCOMPARE(inner.pos(), qint64(0));
            }
        }
        // With 64 tries about 64 / 256 = 0.25 false accepts are expected. Allowing 8 keeps the
        // random headers from failing the test by chance.
        QVERIFY2(rejected >= 56, qPrintable(QString::number(rejected)));
        inner.seek(0);
        TVNZipDecryptStream right(&inner, 0x12345678u, "right");
        QVERIFY(right.start());
        // Too short for a header: not accepted, nothing consumed.
        QByteArray shortData("abc");
        QBuffer shortBuffer(&shortData);
        shortBuffer.open(QIODevice::ReadOnly);
        TVNZipDecryptStream dec(&shortBuffer, 0, "x");
        QVERIFY(!dec.start());
        QCOMPARE(shortBuffer.pos(), qint64(0));
    }

    void zlibRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("small") << QByteArray("abc");
        QTest::newRow("one output step") << sampleText(61440);
        QTest::newRow("several steps") << sampleText(400000);
        QByteArray noise(200000, Qt::Uninitialized);
        // The unsigned factor makes the product unsigned, so it wraps instead of overflowing a
        // signed int, and the bytes are the same on each run.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 2654435761u) >> 13);
        QTest::newRow("incompressible") << noise;
    }
    void zlibRoundTrip()
    {
        QFETCH(QByteArray, data);
        QByteArray copy = data;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        std::unique_ptr<TvMemoryStream> z(zlibCompressDevice(&in));
        QVERIFY(z);
        // The result is handed over rewound, so it can go straight into zlibDecompressDevice()
        // below.
        QCOMPARE(z->pos(), qint64(0));
        // zlib's own one-shot compression at the default level agrees.
        uLongf bound = compressBound(uLong(data.size()));
        QByteArray ref(int(bound), Qt::Uninitialized);
        // compress2() takes the buffer's capacity in bound and replaces it with the length used,
        // so ref is cut to that before the byte-for-byte comparison.
        QCOMPARE(compress2(reinterpret_cast<Bytef *>(ref.data()), &bound,
                           reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()),
                           Z_DEFAULT_COMPRESSION), Z_OK);
        ref.resize(int(bound));
        QCOMPARE(z->data(), ref);

        std::unique_ptr<TvBlockMemoryStream> back(zlibDecompressDevice(z.get()));
        QVERIFY(back);
        QCOMPARE(back->pos(), qint64(0));
        QCOMPARE(back->size(), qint64(data.size()));
        QCOMPARE(readAllFrom(back.get()), data);
    }

    // The length 2 is passed explicitly because the second byte is NUL, where a plain C string
    // would end. A null device must give a null result from both helpers.
    void emptyDeflateIsTheTwoByteBlock()
    {
        QCOMPARE(rawDeflate(QByteArray()), QByteArray("\x03\x00", 2));
        QCOMPARE(rawDeflate("abc"), QByteArray::fromHex("4b4c4a0600"));
        QCOMPARE(zlibCompressDevice(nullptr), nullptr);
        QCOMPARE(zlibDecompressDevice(nullptr), nullptr);
    }

    void inflateToleratesAMissingTrailerAndStopsOnErrors()
    {
        const QByteArray data = sampleText(100000);
        const QByteArray raw = rawDeflate(data);
        QCOMPARE(inflateRaw(raw), data);
        // These values reach the other three header bytes, indexes 1 to 3; the call above used
        // index 0.
        for (quint16 flags : {quint16(2), quint16(4), quint16(6)})
            QCOMPARE(inflateRaw(raw, flags), data);
        // Cut short: what was produced so far, never more.
        const QByteArray cut = inflateRaw(raw.left(raw.size() / 2));
        QVERIFY(cut.size() < data.size());
        QVERIFY(data.startsWith(cut));
        // Garbage: no output, no hang.
        QVERIFY(inflateRaw(QByteArray(5000, char(0xFF))).isEmpty());
    }

    void inflateStopsPastTheLimit()
    {
        // A small input that unpacks to 50 MB: with a limit only limit + 1
        // bytes come out.
        QByteArray bomb(50 * 1024 * 1024, '\0');
        QBuffer in(&bomb);
        in.open(QIODevice::ReadOnly);
        std::unique_ptr<TvMemoryStream> z(zlibCompressDevice(&in));
        // The compressed stream no longer needs the source, so the 50 MB are released before
        // unpacking starts.
        bomb.clear();
        std::unique_ptr<TvBlockMemoryStream> out(zlibDecompressDevice(z.get(), 1000));
        // The one extra byte lets a caller tell data over the limit (1001) from data that fits it
        // exactly (1000).
        QCOMPARE(out->size(), qint64(1001));
    }

    void readsInfoZipEncryptedEntries_data()
    {
        QTest::addColumn<QString>("level");
        QTest::newRow("deflated") << "-6";
        QTest::newRow("stored") << "-0";
    }
    // Takes an archive made by zip apart by hand, using only the local header at offset 0, and
    // sends the entry through the decrypt stream and, if deflated, through inflateRaw().
    void readsInfoZipEncryptedEntries()
    {
        QFETCH(QString, level);
        if (!haveTool("zip"))
            QSKIP("Info-ZIP zip is not installed");
        QTemporaryDir dir;
        const QByteArray plain = sampleText(30000);
        QFile f(dir.filePath("a.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(plain);
        // Closing flushes the text to disk, which must happen before zip reads the file.
        f.close();
        QProcess zip;
        zip.setWorkingDirectory(dir.path());
        zip.start("zip", {"-q", level, "-P", "pass word", "x.zip", "a.txt"});
        QVERIFY(zip.waitForFinished(ZelkTestHangMs));
        QCOMPARE(zip.exitCode(), 0);
        QFile z(dir.filePath("x.zip"));
        QVERIFY(z.open(QIODevice::ReadOnly));
        const QByteArray archive = z.readAll();

        const auto *h = reinterpret_cast<const uchar *>(archive.constData());
        QCOMPARE(qFromLittleEndian<quint32>(h), 0x04034b50u);
        const quint16 flags = qFromLittleEndian<quint16>(h + 6);
        const quint16 method = qFromLittleEndian<quint16>(h + 8);
        const quint16 time = qFromLittleEndian<quint16>(h + 10);
        const quint32 crc = qFromLittleEndian<quint32>(h + 14);
        const quint32 packed = qFromLittleEndian<quint32>(h + 18);
        // The entry's data follows the fixed 30 bytes, the name and the extra field. The name
        // a.txt adds 5, so without an extra field the data would start at 35.
        const int dataAt = 30 + qFromLittleEndian<quint16>(h + 26) + qFromLittleEndian<quint16>(h + 28);
        QVERIFY(flags & 1);
        // Flag bit 3 means the CRC was not known when the header was encrypted, so the check comes
        // from the time field. The shift puts it where the stream looks, in bytes 2 and 3: time
        // 0x6A2C becomes 0x6A2C0000, giving 0x2C and 0x6A.
        const quint32 check = (flags & 8) ? quint32(time) << 16 : crc;

        QByteArray stored = archive.mid(dataAt, int(packed));
        QBuffer inner(&stored);
        inner.open(QIODevice::ReadOnly);
        TVNZipDecryptStream dec(&inner, check, "pass word");
        QVERIFY(dec.start());
        const QByteArray decrypted = readAllFrom(&dec);
        // The packed size in the zip header includes the 12 bytes of encryption header.
        QCOMPARE(decrypted.size(), int(packed) - 12);
        const QByteArray result = method == 8 ? inflateRaw(decrypted, flags) : decrypted;
        QCOMPARE(crc32Bytes(result), crc);
        QCOMPARE(result, plain);
    }

    void infoZipReadsOurEncryption()
    {
        if (!haveTool("unzip"))
            QSKIP("Info-ZIP unzip is not installed");
        const QByteArray plain = sampleText(20000);
        const quint32 crc = crc32Bytes(plain);
        const QByteArray name("b.txt");
        QByteArray stored;
        {
            QBuffer out(&stored);
            out.open(QIODevice::WriteOnly);
            // The CRC serves as check value because the flags written below are 1, encrypted
            // without bit 3, and unzip then tests the password against the CRC.
            TVNZipEncryptStream enc(&out, crc, "s3cret");
            enc.write(rawDeflate(plain));
        }
        // A one-entry archive around the stored bytes.
        QByteArray zip;
        // Writes the 26 bytes that local and central headers have in common. It captures stored by
        // reference and reads its size, so it may run only after encryption is complete. The date
        // 0x0021 is 1 January 1980, as zero would not be a valid day or month.
        auto header = [&](QByteArray &b) {
            put16(b, 20); put16(b, 1); put16(b, 8); put16(b, 0); put16(b, 0x0021);
            put32(b, crc); put32(b, quint32(stored.size())); put32(b, quint32(plain.size()));
            put16(b, quint16(name.size())); put16(b, 0);
        };
        put32(zip, 0x04034b50); header(zip); zip += name; zip += stored;
        // The local part takes 4 + 26 + 5 bytes plus the stored data, so the central directory
        // starts at 35 + stored.size(). These offsets are taken while appending, so the order of
        // the writes matters.
        const int central = zip.size();
        put32(zip, 0x02014b50); put16(zip, 20); header(zip);
        // The last 32-bit zero is the offset of the local header, correct because the entry opens
        // the archive.
        put16(zip, 0); put16(zip, 0); put16(zip, 0); put32(zip, 0); put32(zip, 0); zip += name;
        const int end = zip.size();
        put32(zip, 0x06054b50); put16(zip, 0); put16(zip, 0); put16(zip, 1); put16(zip, 1);
        put32(zip, quint32(end - central)); put32(zip, quint32(central)); put16(zip, 0);

        QTemporaryDir dir;
        QFile f(dir.filePath("ours.zip"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(zip);
        f.close();
        QProcess unzip;
        unzip.start("unzip", {"-p", "-P", "s3cret", f.fileName(), "b.txt"});
        QVERIFY(unzip.waitForFinished(ZelkTestHangMs));
        QCOMPARE(unzip.exitCode(), 0);
        QCOMPARE(unzip.readAllStandardOutput(), plain);

        unzip.start("unzip", {"-t", "-P", "wrong", f.fileName()});
        QVERIFY(unzip.waitForFinished(ZelkTestHangMs));
        // A wrong password may get past the check byte by chance, but the data then fails to
        // inflate or to match its CRC, so the exit code is still not 0.
        QVERIFY(unzip.exitCode() != 0);
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
ZELK_TEST_MAIN(TestCipherStreams)
#include "tst_cipherstreams.moc"
