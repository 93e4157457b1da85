/*
 * Estimates the memory that reading a 7z archive takes by walking its header, without unpacking
 * any file data. scan checks the fixed start of the file, loads the header it points to, unpacks
 * that if it is itself compressed, and then adds up header bytes, record costs and the most
 * demanding folder. The parsing functions share one forward-moving HeaderReader, so each must
 * consume its section completely and in the format's order. A parsing failure is thrown as
 * ScanError from any depth and becomes the result of scan. m_needed is raised before each limit
 * check, ahead of the allocations it covers.
 */
#include "Base/Tv7zArchiveScan.h"

#include "Base/TvCrc32.h"

#include <QIODevice>
#include <QtEndian>
#include <QVector>

#include <lzma.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Property ids of the 7z header.
enum PropertyId : quint8 {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEncodedHeader = 0x17
};

const char Signature[6] = {'7', 'z', char(0xBC), char(0xAF), 0x27, 0x1C};
const int SignatureHeaderSize = 32;
const quint64 MaxCodersPerFolder = 64; // as the format's own reader allows
const quint64 MaxStreamsPerCoder = 64;

// What the reader keeps per record it builds from the header, rounded up
// generously: an entry with its name and times, a folder with its coders,
// a stream's size and checksum.
const quint64 FileRecordCost = 256;
const quint64 FolderRecordCost = 512;
const quint64 StreamRecordCost = 32;

// Stays at the maximum instead of wrapping, so huge counts from the header cannot turn into a
// small total that passes the limit.
quint64 addCapped(quint64 a, quint64 b)
{
    return a > ~quint64(0) - b ? ~quint64(0) : a + b;
}

quint64 mulCapped(quint64 a, quint64 b)
{
    // The division finds an overflow before the product is formed; b is tested for zero first
    // because it is the divisor.
    return b != 0 && a > ~quint64(0) / b ? ~quint64(0) : a * b;
}

quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

