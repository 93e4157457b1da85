/*
 * Keeps one zip member as packed bytes plus header fields and converts between that form and plain
 * data. Plain data enters through setData or compressFile, which record its CRC-32 and sizes, and
 * leaves through unpackTo, which decrypts, inflates and checks it on the way to a device. The
 * packed bytes sit in m_data or at an offset in a device shared with the archive, and
 * forEachStoredChunk hides the difference. The header methods work at the device's current
 * position, so their caller must place the device and keep the record order.
 */
#include "Base/CTVNZipFileEntry.h"

#include "Base/CTVNZipFile.h"
#include "Base/ITVNZipPasswordHandler.h"
#include "Platform/PlatformCodec.h"
#include "Base/TVNException.h"
#include "Base/TVNZipDecryptEngine.h"
#include "Base/TVNZipEncryptStream.h"
#include "Base/TVNZipFormat.h"
#include "Base/TvCrc32.h"
#include "Base/TvDateUtils.h"
#include "Base/TvMemoryStream.h"
#include "Base/TvZlibDevice.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <climits>
#include <memory>
#include <zlib.h>

using namespace TVNZipFormat;

namespace {

// Used both for the pieces of stored bytes and for the inflate output buffer, so a large entry in
// a file is unpacked without loading it whole.
const qint64 ChunkSize = 65536;
// Deflate cannot expand data by more than about 1032 to 1.
const qint64 MaxDeflateRatio = 1032;

// Ends the zlib stream on every way out of a scope, exceptions included. Create it only after the
// matching init call succeeded, and declare the z_stream before it so that the stream outlives the
// guard.
class ZStreamGuard
{
public:
    explicit ZStreamGuard(z_stream *zs, bool inflating) : m_zs(zs), m_inflating(inflating) {}
    ~ZStreamGuard()
    {
        if (m_inflating)
            inflateEnd(m_zs);
        else
            deflateEnd(m_zs);
    }

private:
    z_stream *m_zs;
    bool m_inflating;
};

// Backslashes are turned first because the prefix pattern knows only "/". "C:\docs\a.txt" becomes
// "C:/docs/a.txt" and then "docs/a.txt"; "\\srv\share\a.txt" becomes "a.txt".
QString normalisedName(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A drive or network prefix is not part of a name inside the archive.
    static const QRegularExpression prefix(QStringLiteral("^(?:[A-Za-z]:/?|//[^/]+/[^/]+/?)"));
    n.remove(prefix);
    return n;
}

} // namespace

QUuid iidTVNZipFileEntry()
{
    return QUuid(0xF96F15DA, 0xC9CE, 0x4466, 0xB6, 0x4F, 0x06, 0xDE, 0x79, 0x64, 0x2F, 0x30);
}

QUuid iidTVNZipPersistent()
{
    return QUuid(0x5090E978, 0x509E, 0x43F6, 0x8C, 0x97, 0x32, 0xB9, 0xA4, 0x9B, 0x6E, 0x3B);
}

// The archive pointer is kept without taking a reference, and it may be null: the methods that use
// it test it first.
CTVNZipFileEntry::CTVNZipFileEntry(CTVNZipFile *zip, const QString &name, int attributes, double days)
    : m_zip(zip), m_name(normalisedName(name)), m_externalAttributes(quint32(attributes))
{
    setDateTime(days);
}

CTVNZipFileEntry::~CTVNZipFileEntry() = default;

// The cast matters: the two interfaces are separate base subobjects with different addresses, so
// each id must get its own pointer. The reference added here belongs to the caller.
TvResult CTVNZipFileEntry::QueryInterface(const QUuid &iid, void **object)
{
    if (!object)
        return TV_E_NOINTERFACE;
    if (iid == iidTVNZipFileEntry()) {
        AddRef();
        *object = static_cast<ITVNZipFileEntry *>(this);
        return TV_S_OK;
    }
    if (iid == iidTVNZipPersistent()) {
        AddRef();
        *object = static_cast<ITVNZipPersistent *>(this);
        return TV_S_OK;
    }
    return queryInterfaceImpl(iid, object);
}

// One override serves both interfaces, so references taken through either pointer share a single
// count.
int CTVNZipFileEntry::AddRef()
{
    return addRefImpl();
}

int CTVNZipFileEntry::Release()
{
    return releaseImpl();
}

int CTVNZipFileEntry::attributes()
{
    return int(m_externalAttributes);
}

