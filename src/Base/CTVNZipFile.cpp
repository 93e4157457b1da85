/*
 * Reads, edits and writes ZIP archives that may carry a tagged header block in front. Loading
 * first tries the directory at the end (loadByDirectory) and, when that is unreadable, walks the
 * local records from the front (loadByScan); both fill the same entry list, header bytes and end
 * record. Entries then either hold their packed bytes or read them from the open source file.
 * Saving writes header block, local records, central records and end record in that order, because
 * each part needs positions known only after the one before it.
 */
#include "Base/CTVNZipFile.h"

#include "Base/CTVNZipFileEntry.h"
#include "Platform/PlatformCodec.h"
#include "Base/TVNException.h"
#include "Base/TVNZipFormat.h"
#include "Base/TvBaseUtils.h"
#include "Base/TvExtractTarget.h"
#include "Base/TvInterfacePtr.h"
#include "Base/TvPathUtils.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <cstring>
#include <zlib.h>

using namespace TVNZipFormat;

namespace {

// The step of the signature search and the size of both inflate buffers.
const qint64 ScanChunk = 65536;

// Position of the next of the given signatures at or after `from`, or -1.
qint64 findSignature(QIODevice *device, qint64 from, std::initializer_list<quint32> signatures, quint32 *found)
{
    const qint64 size = device->size();
    QByteArray buffer;
    for (qint64 at = from; at + 4 <= size; at += ScanChunk) {
        if (!device->seek(at))
            return -1;
        // Each read takes three bytes more than the step, so a signature lying across two chunks
        // is still found: one that starts at byte 65535 has its last bytes at 65536 to 65538,
        // inside the first buffer.
        buffer = device->read(qMin(ScanChunk + 3, size - at));
        for (int i = 0; i + 4 <= buffer.size(); ++i) {
            // A quick test before the full compare; it means that only signatures beginning with
            // "PK" can be found.
            if (buffer.at(i) != 'P' || buffer.at(i + 1) != 'K')
                continue;
            const quint32 sig = get32(buffer, i);
            for (quint32 s : signatures) {
                if (sig == s) {
                    if (found)
                        *found = s;
                    return at + i;
                }
            }
        }
    }
    return -1;
}

// Length of the raw deflate stream starting at `from`, or -1 when it does
// not end inside the device. The output is thrown away.
qint64 deflatedLength(QIODevice *device, qint64 from)
{
    if (!device->seek(from))
        return -1;
    z_stream zs = {};
    // Negative window bits tell zlib that the data is raw deflate, without a zlib header or
    // checksum, which is how ZIP stores it.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return -1;
    QByteArray in(int(ScanChunk), Qt::Uninitialized);
    QByteArray out(int(ScanChunk), Qt::Uninitialized);
    qint64 consumed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const qint64 n = device->read(in.data(), in.size());
        if (n <= 0)
            break;
        zs.next_in = reinterpret_cast<Bytef *>(in.data());
        zs.avail_in = uInt(n);
        // One input chunk can unpack to far more than the output buffer holds, so inflate runs
        // until the chunk is used up; the buffer is overwritten each time.
        while (zs.avail_in > 0 && rc != Z_STREAM_END) {
            zs.next_out = reinterpret_cast<Bytef *>(out.data());
            zs.avail_out = uInt(out.size());
            const uInt before = zs.avail_in;
            rc = inflate(&zs, Z_NO_FLUSH);
            // Counts only what inflate took, not what was read: if the stream ends with 1000 bytes
            // of a 65536-byte chunk left over, 64536 are added. The leftover bytes belong to
            // whatever follows the stream.
            consumed += before - zs.avail_in;
            if (rc != Z_OK && rc != Z_STREAM_END) {
                inflateEnd(&zs);
                return -1;
            }
        }
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? consumed : -1;
}

// An archive loaded from its own file reads each entry's bytes from there
// when needed; from any other device they are copied now, as far as memory
// may hold them.
void keepStoredBytes(CTVNZipFileEntry *entry, QIODevice *device, qint64 dataStart,
                     const std::shared_ptr<QIODevice> &source)
{
    // Nothing is read on this path, so the memory limit below does not apply to it.
    if (source) {
        entry->setStoredSource(source, dataStart);
        return;
    }
    // The size comes from the archive's own records, so it is checked before memory is taken for
    // it.
    if (qint64(entry->localCompressedSize()) > MaxInMemorySize)
        raiseTVNException(msgTooLarge(entry->name()));
    device->seek(dataStart);
    entry->setStoredBytes(readExactly(device, entry->localCompressedSize()));
}

} // namespace

