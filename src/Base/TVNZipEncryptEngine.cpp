/*
 * Builds the encryption header and encrypts buffers in place with one key state that each byte
 * advances, so encrypt must follow makeHeader in output order.
 */
#include "Base/TVNZipEncryptEngine.h"

#include <QRandomGenerator>

QByteArray TVNZipEncryptEngine::makeHeader(const QString &password, quint32 check)
{
    // The random part must not be predictable: it comes from the system's
    // cryptographic source.
    quint32 random[3];
    QRandomGenerator::system()->fillRange(random, 3);
    const auto *randomBytes = reinterpret_cast<const quint8 *>(random);

    QByteArray header(12, '\0');
    m_keys.init(password);
    for (int i = 0; i < 10; ++i)
        header[i] = char(m_keys.encrypt(randomBytes[i]));
    // The keys restart so that the second pass, not the first, leads into the check bytes and the
    // data.
    m_keys.init(password);
    for (int i = 0; i < 10; ++i)
        header[i] = char(m_keys.encrypt(quint8(header.at(i))));
    // A check of 0x12345678 puts 0x34 here and 0x12 in the last byte, before encryption.
    header[10] = char(m_keys.encrypt(quint8(check >> 16)));
    header[11] = char(m_keys.encrypt(quint8(check >> 24)));
    m_ready = true;
    return header;
}

void TVNZipEncryptEngine::encrypt(char *data, qint64 length)
{
    for (qint64 i = 0; i < length; ++i)
        data[i] = char(m_keys.encrypt(quint8(data[i])));
}
