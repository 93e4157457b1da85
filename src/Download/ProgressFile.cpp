/*
 * Converts segment records to and from the bytes of the progress file. The writer puts the result
 * of makeStamp into the header's reserved bytes before calling encode, which copies them as they
 * are. decode rebuilds the stamp from the resource expected now and gives out records only if it
 * matches and the ranges fit together.
 */
#include "Download/ProgressFile.h"

#include "Platform/core/PlatformEncoding.h"
#include "Platform/core/PlatformNamedMutex.h"

#include <algorithm>
#include <cstring>

namespace tvd {

namespace {

const char Magic[4] = {'Z', 'T', 'R', '1'};
constexpr size_t SizeOffset = 4;
constexpr size_t UrlHashOffset = 12;
// The second hash ends at byte 44; the remaining 20 bytes stay zero and take part in the
// comparison as well.
constexpr size_t ValidatorHashOffset = 28;
constexpr size_t HashBytes = 16;

// Shifting rather than copying memory keeps the file the same on hosts of either byte order.
void putLe(uint8_t *out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

uint64_t getLe(const uint8_t *in, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t(in[i]) << (8 * i);
    return value;
}

void putHash(uint8_t *out, const std::string &text)
{
    const std::string hex = PlatformEncoding::sha256Hex(text);
    // Two hex digits make one byte, so the first 32 digits of the SHA-256 are kept.
    for (size_t i = 0; i < HashBytes && 2 * i + 1 < hex.size(); ++i)
        out[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
}

} // namespace

std::array<uint8_t, 64> ProgressFile::makeStamp(const Stamp &stamp)
{
    std::array<uint8_t, 64> out{};
    std::memcpy(out.data(), Magic, sizeof Magic);
    putLe(out.data() + SizeOffset, uint64_t(stamp.fileSize), 8);
    putHash(out.data() + UrlHashOffset, stamp.url);
    putHash(out.data() + ValidatorHashOffset, stamp.validator);
    return out;
}

std::string ProgressFile::encode(const PROGRESS_HEADER &header, const std::vector<SEGMENT_RECORD> &records)
{
    std::string bytes(HeaderSize + RecordSize * records.size(), '\0');
    uint8_t *p = reinterpret_cast<uint8_t *>(&bytes[0]);
    putLe(p, uint32_t(header.count), 4);
    std::memcpy(p + 4, header.reserved.data(), header.reserved.size());
    p += HeaderSize;
    for (const SEGMENT_RECORD &r : records) {
        putLe(p, uint64_t(r.start), 8);
        putLe(p + 8, uint64_t(r.length), 8);
        putLe(p + 16, uint64_t(r.done), 8);
        p += RecordSize;
    }
    return bytes;
}

bool ProgressFile::decode(const std::string &bytes, const Stamp &stamp, PROGRESS_HEADER *header,
                          std::vector<SEGMENT_RECORD> *records)
{
    records->clear();
    if (bytes.size() < HeaderSize)
        return false;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    PROGRESS_HEADER h;
    h.count = int32_t(uint32_t(getLe(p, 4)));
    std::memcpy(h.reserved.data(), p + 4, h.reserved.size());
    if (h.reserved != makeStamp(stamp))
        return false;
    // Bounding count first limits the size needed to 68 + 24 * 4096 = 98372 bytes. Extra bytes
    // after the records are tolerated.
    if (h.count < 1 || h.count > MaxSegments || bytes.size() < HeaderSize + RecordSize * size_t(h.count))
        return false;
    // Collected locally, so a failure part way leaves records empty and header unchanged.
    std::vector<SEGMENT_RECORD> read;
    p += HeaderSize;
    for (int32_t k = 0; k < h.count; ++k, p += RecordSize) {
        SEGMENT_RECORD r;
        r.start = int64_t(getLe(p, 8));
        r.length = int64_t(getLe(p + 8, 8));
        r.done = int64_t(getLe(p + 16, 8));
        // Subtracting avoids overflow in start + length. With a size of 100, start 90 and length
        // 20 fail because 20 exceeds 10.
        if (r.start < 0 || r.length < 0 || r.done < 0 || r.start > stamp.fileSize
            || r.length > stamp.fileSize - r.start)
            return false;
        read.push_back(r);
    }
    // Outstanding ranges may not overlap, or two segments would write the
    // same bytes.
    std::vector<SEGMENT_RECORD> live;
    for (const SEGMENT_RECORD &r : read) {
        // Empty ranges write nothing, so they skip the overlap test but stay in the result.
        if (r.length > 0)
            live.push_back(r);
    }
    std::sort(live.begin(), live.end(), [](const SEGMENT_RECORD &a, const SEGMENT_RECORD &b) { return a.start < b.start; });
    // After sorting, comparing neighbours is enough. A range of 0 to 50 followed by one starting
    // at 50 only touches it and passes.
    for (size_t i = 1; i < live.size(); ++i) {
        if (live[i - 1].start + live[i - 1].length > live[i].start)
            return false;
    }
    *header = h;
    *records = std::move(read);
    return true;
}

} // namespace tvd