QUuid iidTVNZipFile()
{
    return QUuid(0x0C5D3108, 0xB7B9, 0x4FFE, 0xA2, 0x33, 0xAA, 0x19, 0xE6, 0xA5, 0xFC, 0xD0);
}

CTVNZipFile::CTVNZipFile() : m_entries(true) {}

CTVNZipFile::~CTVNZipFile()
{
    m_entries.clear();
}

TvResult CTVNZipFile::QueryInterface(const QUuid &iid, void **object)
{
    if (object && iid == iidTVNZipFile()) {
        // The pointer handed out carries its own reference, which the caller gives back with
        // Release().
        AddRef();
        *object = static_cast<ITVNZipFile *>(this);
        return TV_S_OK;
    }
    return queryInterfaceImpl(iid, object);
}

int CTVNZipFile::AddRef()
{
    return addRefImpl();
}

int CTVNZipFile::Release()
{
    return releaseImpl();
}

int CTVNZipFile::count()
{
    return m_entries.count();
}

QByteArray CTVNZipFile::header()
{
    return m_header;
}

QString CTVNZipFile::comment()
{
    return m_comment;
}

ITVNZipFileEntry *CTVNZipFile::item(int index)
{
    if (index < 0 || index >= m_entries.count())
        raiseTVNException(msgIndexOutOfBounds());
    CTVNZipFileEntry *entry = m_entries.at(index);
    // This reference belongs to the caller, apart from the list's hold on the entry.
    entry->AddRef();
    return entry;
}

int CTVNZipFile::compressionLevel()
{
    return m_compressionLevel;
}

QString CTVNZipFile::password()
{
    return m_password;
}

void CTVNZipFile::setHeader(const QByteArray &header)
{
    m_header = header;
}

void CTVNZipFile::setComment(const QString &comment)
{
    m_comment = comment;
}

void CTVNZipFile::setCompressionLevel(int level)
{
    m_compressionLevel = level;
}

void CTVNZipFile::setPassword(const QString &password)
{
    // Checked before the assignment, so a password that is too long leaves the old one in force.
    if (password.size() > MaxPasswordLength)
        raiseTVNException(msgPasswordTooLong());
    m_password = password;
}

// Creates an entry and appends it to the list. The returned pointer carries no reference for the
// caller, so methods that hand it outside add one. Names are not compared with those already
// there: adding "a" twice gives two entries.
CTVNZipFileEntry *CTVNZipFile::newEntry(const QString &name, int attributes, double days)
{
    auto *entry = new CTVNZipFileEntry(this, name, attributes, days);
    m_entries.add(entry);
    return entry;
}

ITVNZipFileEntry *CTVNZipFile::addEntry(const QString &name)
{
    CTVNZipFileEntry *entry = newEntry(name, 0, 0);
    entry->AddRef();
    return entry;
}