// The field is unsigned 32-bit, so a size above 2147483647 raises instead of coming back negative.
// localCompressedSize() gives the unsigned value without this limit.
int CTVNZipFileEntry::compressedSize()
{
    if (m_compressedSize > quint32(INT_MAX))
        raiseTVNException(msgSizeBeyondInt(m_name));
    return int(m_compressedSize);
}

// The same 32 bits seen as signed: a CRC of 0xFFFFFFFF is returned as -1. Cast back to quint32
// before comparing or printing.
int CTVNZipFileEntry::crc32()
{
    return int(m_crc);
}

double CTVNZipFileEntry::dateTime()
{
    return dosDateTimeToDateTime(quint32(m_dosDate) << 16 | m_dosTime);
}

bool CTVNZipFileEntry::isEncrypted()
{
    return m_flags & FlagEncrypted;
}

QString CTVNZipFileEntry::name()
{
    return m_name;
}

// The caller gets a reference of its own and must release it; null means the entry has no archive.
ITVNZipFile *CTVNZipFileEntry::zipFile()
{
    if (!m_zip)
        return nullptr;
    m_zip->AddRef();
    return m_zip;
}

int CTVNZipFileEntry::size()
{
    if (m_uncompressedSize > quint32(INT_MAX))
        raiseTVNException(msgSizeBeyondInt(m_name));
    return int(m_uncompressedSize);
}

void CTVNZipFileEntry::setAttributes(int attributes)
{
    m_externalAttributes = quint32(attributes);
}

// The packed value holds the date in the high 16 bits and the time in the low 16, the same layout
// dateTime() puts together again.
void CTVNZipFileEntry::setDateTime(double days)
{
    const quint32 dos = dateTimeToDosDateTime(days);
    m_dosDate = quint16(dos >> 16);
    m_dosTime = quint16(dos & 0xFFFF);
}

// Attributes that hold the folder value together with other bits fail the first test, so such an
// entry counts as a folder only by its name and zero size. Backslash is tested too because names
// read from headers do not pass through normalisedName.
bool CTVNZipFileEntry::isFolder() const
{
    if (m_externalAttributes == quint32(FolderAttributes))
        return true;
    return m_uncompressedSize == 0 && (m_name.endsWith(QLatin1Char('/')) || m_name.endsWith(QLatin1Char('\\')));
}

// Even an empty deflate stream takes some bytes, so a compressed size of 0 under method 8 means
// that no stream was ever made.
void CTVNZipFileEntry::storeEmptyAsStored()
{
    if (m_method == 8 && m_compressedSize == 0 && m_uncompressedSize == 0 && !(m_flags & FlagEncrypted))
        m_method = 0;
}

// The outer shift pushes the date out of the 32 bits and leaves the time in the high half: date
// 0x5A21 and time 0x6C40 give 0x6C400000. Packing and unpacking both use this value, so the flags,
// time and CRC it depends on must be set before either starts.
quint32 CTVNZipFileEntry::checkValue() const
{
    // A streamed entry's CRC is not known when its header is written, so its
    // DOS time stands in.
    if (m_flags & FlagDataDescriptor)
        return (quint32(m_dosDate) << 16 | m_dosTime) << 16;
    return m_crc;
}

void CTVNZipFileEntry::setSizes(quint32 crc, quint32 compressedSize, quint32 uncompressedSize)
{
    m_crc = crc;
    m_compressedSize = compressedSize;
    m_uncompressedSize = uncompressedSize;
}

// A non-null m_source is what makes reads go to the device, so this and setStoredBytes each clear
// the other storage. The length is not passed here: reading relies on m_compressedSize being
// right.
void CTVNZipFileEntry::setStoredSource(const std::shared_ptr<QIODevice> &source, qint64 offset)
{
    m_data.clear();
    m_source = source;
    m_sourceOffset = offset;
}

void CTVNZipFileEntry::setStoredBytes(const QByteArray &bytes)
{
    m_source.reset();
    m_sourceOffset = -1;
    m_data = bytes;
}

