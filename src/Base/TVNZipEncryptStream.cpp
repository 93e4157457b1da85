/*
 * Encrypts written data into the inner device behind a header that the constructor puts there, so
 * one engine's keys run on from header to data. Position and size come from the inner device, and
 * reads give nothing.
 */
#include "Base/TVNZipEncryptStream.h"

TVNZipEncryptStream::TVNZipEncryptStream(QIODevice *inner, quint32 check, const QString &password)
    : m_inner(inner)
{
    const QByteArray header = m_engine.makeHeader(password, check);
    m_headerWritten = m_inner && m_inner->write(header) == header.size();
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

TVNZipEncryptStream::~TVNZipEncryptStream()
{
    close();
}

qint64 TVNZipEncryptStream::pos() const
{
    return m_inner ? m_inner->pos() : 0;
}

qint64 TVNZipEncryptStream::size() const
{
    return m_inner ? m_inner->size() : 0;
}

bool TVNZipEncryptStream::seek(qint64 pos)
{
    if (!m_inner || !m_inner->seek(pos))
        return false;
    return QIODevice::seek(pos);
}

qint64 TVNZipEncryptStream::readData(char *, qint64)
{
    return 0;
}

qint64 TVNZipEncryptStream::writeData(const char *data, qint64 maxSize)
{
    if (!m_inner || maxSize <= 0)
        return 0;
    // One work buffer, kept between writes and only ever grown.
    if (maxSize > m_buffer.size())
        m_buffer.resize(int(maxSize));
    // The caller's data is const and the engine works in place, hence the copy.
    memcpy(m_buffer.data(), data, size_t(maxSize));
    // The buffer may be longer than this write, so maxSize bounds both calls.
    m_engine.encrypt(m_buffer.data(), maxSize);
    return m_inner->write(m_buffer.constData(), maxSize);
}