int CTVNZipFile::addFolder(const QString &folder, const QString &base, bool recursive, const QString &nameFilter)
{
    if (!QFileInfo(folder).isDir())
        raiseTVNException(msgDirectoryMissing(folder));
    // Names are made relative to this folder, and the recursion passes it on unchanged. For folder
    // "/a/b" and file "/a/b/sub/x.txt", base "/a" gives "b/sub/x.txt" and an empty base gives
    // "sub/x.txt".
    const QString baseDir = includeTrailingPathDelimiter(base.isEmpty() ? folder : base);
    QDir dir(includeTrailingPathDelimiter(folder));
    if (!nameFilter.isEmpty())
        dir.setNameFilters(splitText(nameFilter, QStringLiteral("|")));
    // Without QDir::AllDirs the name filters apply to folders too: with "*.txt" a subfolder "sub"
    // is neither listed nor entered.
    const QFileInfoList list = dir.entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    const QDir relativeTo(baseDir);
    int added = 0;
    for (const QFileInfo &info : list) {
        const QString relative = relativeTo.relativeFilePath(info.absoluteFilePath());
        if (info.isDir()) {
            // The trailing slash is what marks a folder in a ZIP name. Its time is the moment of
            // adding, not the folder's own.
            newEntry(relative + QLatin1Char('/'), FolderAttributes, daysFromDateTime(QDateTime::currentDateTime()));
            ++added;
            // A link to a folder is listed but not followed: it could loop.
            if (recursive && !info.isSymLink())
                added += addFolder(info.absoluteFilePath(), baseDir, true, nameFilter);
        } else {
            CTVNZipFileEntry *entry = newEntry(relative, 0, 0);
            entry->loadFromFile(info.absoluteFilePath());
            ++added;
        }
    }
    return added;
}

ITVNZipFileEntry *CTVNZipFile::addData(const QString &name, const char *bytes, int size)
{
    CTVNZipFileEntry *entry = newEntry(name, 0, 0);
    entry->AddRef();
    // The holder takes over the reference just added, so an exception in setData() gives it back;
    // release() passes it to the caller.
    TvInterfacePtr<CTVNZipFileEntry> hold(entry);
    if (size != 0 && bytes && size > 0)
        entry->setData(QByteArray(bytes, size));
    return hold.release();
}

ITVNZipFileEntry *CTVNZipFile::addFile(const QString &name, const QString &path)
{
    // Tested before newEntry(), so a missing file returns null and leaves the list unchanged.
    if (!fileExists(path))
        return nullptr;
    CTVNZipFileEntry *entry = newEntry(name, 0, daysFromDateTime(QFileInfo(path).lastModified()));
    entry->AddRef();
    TvInterfacePtr<CTVNZipFileEntry> hold(entry);
    entry->loadFromFile(path);
    return hold.release();
}

ITVNZipFileEntry *CTVNZipFile::addDevice(const QString &name, QIODevice *device)
{
    CTVNZipFileEntry *entry = newEntry(name, 0, 0);
    entry->AddRef();
    TvInterfacePtr<CTVNZipFileEntry> hold(entry);
    // The whole device is read, wherever it stood before. A null device, or one that cannot seek
    // to its start, gives an empty entry and no error.
    if (device && device->seek(0))
        entry->setData(readAllBounded(device));
    else
        entry->setData(QByteArray());
    return hold.release();
}

int CTVNZipFile::indexOf(const QString &name)
{
    // Searches from the back, so of several entries with one name the last added wins: for "a",
    // "b", "a" the result for "a" is 2. The compare is exact, including letter case.
    for (int i = m_entries.count() - 1; i >= 0; --i) {
        if (m_entries.at(i)->name() == name)
            return i;
    }
    return -1;
}

CTVNZipFileEntry *CTVNZipFile::entryNamed(const QString &name)
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : m_entries.at(i);
}

void CTVNZipFile::clear()
{
    m_entries.clear();
}

void CTVNZipFile::remove(int index)
{
    m_entries.removeAt(index);
}

void CTVNZipFile::extractAll(const QString &folder, const QString &mask)
{
    Q_UNUSED(mask)
    TvExtractTarget target(excludeTrailingPathDelimiter(folder));
    if (!target.isOpen())
        raiseTVNException(msgExtractToFileError());
    for (int i = 0; i < m_entries.count(); ++i) {
        CTVNZipFileEntry *entry = m_entries.at(i);
        // The holder takes over the count that the next line adds and gives it back at the end of
        // the round, also on "continue" or an exception. The entry therefore stays alive while it
        // unpacks.
        TvInterfacePtr<CTVNZipFileEntry> hold(entry);
        entry->AddRef();
        bool dotDot = false;
        const QStringList parts = TvExtractTarget::safeParts(entry->name(), &dotDot);
        if (parts.isEmpty())
            continue; // ".." or nothing left of the name: not written
        if (entry->isFolder()) {
            if (!target.makeFolders(parts))
                raiseTVNException(msgUnsafeName(entry->name()));
            continue;
        }
        const bool written = target.writeFile(parts, [entry](QIODevice *out) {
            entry->unpackTo(out);
            return true;
        });
        if (!written)
            raiseTVNException(msgUnsafeName(entry->name()));
    }
}

