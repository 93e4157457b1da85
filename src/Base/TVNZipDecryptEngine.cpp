/*
 * Decrypts buffers in place; the keys move on with each byte, so checkHeader comes first and data
 * follows in order.
 */
#include "Base/TVNZipDecryptEngine.h"

bool TVNZipDecryptEngine::checkHeader(const QString &password, quint32 check, char header[12])
{
    m_keys.init(password);
    decrypt(header, 12);
    m_ready = quint8(header[11]) == quint8(check >> 24);
    return m_ready;
}

void TVNZipDecryptEngine::decrypt(char *data, qint64 length)
{
    for (qint64 i = 0; i < length; ++i)
        data[i] = char(m_keys.decrypt(quint8(data[i])));
}
