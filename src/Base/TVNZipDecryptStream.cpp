/*
 * Turns an encrypted zip entry into a readable device: start feeds the 12 header bytes to the
 * engine, and readData then decrypts what the inner device delivers. Position and size are the
 * inner device's own, and writes take nothing.
 */
#include "Base/TVNZipDecryptStream.h"

TVNZipDecryptStream::TVNZipDecryptStream(QIODevice *inner, quint32 check, const QString &password)
    : m_check(check), m_password(password), m_inner(inner)
{
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

TVNZipDecryptStream::~TVNZipDecryptStream()
{
    close();
}

bool TVNZipDecryptStream::start()
{
    m_ready = false;
    if (!m_inner)
        return false;
    char header[12];
    const qint64 got = m_inner->read(header, 12);
    if (got == 12)
        m_ready = m_engine.checkHeader(m_password, m_check, header);
    if (!m_ready && got > 0)
        m_inner->seek(m_inner->pos() - got);
    return m_ready;
}

qint64 TVNZipDecryptStream::pos() const
{
    return m_inner ? m_inner->pos() : 0;
}

qint64 TVNZipDecryptStream::size() const
{
    return m_inner ? m_inner->size() : 0;
}

bool TVNZipDecryptStream::seek(qint64 pos)
{
    if (!m_inner || !m_inner->seek(pos))
        return false;
    return QIODevice::seek(pos);
}

qint64 TVNZipDecryptStream::readData(char *data, qint64 maxSize)
{
    if (!m_inner)
        return 0;
    // Clamps the request to the bytes left: 100 asked with 30 left reads 30.
    const qint64 n = qMin(maxSize, m_inner->size() - m_inner->pos());
    if (n <= 0)
        return 0;
    const qint64 got = m_inner->read(data, n);
    if (got <= 0)
        return 0;
    // After a short read just the got bytes are decrypted, which keeps the keys in step with the
    // data.
    m_engine.decrypt(data, got);
    return got;
}

qint64 TVNZipDecryptStream::writeData(const char *, qint64)
{
    return 0;
}