void CTVNZipFile::extractToBuffer(const QString &name, char *buffer, int size)
{
    CTVNZipFileEntry *entry = entryNamed(name);
    if (!entry || !buffer || size <= 0)
        return;
    // Bytes beyond the data read as zero: 4 bytes of data in a buffer of 10 leave 6 zeros. Longer
    // data is cut to the buffer's size without a terminator. For an unknown name the buffer is not
    // touched at all.
    memset(buffer, 0, size_t(size));
    const QByteArray data = entry->data();
    memcpy(buffer, data.constData(), size_t(qMin(size, data.size())));
}

void CTVNZipFile::extractToDevice(const QString &name, QIODevice *device)
{
    CTVNZipFileEntry *entry = entryNamed(name);
    if (entry)
        entry->saveToDevice(device);
}

QByteArray CTVNZipFile::entryData(const QString &name)
{
    CTVNZipFileEntry *entry = entryNamed(name);
    // An unknown name and an empty entry look the same here; indexOf() tells them apart.
    return entry ? entry->data() : QByteArray();
}

void CTVNZipFile::loadFromFile(const QString &path)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        // An unopened file reads as an empty stream.
        QByteArray empty;
        // With size 0 neither loader finds a record, so a file that cannot be opened ends in the
        // illegal-format exception.
        QBuffer buffer(&empty);
        buffer.open(QIODevice::ReadOnly);
        load(&buffer, nullptr);
        return;
    }
    // The file is passed twice: as the device to parse now and as the source the entries read from
    // later.
    load(file.get(), file);
}

void CTVNZipFile::saveToFile(const QString &path)
{
    // Until commit() the data goes to a temporary file. An exception in saveToDevice() leaves the
    // old file in place, and entries loaded from this same path can still read their bytes during
    // the save.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        raiseTVNException(msgWriteArchiveError(path));
    saveToDevice(&file);
    if (!file.commit())
        raiseTVNException(msgWriteArchiveError(path));
}

void CTVNZipFile::loadFromDevice(QIODevice *device)
{
    if (!device)
        raiseTVNException(msgIllegalFormat());
    if (device->isSequential()) {
        // The directory is at the end: a pipe is read into memory first.
        QByteArray all = readAllBounded(device);
        QBuffer buffer(&all);
        buffer.open(QIODevice::ReadOnly);
        load(&buffer, nullptr);
        return;
    }
    // With no shared source the entries copy their bytes, so they do not need the device
    // afterwards.
    load(device, nullptr);
}

void CTVNZipFile::load(QIODevice *device, const std::shared_ptr<QIODevice> &source)
{
    m_entries.clear();
    m_header.clear();
    const qint64 size = device->size();
    // The archive begins where the device stands, which need not be byte 0.
    qint64 zipStart = device->pos();
    bool headerAccepted = false;
    if (size - zipStart >= 4) {
        const QByteArray tag = device->read(4);
        // The block is the tag, a 4-byte length and that many bytes. With the tag at 0 and a
        // length of 10, the header is bytes 8 to 17, the stream must be longer than 18 bytes, and
        // the records are looked for from 18 on.
        if (tag == QByteArray(HeaderTag, 4)) {
            const QByteArray length = device->read(4);
            if (length.size() == 4) {
                const qint64 after = device->pos();
                const qint64 l = get32(length, 0);
                // At least one byte must follow the header bytes.
                if (after + l < size) {
                    m_header = readExactly(device, l);
                    headerAccepted = true;
                }
            }
            zipStart = device->pos();
        }
    }
    // False means there is no readable directory, and only then is the scan tried. An exception
    // thrown once the directory has been read goes straight to the caller.
    if (!loadByDirectory(device, zipStart, source)) {
        m_entries.clear();
        loadByScan(device, zipStart, source);
    }
    // No header block and no entry: not an archive.
    if (!headerAccepted && m_entries.count() == 0)
        raiseTVNException(msgIllegalFormat());
}