// Passes the stored bytes to fn in order. Each piece is a copy that fn may change in place, as
// decryption does, without touching m_data. An empty entry in memory never calls fn.
template <typename Fn>
void CTVNZipFileEntry::forEachStoredChunk(Fn fn)
{
    if (!m_source) {
        for (qint64 at = 0; at < m_data.size(); at += ChunkSize) {
            QByteArray piece = m_data.mid(int(at), int(ChunkSize));
            fn(piece);
        }
        return;
    }
    if (!m_source->seek(m_sourceOffset))
        raiseTVNException(msgTruncated(m_name));
    // With offset 100 and 70000 stored bytes, the first piece takes 65536 and leaves 4464, so the
    // next seek goes to 100 + 70000 - 4464 = 65636. The seek after each call is needed because the
    // device is shared and fn may have moved it, for instance by writing to the same device.
    qint64 left = m_compressedSize;
    QByteArray buffer;
    while (left > 0) {
        const qint64 want = qMin(left, ChunkSize);
        buffer.resize(int(want));
        if (m_source->read(buffer.data(), want) != want)
            raiseTVNException(msgTruncated(m_name));
        left -= want;
        fn(buffer);
        if (!m_source->seek(m_sourceOffset + m_compressedSize - left))
            raiseTVNException(msgTruncated(m_name));
    }
}

void CTVNZipFileEntry::writeStoredBytes(QIODevice *device)
{
    forEachStoredChunk([&](QByteArray &chunk) { writeAll(device, chunk); });
}

// The handler receives the archive's password as a starting value and may replace it, so length
// and emptiness are tested only afterwards.
QString CTVNZipFileEntry::decryptionPassword()
{
    QString password = m_zip ? m_zip->password() : QString();
    if (m_zip && m_zip->passwordHandler())
        m_zip->passwordHandler()->getPassword(this, password);
    if (password.size() > MaxPasswordLength)
        raiseTVNException(msgPasswordTooLong());
    if (password.isEmpty())
        raiseTVNException(msgIncorrectPassword());
    return password;
}