quint64 le64(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

bool checksumMatches(quint32 computed, quint32 stored)
{
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Lets the fuzzer reach the parser behind the checksums.
    Q_UNUSED(computed)
    Q_UNUSED(stored)
    return true;
#else
    return computed == stored;
#endif
}

// Carries the result out of nested readers in one step; scan catches it at the top.
struct ScanError
{
    Tv7zArchiveScan::Result result;
};

[[noreturn]] void fail(Tv7zArchiveScan::Result result)
{
    throw ScanError{result};
}

// Bounds-checked reader over a header held in memory.
class HeaderReader
{
public:
    // Keeps pointers and no copy, so the byte array must outlive the reader and stay unchanged
    // while it is used.
    explicit HeaderReader(const QByteArray &bytes)
        : m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
    {
    }

    quint64 remaining() const { return quint64(m_end - m_p); }

    quint8 byte()
    {
        if (m_p == m_end)
            fail(Tv7zArchiveScan::Corrupt);
        return quint8(*m_p++);
    }

    // The format's variable-length number: the leading one bits of the first
    // byte count the bytes that follow, little-endian.
    quint64 number()
    {
        // Example: 0x81 0x23 has one leading one bit, so one byte follows and value becomes 0x23.
        // The next bit is clear, and the low bits of the first byte supply 1 << 8, which gives
        // 0x123 = 291. A first byte of 0xFF takes all eight following bytes.
        const quint8 first = byte();
        quint8 mask = 0x80;
        quint64 value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0)
                return value | quint64(first & (mask - 1)) << (8 * i);
            value |= quint64(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }

    // A count of records that each take at least one byte of what follows.
    quint64 count()
    {
        // The check keeps a forged count from causing a large reserve in the callers, and since
        // the header is at most INT_MAX bytes long, their casts to int are lossless.
        const quint64 n = number();
        if (n > remaining())
            fail(Tv7zArchiveScan::Corrupt);
        return n;
    }

    QByteArray bytes(quint64 n)
    {
        if (n > remaining())
            fail(Tv7zArchiveScan::Corrupt);
        // The result is a copy, so it stays valid after the header array is replaced.
        const QByteArray out(m_p, int(n));
        m_p += n;
        return out;
    }

    void skip(quint64 n)
    {
        // Compared before the pointer moves, so m_p cannot pass m_end.
        if (n > remaining())
            fail(Tv7zArchiveScan::Corrupt);
        m_p += n;
    }

    // An attribute this scan does not need: its size, then its bytes.
    void skipData() { skip(number()); }

private:
    const char *m_p;
    const char *m_end;
};

// The defaults of one stream in and one out hold for coders whose flags give no stream counts.
struct Coder
{
    QByteArray methodId;
    QByteArray properties;
    quint64 inStreams = 1;
    quint64 outStreams = 1;
};

// readFolder fills everything but firstPackStream, the sizes and the checksum, which
// readUnpackInfo adds later. Until then unpackSize returns 0, as value does for an index out of
// range.
struct Folder
{
    QVector<Coder> coders;
    quint64 outStreams = 0;
    quint64 firstPackStream = 0; // index among all pack streams
    quint64 packStreams = 0;
    QVector<quint64> unpackSizes;
    quint64 finalOutIndex = 0; // the out stream no bind pair consumes
    bool crcDefined = false;
    quint32 crc = 0;

    quint64 unpackSize() const { return unpackSizes.value(int(finalOutIndex)); }
};

struct StreamsInfo
{
    quint64 packPos = 0;
    QVector<quint64> packSizes;
    QVector<Folder> folders;
    quint64 substreams = 0;
};

// Bit vector of `n` items; the number of set bits.
quint64 readDefinedCount(HeaderReader &r, quint64 n, QVector<bool> *defined = nullptr)
{
    // Set to true beforehand, so the all-defined case can return without visiting the items.
    if (defined)
        defined->fill(true, int(n));
    if (r.byte() != 0) // all defined
        return n;
    quint64 setBits = 0;
    quint8 current = 0;
    for (quint64 i = 0; i < n; ++i) {
        // Items run from the highest bit down: item 9 is bit 0x40 of the second byte. As each
        // eight items use up a byte, an excessive n ends at the end of the header with Corrupt.
        if (i % 8 == 0)
            current = r.byte();
        const bool bit = current & (0x80 >> (i % 8));
        setBits += bit ? 1 : 0;
        if (defined)
            (*defined)[int(i)] = bit;
    }
    return setBits;
}

void readPackInfo(HeaderReader &r, StreamsInfo &info)
{
    // Counted from the end of the 32-byte signature header, which scan adds before seeking.
    info.packPos = r.number();
    const quint64 n = r.count();
    // Sizes are required; other attributes before them are skipped.
    for (;;) {
        const quint8 id = r.byte();
        if (id == kSize)
            break;
        // The section may not end before its sizes, because folders refer to them by index.
        if (id == kEnd)
            fail(Tv7zArchiveScan::Corrupt);
        r.skipData();
    }
    info.packSizes.reserve(int(n));
    for (quint64 i = 0; i < n; ++i)
        info.packSizes.append(r.number());
    for (;;) {
        const quint8 id = r.byte();
        if (id == kEnd)
            break;
        if (id == kCrc) {
            // The checksum values are not needed, so just the defined ones, four bytes each, are
            // stepped over.
            r.skip(mulCapped(readDefinedCount(r, n), 4));
            continue;
        }
        r.skipData();
    }
}

Folder readFolder(HeaderReader &r)
{
    Folder folder;
    const quint64 coders = r.number();
    // The upper bound also limits the totals: 64 coders with 64 streams each give at most 4096, so
    // the sums and int casts below cannot overflow.
    if (coders == 0 || coders > MaxCodersPerFolder)
        fail(Tv7zArchiveScan::Unsupported);
    quint64 inTotal = 0;
    for (quint64 i = 0; i < coders; ++i) {
        // The low four bits are the length of the method id, 0x10 announces stream counts and 0x20
        // properties. For example, 0x23 means a three-byte id with properties and one stream each
        // way.
        const quint8 flags = r.byte();
        if (flags & 0xC0) // alternative methods, reserved bit
            fail(Tv7zArchiveScan::Unsupported);
        Coder coder;
        coder.methodId = r.bytes(flags & 0x0F);
        if (flags & 0x10) {
            coder.inStreams = r.number();
            coder.outStreams = r.number();
            if (coder.inStreams > MaxStreamsPerCoder || coder.outStreams > MaxStreamsPerCoder)
                fail(Tv7zArchiveScan::Unsupported);
        }
        if (flags & 0x20)
            coder.properties = r.bytes(r.number());
        inTotal += coder.inStreams;
        folder.outStreams += coder.outStreams;
        folder.coders.append(coder);
    }
    // Must come before the subtraction below, which would wrap at zero.
    if (folder.outStreams == 0)
        fail(Tv7zArchiveScan::Corrupt);
    // Each bind pair feeds one coder's output into another's input, and one output is left over as
    // the folder's result. Two chained coders with one stream each way have one pair, which leaves
    // 2 - 1 = 1 input to be read from the file.
    const quint64 bindPairs = folder.outStreams - 1;
    if (bindPairs > inTotal)
        fail(Tv7zArchiveScan::Corrupt);
    QVector<bool> outBound(int(folder.outStreams), false);
    for (quint64 i = 0; i < bindPairs; ++i) {
        // Read just to move past it; the memory estimate does not depend on which input is bound.
        r.number(); // in index
        const quint64 out = r.number();
        if (out >= folder.outStreams)
            fail(Tv7zArchiveScan::Corrupt);
        outBound[int(out)] = true;
    }
    const int finalOut = outBound.indexOf(false);
    if (finalOut < 0)
        fail(Tv7zArchiveScan::Corrupt);
    folder.finalOutIndex = quint64(finalOut);
    folder.packStreams = inTotal - bindPairs;
    if (folder.packStreams == 0)
        fail(Tv7zArchiveScan::Corrupt);
    // With a single packed stream the format leaves out its index, so there is nothing to read;
    // otherwise one index per stream is stepped over.
    if (folder.packStreams > 1) {
        for (quint64 i = 0; i < folder.packStreams; ++i)
            r.number();
    }
    return folder;
}

void readUnpackInfo(HeaderReader &r, StreamsInfo &info)
{
    // The order is fixed: folder definitions, then the unpack sizes of all folders, then optional
    // attributes up to kEnd.
    if (r.byte() != kFolder)
        fail(Tv7zArchiveScan::Corrupt);
    const quint64 n = r.count();
    if (r.byte() != 0) // folders kept in another stream
        fail(Tv7zArchiveScan::Unsupported);
    info.folders.reserve(int(n));
    quint64 packIndex = 0;
    for (quint64 i = 0; i < n; ++i) {
        Folder folder = readFolder(r);
        // Folders take their packed streams one after another, so the running sum is the index of
        // each folder's first one.
        folder.firstPackStream = packIndex;
        packIndex += folder.packStreams;
        info.folders.append(folder);
    }
    if (r.byte() != kCodersUnpackSize)
        fail(Tv7zArchiveScan::Corrupt);
    // The sizes come after the last folder definition, one for each out stream, hence a second
    // pass.
    for (Folder &folder : info.folders) {
        for (quint64 i = 0; i < folder.outStreams; ++i)
            folder.unpackSizes.append(r.number());
    }
    for (;;) {
        const quint8 id = r.byte();
        if (id == kEnd)
            break;
        if (id == kCrc) {
            QVector<bool> defined;
            // The whole bit vector precedes the checksums, and a folder without a set bit has no
            // four bytes to read.
            readDefinedCount(r, n, &defined);
            for (quint64 i = 0; i < n; ++i) {
                if (defined[int(i)]) {
                    const QByteArray crc = r.bytes(4);
                    info.folders[int(i)].crcDefined = true;
                    info.folders[int(i)].crc = le32(crc.constData());
                }
            }
            continue;
        }
        r.skipData();
    }
}

void readSubStreamsInfo(HeaderReader &r, StreamsInfo &info)
{
    // One stream per folder is assumed unless the header gives its own counts.
    QVector<quint64> perFolder(info.folders.size(), 1);
    quint8 id = r.byte();
    if (id == kNumUnpackStream) {
        for (quint64 &n : perFolder)
            n = r.number();
        id = r.byte();
    }
    info.substreams = 0;
    // These counts have not been checked against the header length, so the sum is capped.
    for (quint64 n : perFolder)
        info.substreams = addCapped(info.substreams, n);
    if (id == kSize) {
        for (quint64 n : perFolder) {
            // Starts at 1 because the last size of a folder is not stored; it follows from the
            // folder's total. Three streams list two sizes, and none or one list nothing.
            for (quint64 i = 1; i < n; ++i)
                r.number();
        }
        id = r.byte();
    }
    // A folder with exactly one stream and a known checksum is not listed again. With one such
    // folder and another of three streams, three checksums are expected here.
    quint64 unknownCrcs = 0;
    for (int i = 0; i < perFolder.size(); ++i) {
        if (perFolder[i] != 1 || !info.folders[i].crcDefined)
            unknownCrcs = addCapped(unknownCrcs, perFolder[i]);
    }
    for (;;) {
        if (id == kEnd)
            break;
        if (id == kCrc) {
            // unknownCrcs may be as large as the capped maximum; the capped product then fails in
            // skip instead of wrapping to a short step.
            r.skip(mulCapped(readDefinedCount(r, unknownCrcs), 4));
        } else {
            r.skipData();
        }
        id = r.byte();
    }
}

void readStreamsInfo(HeaderReader &r, StreamsInfo &info)
{
    // Each section is optional but the order is fixed, so id moves on just when its section was
    // present, and whatever remains must be kEnd.
    quint8 id = r.byte();
    if (id == kPackInfo) {
        readPackInfo(r, info);
        id = r.byte();
    }
    if (id == kUnpackInfo) {
        readUnpackInfo(r, info);
        id = r.byte();
    }
    // Without a substreams section each folder counts as one stream.
    info.substreams = quint64(info.folders.size());
    if (id == kSubStreamsInfo) {
        readSubStreamsInfo(r, info);
        id = r.byte();
    }
    if (id != kEnd)
        fail(Tv7zArchiveScan::Corrupt);
    // Once this check has passed, each folder's packed streams lie within packSizes, which scan
    // relies on when it looks up a size by firstPackStream.
    quint64 packNeeded = 0;
    for (const Folder &folder : info.folders)
        packNeeded += folder.packStreams;
    if (packNeeded > quint64(info.packSizes.size()))
        fail(Tv7zArchiveScan::Corrupt);
}

// Memory of decoding one folder: all its coders run at once.
quint64 folderMemory(const Folder &folder)
{
    quint64 total = 0;
    for (const Coder &coder : folder.coders) {
        // A negative answer means that the coder's properties cannot be used, which makes the
        // whole archive Corrupt.
        const qint64 need = Tv7zArchiveScan::coderMemory(coder.methodId, coder.properties);
        if (need < 0)
            fail(Tv7zArchiveScan::Corrupt);
        total = addCapped(total, quint64(need));
    }
    return total;
}

// Records the reader builds for these streams.
quint64 recordMemory(const StreamsInfo &info)
{
    // Example: one packed stream, one folder and ten substreams give 32 + 512 + 320 = 864 bytes.
    quint64 total = mulCapped(quint64(info.packSizes.size()), StreamRecordCost);
    total = addCapped(total, mulCapped(quint64(info.folders.size()), FolderRecordCost));
    return addCapped(total, mulCapped(info.substreams, StreamRecordCost));
}

bool readFully(QIODevice *device, qint64 offset, char *to, qint64 size)
{
    if (!device->seek(offset))
        return false;
    qint64 done = 0;
    // A device may return less than asked for, so reading goes on until size is reached; an error
    // or an early end gives false.
    while (done < size) {
        const qint64 n = device->read(to + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// An LZMA or LZMA2 filter chain from a coder's properties; the options
// are freed with the object.
class LzmaFilters
{
public:
    LzmaFilters(bool lzma2, const QByteArray &properties)
    {
        m_filters[0].id = lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1;
        // Null until decoding succeeds, so the destructor's free has nothing to release after a
        // failure.
        m_filters[0].options = nullptr;
        // This id ends the chain, as liblzma requires.
        m_filters[1].id = LZMA_VLI_UNKNOWN;
        m_filters[1].options = nullptr;
        m_valid = lzma_properties_decode(&m_filters[0], nullptr,
                                         reinterpret_cast<const uint8_t *>(properties.constData()),
                                         size_t(properties.size()))
            == LZMA_OK;
    }
    ~LzmaFilters() { std::free(m_filters[0].options); }
    // A copy would share the options pointer and free it twice.
    LzmaFilters(const LzmaFilters &) = delete;
    LzmaFilters &operator=(const LzmaFilters &) = delete;

    bool isValid() const { return m_valid; }
    const lzma_filter *chain() const { return m_filters; }

private:
    lzma_filter m_filters[2];
    bool m_valid = false;
};

// Decodes a compressed header: a single LZMA or LZMA2 coder, or stored.
QByteArray decodeHeader(const Coder &coder, const QByteArray &packed, quint64 unpackSize)
{
    // The caller has already held unpackSize against INT_MAX and the memory limit.
    QByteArray out(int(unpackSize), Qt::Uninitialized);
    // Method id 00 is stored data: the bytes are taken as they are, and there must be at least
    // unpackSize of them.
    if (coder.methodId == QByteArray(1, '\0')) {
        if (quint64(packed.size()) < unpackSize)
            fail(Tv7zArchiveScan::Corrupt);
        return packed.left(int(unpackSize));
    }
    const LzmaFilters filters(coder.methodId == QByteArray("\x21", 1), coder.properties);
    if (!filters.isValid())
        fail(Tv7zArchiveScan::Corrupt);
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&stream, filters.chain());
    // Running out of memory is reported as OverLimit, since it says nothing about the archive's
    // validity.
    if (init != LZMA_OK)
        fail(init == LZMA_MEM_ERROR ? Tv7zArchiveScan::OverLimit : Tv7zArchiveScan::Corrupt);
    stream.next_in = reinterpret_cast<const uint8_t *>(packed.constData());
    stream.avail_in = size_t(packed.size());
    stream.next_out = reinterpret_cast<uint8_t *>(out.data());
    stream.avail_out = size_t(out.size());
    // A raw LZMA stream need not carry an end mark: done when the declared
    // size is reached.
    lzma_ret ret = LZMA_OK;
    while (stream.avail_out > 0 && ret == LZMA_OK) {
        // If a call neither takes input nor gives output, the data has run out early, and the loop
        // stops instead of repeating.
        const size_t before = stream.avail_in + stream.avail_out;
        ret = lzma_code(&stream, LZMA_FINISH);
        if (ret == LZMA_OK && stream.avail_in + stream.avail_out == before)
            break;
    }
    // Has to come before fail, which throws and would otherwise leave the decoder's memory
    // allocated.
    lzma_end(&stream);
    if (stream.avail_out != 0 || (ret != LZMA_OK && ret != LZMA_STREAM_END))
        fail(Tv7zArchiveScan::Corrupt);
    return out;
}

} // namespace

Tv7zArchiveScan::Tv7zArchiveScan(quint64 memoryLimit)
    : m_limit(memoryLimit)
{
}

qint64 Tv7zArchiveScan::coderMemory(const QByteArray &methodId, const QByteArray &properties)
{
    // The id is compared as hex text, so 030101 stands for the three bytes 03 01 01. The answer is
    // an estimate in bytes, or -1 when the properties are unusable.
    const QByteArray id = methodId.toHex();
    if (id == "21" || id == "030101") {
        const LzmaFilters filters(id == "21", properties);
        if (!filters.isValid())
            return -1;
        const uint64_t need = lzma_raw_decoder_memusage(filters.chain());
        // liblzma answers UINT64_MAX for a chain it does not support. The cap of 2^62 keeps other
        // values positive in the signed result.
        return need == UINT64_MAX ? -1 : qint64(qMin<uint64_t>(need, uint64_t(1) << 62));
    }
    if (id == "030401") { // PPMd: order, then the model size
        if (properties.size() != 5)
            return -1;
        // The model size is in bytes 1 to 4, and 64 KiB is added for the rest: a 16 MiB model
        // gives 16777216 + 65536 = 16842752.
        return qint64(le32(properties.constData() + 1)) + (64 << 10);
    }
    if (id == "040202") // BZip2: the largest block size's tables
        return 4 << 20;
    if (id == "0303011b") // BCJ2: buffers for its three side streams
        return 256 << 10;
    if (id == "040108" || id == "040109" || id == "03" || id.startsWith("030301") || id.startsWith("030302")
        || id.startsWith("030304") || id.startsWith("030305") || id.startsWith("030307") || id.startsWith("030308")
        || id == "0a" || id == "0b")
        return 64 << 10; // inflate state, branch filters, delta
    return 0; // stored, or a method the reader refuses by itself
}

Tv7zArchiveScan::Result Tv7zArchiveScan::scan(QIODevice *archive)
{
    // Cleared first, so a scan that stops early does not keep the previous archive's figure.
    m_needed = 0;
    try {
        const qint64 fileSize = archive->size();
        char start[SignatureHeaderSize];
        if (fileSize < SignatureHeaderSize || !readFully(archive, 0, start, SignatureHeaderSize)
            || std::memcmp(start, Signature, sizeof Signature) != 0)
            return NotArchive;
        // The 20 bytes covered are the next header's offset (8), size (8) and checksum (4), so
        // these are verified before use.
        if (!checksumMatches(crc32Bytes(start + 12, 20), le32(start + 8)))
            return CrcMismatch;
        const quint64 nextOffset = le64(start + 12);
        const quint64 nextSize = le64(start + 20);
        const quint32 nextCrc = le32(start + 28);
        if (nextSize == 0)
            return Ok; // an empty archive
        const quint64 dataEnd = quint64(fileSize) - SignatureHeaderSize;
        // Subtracting instead of adding offset and size avoids a wrap. In a file of 1000 bytes
        // dataEnd is 968, so an offset of 900 allows a size of at most 68.
        if (nextOffset > dataEnd || nextSize > dataEnd - nextOffset)
            return Corrupt;
        m_needed = nextSize;
        // INT_MAX is a bound of its own, because the size is cast to int for the byte array
        // whatever the limit is.
        if (m_needed > m_limit || nextSize > quint64(INT_MAX))
            return OverLimit;

        QByteArray header(int(nextSize), Qt::Uninitialized);
        if (!readFully(archive, qint64(SignatureHeaderSize + nextOffset), header.data(), qint64(nextSize)))
            return Corrupt;
        if (!checksumMatches(crc32Bytes(header), nextCrc))
            return CrcMismatch;

        // Counts the header that is finally kept, and is replaced by the unpacked size if the
        // header was compressed.
        quint64 headerBytes = nextSize;
        HeaderReader first(header);
        quint8 id = first.byte();
        if (id == kEncodedHeader) {
            StreamsInfo encoded;
            readStreamsInfo(first, encoded);
            if (encoded.folders.size() != 1)
                return Corrupt;
            const Folder &folder = encoded.folders.first();
            // decodeHeader runs a single coder over a single packed stream, so longer chains are
            // refused here.
            if (folder.coders.size() != 1 || folder.packStreams != 1)
                return Unsupported;
            const Coder &coder = folder.coders.first();
            const QByteArray method = coder.methodId.toHex();
            if (method != "00" && method != "21" && method != "030101")
                return Unsupported; // encrypted or an unusual method
            const quint64 packSize = encoded.packSizes.value(int(folder.firstPackStream));
            const quint64 unpackSize = folder.unpackSize();
            if (encoded.packPos > dataEnd || packSize > dataEnd - encoded.packPos)
                return Corrupt;
            // The packed header, its unpacked form and the decoder exist at the same time as the
            // first header, so all four are added.
            m_needed = addCapped(addCapped(m_needed, packSize), addCapped(unpackSize, folderMemory(folder)));
            if (m_needed > m_limit || unpackSize > quint64(INT_MAX) || packSize > quint64(INT_MAX))
                return OverLimit;
            QByteArray packed(int(packSize), Qt::Uninitialized);
            if (!readFully(archive, qint64(SignatureHeaderSize + encoded.packPos), packed.data(), qint64(packSize)))
                return Corrupt;
            // first still points at the old bytes and must not be read from here on; the coder and
            // sizes in encoded are copies and stay valid.
            header = decodeHeader(coder, packed, unpackSize);
            // The folder checksum is optional, so it is compared just when the header defines one.
            if (folder.crcDefined && !checksumMatches(crc32Bytes(header), folder.crc))
                return CrcMismatch;
            headerBytes = unpackSize;
        } else if (id != kHeader) {
            return Corrupt;
        }

        // Starts again at the first byte, so a plain header has its id read a second time, and an
        // unpacked one must be plain: a second level of compression gives Corrupt.
        HeaderReader r(header);
        if (r.byte() != kHeader)
            return Corrupt;
        quint64 records = 0;
        quint64 largestFolder = 0;
        id = r.byte();
        if (id == kArchiveProperties) {
            // Properties are an id, a size and data each, and an id of 0 ends the list.
            while (r.byte() != 0)
                r.skipData();
            id = r.byte();
        }
        // Both sections are optional and come in this order; id is advanced just after a match, so
        // an absent section leaves it for the next test.
        for (const quint8 streamsId : {quint8(kAdditionalStreamsInfo), quint8(kMainStreamsInfo)}) {
            if (id != streamsId)
                continue;
            StreamsInfo info;
            readStreamsInfo(r, info);
            records = addCapped(records, recordMemory(info));
            // The maximum and not the sum, as the estimate assumes that one folder is decoded at a
            // time.
            for (const Folder &folder : info.folders)
                largestFolder = qMax(largestFolder, folderMemory(folder));
            id = r.byte();
        }
        // The file count is the first number of the section and all that is needed from it. It is
        // not checked against the header length, and the capped product keeps a huge one from
        // wrapping.
        if (id == kFilesInfo)
            records = addCapped(records, mulCapped(r.number(), FileRecordCost));
        else if (id != kEnd)
            return Corrupt;
        // The header stays in memory while the files are read; the one read
        // here at the start does not.
        m_needed = addCapped(addCapped(headerBytes, records), largestFolder);
        return m_needed > m_limit ? OverLimit : Ok;
    } catch (const ScanError &error) {
        return error.result;
    }
}