bool CTVNZipFile::loadByDirectory(QIODevice *device, qint64 zipStart, const std::shared_ptr<QIODevice> &source)
{
    const qint64 size = device->size();
    if (size - zipStart < EndRecordSize)
        return false;
    // The end record: the last signature whose comment fits in the stream.
    const qint64 tailStart = qMax(zipStart, size - EndRecordSize - 0xFFFF);
    if (!device->seek(tailStart))
        return false;
    const QByteArray tail = device->read(size - tailStart);
    if (tail.size() != size - tailStart)
        return false;
    int endAt = -1;
    // Going backwards finds the record nearest the end, and the length test rejects a signature
    // whose comment would run past the stream. In a tail of 130 bytes with an 8-byte comment, the
    // search starts at 108 and matches at 100, as 100 + 22 + 8 is 130.
    for (int i = tail.size() - EndRecordSize; i >= 0; --i) {
        if (get32(tail, i) == EndSignature && i + EndRecordSize + get16(tail, i + 20) <= tail.size()) {
            endAt = i;
            break;
        }
    }
    if (endAt < 0)
        return false;
    const qint64 endPos = tailStart + endAt;
    const qint64 centralSize = get32(tail, endAt + 12);
    const qint64 centralOffset = get32(tail, endAt + 16);
    // The directory is located by its size, backwards from the end record, not by its stored
    // offset. With 1000 bytes put in front of an archive whose stored offset is 5000, it is found
    // at 6000; the shift is then 1000, and a local offset of 0 means byte 1000.
    const qint64 centralStart = endPos - centralSize;
    if (centralStart < zipStart)
        return false;
    // Offsets count from the start of the stream; bytes in front of an
    // archive made by another tool shift them all by the same amount.
    const qint64 shift = centralStart - centralOffset;

    QVector<qint64> centralPositions;
    // These entries belong to this vector until the second pass moves them one by one into
    // m_entries, so the failure paths must delete those still in it.
    QVector<CTVNZipFileEntry *> found;
    auto dropFound = [&]() {
        for (CTVNZipFileEntry *e : qAsConst(found))
            delete e;
        found.clear();
    };
    try {
        if (!device->seek(centralStart))
            return false;
        while (device->pos() + CentralHeaderSize <= endPos) {
            centralPositions.append(device->pos());
            auto *entry = new CTVNZipFileEntry(this, QString(), 0, 0);
            found.append(entry);
            entry->readCentralHeader(device);
            // A record's fixed part may fit while its name or other variable part runs into the
            // end record.
            if (device->pos() > endPos)
                raiseTVNException(msgIllegalFormat());
        }
    } catch (const TVNException &) {
        dropFound();
        return false;
    }
    // The records must fill the directory exactly; a remainder too short for another record also
    // sends load() to the scan.
    if (device->pos() != endPos) {
        dropFound();
        return false;
    }

    // From here on the directory is readable: errors are the archive's.
    QSet<qint64> seen;
    // With no entries this stays at the directory's start, so all bytes in front of the directory
    // become the header.
    qint64 firstLocal = centralStart;
    for (int i = 0; i < found.size(); ++i) {
        CTVNZipFileEntry *entry = found.at(i);
        // The list takes the entry over in the next line. That is why the clean-up loops below
        // start at i + 1: entry i would otherwise be deleted twice.
        found[i] = nullptr;
        m_entries.add(entry);
        const qint64 local = qint64(entry->localOffset()) + shift;
        // Each fixed local header must lie between the archive's start and the directory, and no
        // two entries may share one.
        if (local < zipStart || local + LocalHeaderSize > centralStart || seen.contains(local)) {
            for (int k = i + 1; k < found.size(); ++k)
                delete found.at(k);
            raiseTVNException(msgIllegalFormat());
        }
        seen.insert(local);
        firstLocal = qMin(firstLocal, local);
        // Put aside because both headers are read into the same entry again below; a streamed
        // entry's local header may hold zeros for these.
        const quint32 crc = entry->centralCrc();
        const quint32 packed = entry->centralCompressedSize();
        const quint32 unpacked = entry->centralUncompressedSize();
        try {
            device->seek(local);
            entry->readLocalHeader(device);
            // The data's start can only be learned from the local header, whose extra field may
            // differ in length from the central one.
            const qint64 dataStart = device->pos();
            // The central record holds the name and the attributes; a
            // streamed entry's sizes and CRC are only there too.
            device->seek(centralPositions.at(i));
            entry->readCentralHeader(device);
            if (entry->flags() & FlagDataDescriptor)
                entry->setSizes(crc, packed, unpacked);
            if (dataStart + qint64(entry->localCompressedSize()) > centralStart)
                raiseTVNException(msgTruncated(entry->name()));
            keepStoredBytes(entry, device, dataStart, source);
        } catch (...) {
            for (int k = i + 1; k < found.size(); ++k)
                delete found.at(k);
            throw;
        }
    }
    // Without a header block, the bytes in front of the first local record
    // are the header bytes.
    if (m_header.isEmpty() && firstLocal > zipStart) {
        device->seek(zipStart);
        m_header = readExactly(device, firstLocal - zipStart);
    }
    device->seek(endPos);
    m_endRecord = readExactly(device, EndRecordSize);
    // The field at 20 counts bytes of GBK text, not characters. The search above has already
    // checked that this many bytes follow.
    m_comment = PlatformCodec::fromGbk(readExactly(device, get16(m_endRecord, 20)));
    return true;
}