// Output reaches the device before the final size and CRC checks, so a failure can leave partial
// data there. saveToFile copes with that by committing last.
void CTVNZipFileEntry::unpackTo(QIODevice *device)
{
    if (m_method != 0 && m_method != 8)
        raiseTVNException(msgUnknownMethod(m_method));
    const bool encrypted = m_flags & FlagEncrypted;
    // The compressed size of an encrypted entry includes the encryption header, which yields no
    // output and must be taken off before the sizes are compared.
    const qint64 packed = qint64(m_compressedSize) - (encrypted ? EncryptionHeaderSize : 0);
    if (packed < 0)
        raiseTVNException(msgPasswordIncorrect());
    // Sizes that no data could produce are refused before anything is unpacked.
    const qint64 expected = m_uncompressedSize;
    // Stored data must match its size exactly. For deflate, 10 packed bytes may declare at most 10
    // * 1032 + 1024 = 11344 bytes; the extra 1024 leaves room for very small entries.
    if ((m_method == 0 && packed != expected) || (m_method == 8 && expected > packed * MaxDeflateRatio + 1024))
        raiseTVNException(msgSizeError(m_name));

    QString password;
    TVNZipDecryptEngine engine;
    if (encrypted)
        password = decryptionPassword();
    char header[EncryptionHeaderSize];
    // Starting at the full count makes an unencrypted entry skip the header step below.
    int headerFill = encrypted ? 0 : EncryptionHeaderSize;

    z_stream zs = {};
    std::unique_ptr<ZStreamGuard> guard;
    if (m_method == 8) {
        // Negative window bits select raw deflate, without the zlib header and trailer, which is
        // how zip members are stored. setData and compressFile produce the same form.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            raiseTVNException(msgCrcError(m_name));
        guard.reset(new ZStreamGuard(&zs, true));
    }
    bool ended = m_method == 0;
    qint64 produced = 0;
    quint32 crc = 0;
    QByteArray out(int(ChunkSize), Qt::Uninitialized);

    auto emitBytes = [&](const char *bytes, qint64 n) {
        if (n <= 0)
            return;
        produced += n;
        // Tested before the write, so the device never receives more than the declared size,
        // whatever the stream expands to.
        if (produced > expected)
            raiseTVNException(msgSizeError(m_name));
        crc = crc32Bytes(bytes, n, crc);
        if (device->write(bytes, n) != n)
            raiseTVNException(msgExtractToFileError());
    };

    forEachStoredChunk([&](QByteArray &chunk) {
        char *p = chunk.data();
        qint64 n = chunk.size();
        // The header is gathered across pieces if need be, and the password is checked before any
        // data byte is decrypted. Bytes left over in the same piece carry on as data.
        if (headerFill < EncryptionHeaderSize) {
            const int take = int(qMin<qint64>(n, EncryptionHeaderSize - headerFill));
            memcpy(header + headerFill, p, size_t(take));
            headerFill += take;
            p += take;
            n -= take;
            if (headerFill == EncryptionHeaderSize && !engine.checkHeader(password, checkValue(), header))
                raiseTVNException(msgIncorrectPassword());
        }
        if (n <= 0)
            return;
        // The cipher state depends on every earlier byte, so each piece must be decrypted exactly
        // once and in order.
        if (encrypted)
            engine.decrypt(p, n);
        if (m_method == 0) {
            emitBytes(p, n);
            return;
        }
        if (ended)
            return; // bytes after the end of the deflate stream are ignored
        zs.next_in = reinterpret_cast<Bytef *>(p);
        zs.avail_in = uInt(n);
        while (zs.avail_in > 0 && !ended) {
            zs.next_out = reinterpret_cast<Bytef *>(out.data());
            zs.avail_out = uInt(out.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            emitBytes(out.constData(), out.size() - qint64(zs.avail_out));
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                raiseTVNException(msgCrcError(m_name));
            else if (rc == Z_BUF_ERROR && zs.avail_out != 0)
                break;
        }
    });
    // m_compressedSize can promise more than m_data holds, since setStoredBytes does not set the
    // size. This catches data that ran out inside the header.
    if (headerFill < EncryptionHeaderSize)
        raiseTVNException(msgPasswordIncorrect());
    // A stored entry counts as ended from the start, so a wrong length is a size error there; a
    // deflate stream that stopped before its end marker is reported as a CRC error.
    if (produced != expected)
        raiseTVNException(ended ? msgSizeError(m_name) : msgCrcError(m_name));
    // Checked for every entry, encrypted ones too: a wrong password that
    // passes the one check byte shows here.
    if (crc != m_crc)
        raiseTVNException(msgCrcError(m_name));
}

// The limit is tested against the declared size, which is enough because unpackTo stops as soon as
// the output exceeds it.
QByteArray CTVNZipFileEntry::data()
{
    if (m_method != 0 && m_method != 8)
        raiseTVNException(msgUnknownMethod(m_method));
    if (qint64(m_uncompressedSize) > MaxInMemorySize)
        raiseTVNException(msgTooLarge(m_name));
    // The array grows with the bytes that really come out, not with the
    // size the archive declares.
    QByteArray result;
    QBuffer buffer(&result);
    buffer.open(QIODevice::WriteOnly);
    unpackTo(&buffer);
    buffer.close();
    return result;
}

// Stored bytes and compressed size change together here; the size covers the encryption header
// when there is one.
void CTVNZipFileEntry::packStored(const QByteArray &stored)
{
    setStoredBytes(stored);
    m_compressedSize = quint32(stored.size());
}

void CTVNZipFileEntry::setData(const QByteArray &bytes)
{
    if (m_method != 0 && m_method != 8)
        raiseTVNException(msgUnknownMethod(m_method));
    // The CRC is taken from the plain bytes and must be set before encryption, because
    // checkValue() may return it for the encryption header.
    m_crc = crc32Bytes(bytes);
    m_uncompressedSize = quint32(bytes.size());
    QByteArray stored;
    if (m_method == 0) {
        stored = bytes;
    } else {
        QByteArray copy = bytes;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        std::unique_ptr<TvMemoryStream> z(zlibCompressDevice(&in));
        if (!z || z->data().size() < 6)
            raiseTVNException(msgCompressError());
        // Drops the 2-byte zlib header and the 4-byte Adler-32 trailer to leave raw deflate: 20
        // bytes become 14.
        stored = z->data().mid(2, z->data().size() - 6);
    }
    const QString password = m_zip ? m_zip->password() : QString();
    if (!password.isEmpty()) {
        TvMemoryStream memory(QIODevice::ReadWrite);
        TVNZipEncryptStream encrypt(&memory, checkValue(), password);
        if (!encrypt.headerWritten() || encrypt.write(stored) != stored.size())
            raiseTVNException(msgCompressError());
        stored = memory.data();
        m_flags |= FlagEncrypted;
    } else {
        // The flag follows what was really done to the bytes.
        m_flags &= ~FlagEncrypted;
    }
    packStored(stored);
}

// A file that cannot be opened gives an entry with empty data and no exception, whereas
// compressFile raises in that case.
void CTVNZipFileEntry::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setData(QByteArray());
        return;
    }
    loadFromDevice(&file);
}

