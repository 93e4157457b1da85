#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tvd {

// One segment's outstanding range and how much of it is in the partial file.
struct SEGMENT_RECORD
{
    int64_t start = 0;
    int64_t length = 0;
    int64_t done = 0;
};

// Head of the progress file: the segment count and 64 reserved bytes, which
// carry the stamp below.
struct PROGRESS_HEADER
{
    int32_t count = 0;
    std::array<uint8_t, 64> reserved{};
};

// The ".tmp.cfg" file: 68 bytes of header, then count records of 24 bytes
// (start, length, done), all little-endian. The reserved bytes hold a stamp
// that ties the records to one resource: a magic, the resource size, a hash
// of the url and a hash of the server's validator (ETag or Last-Modified).
// Only a stamp that matches lets the records be used for a resume.
class ProgressFile
{
public:
    static constexpr size_t HeaderSize = 68;
    static constexpr size_t RecordSize = 24;
    static constexpr int32_t MaxSegments = 4096;

    struct Stamp
    {
        int64_t fileSize = 0;
        std::string url;
        std::string validator;
    };

    static std::array<uint8_t, 64> makeStamp(const Stamp &stamp);

    static std::string encode(const PROGRESS_HEADER &header, const std::vector<SEGMENT_RECORD> &records);

    // Records of a file written for exactly this stamp, each inside the
    // resource and none overlapping. False (records empty) for anything
    // else: short, foreign, stale or damaged files.
    static bool decode(const std::string &bytes, const Stamp &stamp, PROGRESS_HEADER *header,
                       std::vector<SEGMENT_RECORD> *records);
};

} // namespace tvd