void CTVNZipFile::loadByScan(QIODevice *device, qint64 zipStart, const std::shared_ptr<QIODevice> &source)
{
    const qint64 size = device->size();
    quint32 sig = 0;
    qint64 at = findSignature(device, zipStart, {LocalSignature}, &sig);
    if (at < 0) {
        // With an accepted header block, finding no local record means an archive without entries,
        // not an error.
        if (m_header.isEmpty())
            raiseTVNException(msgIllegalFormat());
        return;
    }
    if (m_header.isEmpty() && at > zipStart) {
        device->seek(zipStart);
        m_header = readExactly(device, at - zipStart);
    }
    // Local records, one after the other.
    for (;;) {
        // Searching, instead of expecting the next record right here, passes over bytes left
        // between two records, such as a data descriptor without a signature. The first central
        // signature ends this loop.
        at = findSignature(device, at, {LocalSignature, CentralSignature}, &sig);
        if (at < 0 || sig != LocalSignature)
            break;
        device->seek(at);
        auto *entry = new CTVNZipFileEntry(this, QString(), 0, 0);
        // Added before anything is read, so the list already owns the entry if a read throws.
        m_entries.add(entry);
        entry->setLocalOffset(quint32(at));
        entry->readLocalHeader(device);
        const qint64 dataStart = device->pos();
        if ((entry->flags() & FlagDataDescriptor) && entry->localCompressedSize() == 0) {
            // Streamed without sizes: the deflate stream tells its own end,
            // and the data descriptor after it holds the CRC and sizes.
            const qint64 length = entry->method() == 8 ? deflatedLength(device, dataStart) : -1;
            // Only deflate (method 8) marks its own end, so an entry of another method streamed
            // without sizes is refused.
            if (length < 0)
                raiseTVNException(msgTruncated(entry->name()));
            device->seek(dataStart + length);
            entry->readDataDescriptor(device);
            // The packed size from the descriptor must agree with the length that inflate
            // measured.
            if (qint64(entry->localCompressedSize()) != length)
                raiseTVNException(msgIllegalFormat());
        } else {
            if (dataStart + qint64(entry->localCompressedSize()) > size)
                raiseTVNException(msgTruncated(entry->name()));
            device->seek(dataStart + entry->localCompressedSize());
            // The sizes are known here, so the descriptor is only stepped over: signature, CRC and
            // two sizes of four bytes each.
            if (entry->flags() & FlagDataDescriptor) {
                const QByteArray d = device->peek(16);
                if (d.size() == 16 && get32(d, 0) == DescriptorSignature)
                    device->read(16);
            }
        }
        // Remembered first, because keepStoredBytes() may move the device back to the entry's
        // data.
        const qint64 next = device->pos();
        keepStoredBytes(entry, device, dataStart, source);
        at = next;
    }
    // Without any directory the entries keep what their local records gave.
    if (at < 0)
        return;
    // Central records, matched by order.
    int i = 0;
    for (;;) {
        at = findSignature(device, at, {CentralSignature, EndSignature}, &sig);
        if (at < 0)
            return;
        device->seek(at);
        if (sig == EndSignature)
            break;
        // More central records than local ones is an error; fewer is accepted, and the remaining
        // entries keep their local values.
        if (i >= m_entries.count())
            raiseTVNException(msgIndexOutOfBounds());
        CTVNZipFileEntry *entry = m_entries.at(i++);
        // readCentralHeader() is wanted for the name and attributes. The offset, CRC and sizes
        // found by the scan are saved and put back, since they describe where the data really was.
        const quint32 offset = entry->localOffset();
        const quint32 crc = quint32(entry->crc32());
        const quint32 packed = entry->localCompressedSize();
        const quint32 unpacked = entry->uncompressedSize();
        entry->readCentralHeader(device);
        entry->setLocalOffset(offset);
        entry->setSizes(crc, packed, unpacked);
        at = device->pos();
    }
    // The device stands on the end record's signature, after the seek made just before the loop
    // ended.
    m_endRecord = readExactly(device, EndRecordSize);
    m_comment = PlatformCodec::fromGbk(readExactly(device, get16(m_endRecord, 20)));
}