void CTVNZipFileEntry::saveToFile(const QString &path)
{
    // Written under a temporary name; the old file stays until the data
    // passed its checks.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        raiseTVNException(msgExtractToFileError());
    // If unpacking raises, the QSaveFile is destroyed without a commit, which discards the
    // temporary file.
    unpackTo(&file);
    if (!file.commit())
        raiseTVNException(msgExtractToFileError());
}

void CTVNZipFileEntry::loadFromDevice(QIODevice *device)
{
    setData(device ? readAllBounded(device) : QByteArray());
}

void CTVNZipFileEntry::saveToDevice(QIODevice *device)
{
    if (!device)
        raiseTVNException(msgExtractToFileError());
    unpackTo(device);
}

// Packs the file piece by piece, so the plain content is never held whole. This path does not
// encrypt and always deflates, hence the refusal of a password or another method. The entry's
// fields change only after the whole file is packed, so a failure leaves its old content in place.
void CTVNZipFileEntry::compressFile(const QString &path)
{
    if ((m_zip && !m_zip->password().isEmpty()) || m_method != 8)
        raiseTVNException(msgCompressFileOnly());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raiseTVNException(msgCompressError());
    z_stream zs = {};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        raiseTVNException(msgCompressError());
    ZStreamGuard guard(&zs, false);
    TvMemoryStream stored(QIODevice::ReadWrite);
    QByteArray in(32768, Qt::Uninitialized);
    QByteArray out(65536, Qt::Uninitialized);
    quint32 crc = 0;
    qint64 total = 0;
    bool finish = false;
    while (!finish) {
        const qint64 n = file.read(in.data(), in.size());
        if (n < 0)
            raiseTVNException(msgCompressError());
        // A short read marks the end. A file of exactly 32768 bytes needs a second read, which
        // returns 0 and lets deflate finish with no input.
        finish = n < in.size();
        crc = crc32Bytes(in.constData(), n, crc);
        total += n;
        zs.next_in = reinterpret_cast<Bytef *>(in.data());
        zs.avail_in = uInt(n);
        int rc;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(out.data());
            zs.avail_out = uInt(out.size());
            // A full output buffer means deflate may hold more, so it is called again with the
            // same input; after Z_FINISH it must run until Z_STREAM_END or the stream lacks its
            // end.
            rc = deflate(&zs, finish ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR)
                raiseTVNException(msgCompressError());
            // The packed bytes are held in memory: refused beyond what it
            // may hold instead of being cut short.
            const qint64 produced = out.size() - qint64(zs.avail_out);
            if (stored.size() + produced > MaxInMemorySize)
                raiseTVNException(msgBlockTooLarge(stored.size() + produced));
            if (stored.write(out.constData(), produced) != produced)
                raiseTVNException(msgCompressError());
        } while (zs.avail_out == 0 || (finish && rc != Z_STREAM_END));
    }
    // The header fields for both sizes are 32 bits wide, so larger values cannot be recorded.
    if (total > 0xFFFFFFFFLL || stored.size() > 0xFFFFFFFFLL)
        raiseTVNException(msgCompressError());
    m_crc = crc;
    m_uncompressedSize = quint32(total);
    m_flags &= ~FlagEncrypted;
    packStored(stored.data());
}

void CTVNZipFileEntry::decompressToFile(const QString &path)
{
    if ((m_flags & FlagEncrypted) || m_method != 8)
        raiseTVNException(msgDecompressFileOnly());
    // Streams to the file: the unpacked content is never held whole.
    saveToFile(path);
}

// Leaves the device at the first stored byte, just past the name and extra field. The stored bytes
// themselves are attached separately.
void CTVNZipFileEntry::readLocalHeader(QIODevice *device)
{
    const QByteArray h = readExactly(device, LocalHeaderSize);
    if (get32(h, 0) != LocalSignature)
        raiseTVNException(msgIllegalFormat());
    m_versionNeeded = get16(h, 4);
    m_flags = get16(h, 6);
    m_method = get16(h, 8);
    m_dosTime = get16(h, 10);
    m_dosDate = get16(h, 12);
    m_crc = get32(h, 14);
    m_compressedSize = get32(h, 18);
    m_uncompressedSize = get32(h, 22);
    m_name = PlatformCodec::fromGbk(readExactly(device, get16(h, 26)));
    m_extra = readExactly(device, get16(h, 28));
}

