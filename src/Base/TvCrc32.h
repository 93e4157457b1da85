#pragma once

#include <QByteArray>
#include <QtGlobal>

// Standard CRC-32 (reflected polynomial 0xEDB88320, start all ones, result
// complemented).
quint32 crc32Bytes(const QByteArray &bytes);
quint32 crc32Bytes(const char *data, qint64 length, quint32 crc = 0);
// One table step, no complementing (the cipher's key update).
quint32 crc32Update(quint8 byte, quint32 crc);
