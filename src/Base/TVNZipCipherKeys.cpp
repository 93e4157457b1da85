/*
 * Runs the three-key stream cipher of traditional zip encryption. After init has mixed in the
 * password, bytes must pass in order, since each one changes the keys for the next.
 */
#include "Base/TVNZipCipherKeys.h"

#include "Base/TvCrc32.h"

void TVNZipCipherKeys::init(const QString &password)
{
    key0 = 0x12345678;
    key1 = 0x23456789;
    key2 = 0x34567890;
    for (const QChar c : password)
        update(quint8(c.unicode() & 0xFF));
}

void TVNZipCipherKeys::update(quint8 plain)
{
    key0 = crc32Update(plain, key0);
    key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
    key2 = crc32Update(quint8(key1 >> 24), key2);
}

quint8 TVNZipCipherKeys::streamByte() const
{
    const quint16 k = quint16((key2 & 0xFFFD) | 2);
    return quint8((quint32(k) * (k ^ 1)) >> 8);
}

quint8 TVNZipCipherKeys::encrypt(quint8 plain)
{
    const quint8 c = plain ^ streamByte();
    update(plain);
    return c;
}

quint8 TVNZipCipherKeys::decrypt(quint8 cipher)
{
    const quint8 p = cipher ^ streamByte();
    // The keys advance on the plain byte, as in encrypt, which keeps both directions in step.
    update(p);
    return p;
}