// CRC and sizes go into the m_central fields and leave the local ones alone; setSizes can carry
// them over. Name and extra field are shared with the local header, so whichever record is read
// last wins.
void CTVNZipFileEntry::readCentralHeader(QIODevice *device)
{
    const QByteArray h = readExactly(device, CentralHeaderSize);
    if (get32(h, 0) != CentralSignature)
        raiseTVNException(msgIllegalFormat());
    m_versionMadeBy = get16(h, 4);
    m_centralCrc = get32(h, 16);
    m_centralCompressedSize = get32(h, 20);
    m_centralUncompressedSize = get32(h, 24);
    const int nameLength = get16(h, 28);
    const int extraLength = get16(h, 30);
    const int commentLength = get16(h, 32);
    m_diskStart = get16(h, 34);
    m_internalAttributes = get16(h, 36);
    m_externalAttributes = get32(h, 38);
    m_localOffset = get32(h, 42);
    m_name = PlatformCodec::fromGbk(readExactly(device, nameLength));
    m_extra = readExactly(device, extraLength);
    m_comment = PlatformCodec::fromGbk(readExactly(device, commentLength));
}

void CTVNZipFileEntry::readDataDescriptor(QIODevice *device)
{
    QByteArray d = readExactly(device, 12);
    // The signature is optional. With it the record has 16 bytes, so the first 4 are dropped and 4
    // more are read; without it the 12 bytes already are the CRC and both sizes.
    if (get32(d, 0) == DescriptorSignature)
        d = d.mid(4) + readExactly(device, 4);
    m_crc = get32(d, 0);
    m_compressedSize = get32(d, 4);
    m_uncompressedSize = get32(d, 8);
}

// Five 16-bit fields, three 32-bit ones and two 16-bit lengths make 10 + 12 + 4 = 26 bytes. Both
// headers use this, so a change of order or width here alters both records.
QByteArray CTVNZipFileEntry::localHeaderBody(const QByteArray &name) const
{
    QByteArray h;
    put16(h, m_versionNeeded);
    put16(h, m_flags);
    put16(h, m_method);
    put16(h, m_dosTime);
    put16(h, m_dosDate);
    put32(h, m_crc);
    put32(h, m_compressedSize);
    put32(h, m_uncompressedSize);
    put16(h, quint16(name.size()));
    put16(h, quint16(m_extra.size()));
    return h;
}

void CTVNZipFileEntry::writeLocalHeader(QIODevice *device)
{
    const QByteArray name = PlatformCodec::toGbk(m_name);
    // Lengths are tested on the encoded bytes, not the characters, before they are cut to 16 bits:
    // 65536 would otherwise be written as 0.
    if (name.size() > 0xFFFF || m_extra.size() > 0xFFFF)
        raiseTVNException(msgIllegalFormat());
    QByteArray h;
    put32(h, LocalSignature);
    writeAll(device, h + localHeaderBody(name) + name + m_extra);
}

// m_localOffset must already hold the position of this entry's local header, since readers find
// the entry through it.
void CTVNZipFileEntry::writeCentralHeader(QIODevice *device)
{
    const QByteArray name = PlatformCodec::toGbk(m_name);
    const QByteArray comment = PlatformCodec::toGbk(m_comment);
    if (name.size() > 0xFFFF || m_extra.size() > 0xFFFF || comment.size() > 0xFFFF)
        raiseTVNException(msgIllegalFormat());
    QByteArray h;
    put32(h, CentralSignature);
    put16(h, m_versionMadeBy);
    // The central record repeats the local header's 26 bytes exactly.
    h += localHeaderBody(name);
    put16(h, quint16(comment.size()));
    put16(h, m_diskStart);
    put16(h, m_internalAttributes);
    put32(h, m_externalAttributes);
    put32(h, m_localOffset);
    writeAll(device, h + name + m_extra + comment);
}

// Writes the 16-byte form with the signature, which readDataDescriptor recognises.
void CTVNZipFileEntry::writeDataDescriptor(QIODevice *device)
{
    QByteArray d;
    put32(d, DescriptorSignature);
    put32(d, m_crc);
    put32(d, m_compressedSize);
    put32(d, m_uncompressedSize);
    writeAll(device, d);
}