void CTVNZipFile::saveToDevice(QIODevice *device)
{
    if (!device)
        raiseTVNException(msgWriteArchiveError(QString()));
    if (!m_header.isEmpty()) {
        QByteArray block(HeaderTag, 4);
        // The same layout that load() expects. Its rule that a byte must follow the header holds
        // even without entries, because the end record is written in any case.
        put32(block, quint32(m_header.size()));
        writeAll(device, block + m_header);
    }
    for (int i = 0; i < m_entries.count(); ++i) {
        CTVNZipFileEntry *entry = m_entries.at(i);
        // The offset field has 32 bits, so a record cannot begin beyond 0xFFFFFFFF.
        if (device->pos() > 0xFFFFFFFFLL)
            raiseTVNException(msgWriteArchiveError(QString()));
        // Taken from the device, so offsets count from the device's start even if the archive
        // begins further on. The central records written below repeat this value.
        entry->setLocalOffset(quint32(device->pos()));
        entry->storeEmptyAsStored();
        entry->writeLocalHeader(device);
        entry->writeStoredBytes(device);
        // Written right after the data, where loadByScan() looks for it.
        if (entry->method() == 8 && (entry->flags() & FlagDataDescriptor))
            entry->writeDataDescriptor(device);
    }
    const qint64 centralStart = device->pos();
    for (int i = 0; i < m_entries.count(); ++i)
        m_entries.at(i)->writeCentralHeader(device);
    const qint64 centralEnd = device->pos();
    if (centralEnd > 0xFFFFFFFFLL)
        raiseTVNException(msgWriteArchiveError(QString()));
    const QByteArray comment = PlatformCodec::toGbk(m_comment);
    QByteArray end;
    put32(end, EndSignature);
    put16(end, 0);
    put16(end, 0);
    // Only 16 bits are stored, so 65537 entries are written as 1. loadByDirectory() goes by the
    // directory's size and does not use the count.
    put16(end, quint16(m_entries.count() & 0xFFFF));
    put16(end, quint16(m_entries.count() & 0xFFFF));
    put32(end, quint32(centralEnd - centralStart));
    put32(end, quint32(centralStart));
    // The length field and the bytes written are cut at the same limit, so that they agree.
    put16(end, quint16(qMin(comment.size(), 0xFFFF)));
    m_endRecord = end;
    writeAll(device, end + comment.left(0xFFFF));
}

ITVNZipPasswordHandler *CTVNZipFile::passwordHandler()
{
    return m_passwordHandler;
}

void CTVNZipFile::setPasswordHandler(ITVNZipPasswordHandler *handler)
{
    m_passwordHandler = handler;
}
