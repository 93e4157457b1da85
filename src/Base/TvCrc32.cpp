/*
 * Computes CRC-32 through zlib, over whole buffers or as a single table step.
 */
#include "Base/TvCrc32.h"

#include <zlib.h>

quint32 crc32Bytes(const QByteArray &bytes)
{
    return crc32Bytes(bytes.constData(), bytes.size());
}

quint32 crc32Bytes(const char *data, qint64 length, quint32 crc)
{
    uLong value = crc;
    const auto *p = reinterpret_cast<const Bytef *>(data);
    while (length > 0) {
        // zlib's count is narrower than qint64, so long data goes in pieces, each continuing from
        // the last value.
        const uInt piece = uInt(qMin<qint64>(length, 1 << 30));
        value = ::crc32(value, p, piece);
        p += piece;
        length -= piece;
    }
    return quint32(value);
}

quint32 crc32Update(quint8 byte, quint32 crc)
{
    static const z_crc_t *table = get_crc_table();
    return (crc >> 8) ^ quint32(table[(crc ^ byte) & 0xFF]);
}
