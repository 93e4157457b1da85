#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// MD5 (RFC 1321).
struct TvMD5Context
{
    quint32 state[4];
    quint64 bitCount;
    unsigned char buffer[64];
};

void md5Init(TvMD5Context &context);
// The block transform: one 64-byte block into the state.
void md5Transform(quint32 state[4], const unsigned char block[64]);
void md5Update(TvMD5Context &context, const void *data, size_t length);
// Feeds the whole device, read from position 0 in steps of 16,384 bytes.
// False when a read fails.
bool md5UpdateFromDevice(TvMD5Context &context, QIODevice *device);
void md5Final(TvMD5Context &context, unsigned char digest[16]);

// 32 upper-case hexadecimal digits; empty when the data cannot be read.
// The digest of the bytes fed so far as 32 upper-case hexadecimal digits
// (the context is finalised on a copy).
QString md5HexDigest(TvMD5Context context);
QString md5DeviceDigest(QIODevice *device);
QString fileMD5(const QString &path);
