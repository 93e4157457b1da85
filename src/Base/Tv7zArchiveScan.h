#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// The most memory a 7z archive may need before it is refused.
const quint64 Tv7zDefaultMemoryLimit = quint64(256) << 20;

// Reads the headers of a 7z archive, without decoding any file data, and
// works out how much memory opening it and decoding its largest folder
// would take. Decoders size their windows and tables from what the archive
// declares, so a few hostile header bytes could otherwise ask for gigabytes
// before a single byte of data is checked. A compressed header is decoded
// here (LZMA or LZMA2, the only methods writers use for it) under the same
// limit.
class Tv7zArchiveScan
{
public:
    enum Result {
        Ok,
        NotArchive,  // no 7z signature
        Corrupt,     // headers cut short, out of bounds or malformed
        CrcMismatch, // a header's checksum does not match
        Unsupported, // external or encrypted headers, alternative coders
        OverLimit    // needs more memory than allowed
    };

    explicit Tv7zArchiveScan(quint64 memoryLimit = Tv7zDefaultMemoryLimit);

    // Reads from the device's start; the position afterwards is unspecified.
    Result scan(QIODevice *archive);

    // What the archive would take: its headers in memory, the records made
    // from them and the decoders of the most demanding folder. Valid after
    // Ok and OverLimit (then at least the part that passed the limit).
    quint64 memoryNeeded() const { return m_needed; }
    quint64 memoryLimit() const { return m_limit; }

    // Memory one decoder needs for the given method id and properties;
    // 0 for methods that are not decoded (their reader refuses them).
    // -1 when the properties are malformed.
    static qint64 coderMemory(const QByteArray &methodId, const QByteArray &properties);

private:
    quint64 m_limit;
    quint64 m_needed = 0;
};
