/*
 * Computes MD5 digests of memory, devices and files. A context passes through md5Init, then
 * md5Update as often as needed, then md5Final, while md5Transform mixes each full 64-byte block
 * into the state. Bytes that do not fill a block wait in the context's buffer, and their number is
 * derived from bitCount instead of being stored. The digest functions at the end wrap this
 * sequence and return text.
 */
#include "Base/TvMD5.h"

#include <QFile>
#include <QIODevice>

#include <cstring>

namespace {

// c must lie between 1 and 31, as a shift by 32 is undefined; the steps below use 4 to 23.
inline quint32 rotl(quint32 x, int c)
{
    return (x << c) | (x >> (32 - c));
}

// Built from single bytes, so the result is little-endian on every host and p needs no alignment.
inline quint32 load32(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Chooses bit by bit: y where x is 1, z where x is 0.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// G as a sum of two disjoint masks: the adds can run in parallel.
#define MD5_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Carries its own semicolons, which is why the uses below have none. a is both read and replaced,
// so it must be a plain variable.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
    (a) += f((b), (c), (d)) + (x) + (t); \
    (a) = rotl((a), (s)) + (b);

QString hexDigest(const unsigned char digest[16])
{
    static const char digits[] = "0123456789ABCDEF";
    QString text(32, Qt::Uninitialized);
    for (int i = 0; i < 16; ++i) {
        // High half first: the byte 0xAF becomes "AF".
        text[2 * i] = QLatin1Char(digits[digest[i] >> 4]);
        text[2 * i + 1] = QLatin1Char(digits[digest[i] & 15]);
    }
    return text;
}

} // namespace

void md5Init(TvMD5Context &context)
{
    context.state[0] = 0x67452301;
    context.state[1] = 0xEFCDAB89;
    context.state[2] = 0x98BADCFE;
    context.state[3] = 0x10325476;
    context.bitCount = 0;
}

void md5Transform(quint32 state[4], const unsigned char block[64])
{
    quint32 x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = load32(block + 4 * i);
    // Working copies. The incoming state stays untouched until the results are added to it at the
    // end, which chains every block to those before it.
    quint32 a = state[0], b = state[1], c = state[2], d = state[3];

    // Instead of moving values between variables, each step shifts their roles, so four steps
    // update all four once. The first round takes the words in order; the next ones step through
    // them by 5, 3 and 7 modulo 16, starting at 1, 5 and 0.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5Update(TvMD5Context &context, const void *data, size_t length)
{
    const auto *p = static_cast<const unsigned char *>(data);
    // Bytes waiting in the buffer, read before bitCount grows. After 100 bytes, 800 >> 3 = 100 and
    // 100 & 63 = 36.
    size_t used = size_t((context.bitCount >> 3) & 63);
    context.bitCount += quint64(length) << 3;
    if (used) {
        const size_t room = 64 - used;
        // With 36 bytes waiting the room is 28: 27 new bytes are only stored, while 28 complete
        // the block and go on to the transform.
        if (length < room) {
            std::memcpy(context.buffer + used, p, length);
            return;
        }
        std::memcpy(context.buffer + used, p, room);
        md5Transform(context.state, context.buffer);
        p += room;
        length -= room;
    }
    // Whole blocks are hashed straight from the caller's memory, without passing through the
    // buffer.
    while (length >= 64) {
        md5Transform(context.state, p);
        p += 64;
        length -= 64;
    }
    // The buffer is empty at this point, so the remaining 1 to 63 bytes start at its beginning.
    if (length)
        std::memcpy(context.buffer, p, length);
}

bool md5UpdateFromDevice(TvMD5Context &context, QIODevice *device)
{
    // Hashing starts at the front wherever the device stood; one that cannot seek there is
    // refused.
    if (!device || !device->seek(0))
        return false;
    enum { Step = 16384 };
    unsigned char buffer[Step];
    for (;;) {
        // A short read is not the end, only 0 is. After a failed read the context already contains
        // the bytes before it.
        const qint64 n = device->read(reinterpret_cast<char *>(buffer), Step);
        if (n < 0)
            return false;
        md5Update(context, buffer, size_t(n));
        if (n == 0)
            return true;
    }
}

void md5Final(TvMD5Context &context, unsigned char digest[16])
{
    // Saved first, because feeding the padding raises bitCount and the message length must not
    // include it.
    const quint64 bits = context.bitCount;
    unsigned char tail[72];
    const size_t used = size_t((bits >> 3) & 63);
    // Fills up to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes used it is 53, with
    // 60 it is 60, running into a further block. The result is between 1 and 64, so it fits in
    // tail.
    const size_t padding = used < 56 ? 56 - used : 120 - used;
    std::memset(tail, 0, sizeof tail);
    tail[0] = 0x80;
    md5Update(context, tail, padding);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = (unsigned char)(bits >> (8 * i));
    // Completes the last block, so the state is final after this call.
    md5Update(context, length, 8);
    // Each word goes out lowest byte first: 0x67452301 would give 01 23 45 67.
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = (unsigned char)(context.state[i] >> (8 * k));
    }
}

// The context comes by value, so the caller can go on feeding its own.
QString md5HexDigest(TvMD5Context context)
{
    unsigned char digest[16];
    md5Final(context, digest);
    return hexDigest(digest);
}

QString md5DeviceDigest(QIODevice *device)
{
    // A missing device or one not open for reading gives an empty string, as does a failed read
    // below.
    if (!device || !device->isReadable())
        return QString();
    TvMD5Context context;
    md5Init(context);
    if (!md5UpdateFromDevice(context, device))
        return QString();
    unsigned char digest[16];
    md5Final(context, digest);
    return hexDigest(digest);
}

QString fileMD5(const QString &path)
{
    QFile file(path);
    // Unbuffered: the digest reads in large steps and needs no second copy.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QString();
    return md5DeviceDigest(&file);
}
