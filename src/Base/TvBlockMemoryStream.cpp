/*
 * Keeps a byte stream in a list of equally sized heap blocks behind the QIODevice interface.
 * QIODevice passes its transfers to readData and writeData, which clip the request or grow the
 * storage and leave the copying to copyBlockwise. m_position and the pair m_currentBlock and
 * m_offsetInBlock name the same place, so whatever moves one must move the other.
 */
#include "Base/TvBlockMemoryStream.h"

#include <QtDebug>

#include <cstring>

TvBlockMemoryStream::TvBlockMemoryStream(QIODevice::OpenMode mode)
{
    open(mode);
}

TvBlockMemoryStream::~TvBlockMemoryStream()
{
    setBlockCount(0);
}

bool TvBlockMemoryStream::open(QIODevice::OpenMode mode)
{
    if (mode & (QIODevice::Append | QIODevice::Truncate))
        mode |= QIODevice::WriteOnly;
    if (!(mode & QIODevice::ReadWrite)) {
        qWarning("QBuffer::open: Buffer access not specified");
        return false;
    }
    // Truncate does not empty the content and Append does not move to the
    // end: QIODevice is told neither.
    mode &= ~(QIODevice::Append | QIODevice::Truncate);
    m_position = 0;
    m_currentBlock = 0;
    m_offsetInBlock = 0;
    // Unbuffered: QIODevice's own read buffer would hide the position.
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

qint64 TvBlockMemoryStream::size() const
{
    return m_size;
}

bool TvBlockMemoryStream::seek(qint64 pos)
{
    m_position = pos;
    if (pos >= 0) {
        // With blocks of 3,800 bytes, position 8,000 is block 2, offset 400. The block may not
        // exist yet; a later write allocates it.
        m_currentBlock = pos / m_blockSize;
        m_offsetInBlock = pos % m_blockSize;
    }
    return QIODevice::seek(pos);
}

bool TvBlockMemoryStream::reset()
{
    m_size = 0;
    setBlockCount(0);
    return seek(0);
}

bool TvBlockMemoryStream::canReadLine() const
{
    return isOpen();
}

qint64 TvBlockMemoryStream::readData(char *data, qint64 maxSize)
{
    if (m_position < 0 || maxSize <= 0)
        return 0;
    // Negative when the position lies past the end, which then reads as 0 bytes.
    const qint64 n = qMin(maxSize, m_size - m_position);
    if (n <= 0)
        return 0;
    copyBlockwise(data, nullptr, n);
    m_position += n;
    return n;
}

qint64 TvBlockMemoryStream::writeData(const char *data, qint64 maxSize)
{
    if (m_position < 0 || maxSize <= 0)
        return 0;
    const qint64 newEnd = m_position + maxSize;
    if (newEnd > m_size) {
        // In an empty stream an end of 3,800 gives 3,800 / 3,800 + 1 = 2 blocks, the second one
        // spare.
        if (newEnd > m_blockCount * m_blockSize)
            setBlockCount(newEnd / m_blockSize + 1);
        m_size = newEnd;
    }
    copyBlockwise(nullptr, data, maxSize);
    m_position = newEnd;
    return maxSize;
}

void TvBlockMemoryStream::setBlockCount(qint64 count)
{
    while (m_blockCount > count) {
        delete[] m_blocks.takeLast();
        --m_blockCount;
    }
    while (m_blockCount < count) {
        // Zero-filled, so a gap left by a seek past the end never carries
        // stale heap bytes into a file.
        m_blocks.append(new char[size_t(m_blockSize)]());
        ++m_blockCount;
    }
}

// Exactly one of out and in is set and picks the direction. The caller must have made sure that
// the blocks cover count bytes from the cursor.
void TvBlockMemoryStream::copyBlockwise(char *out, const char *in, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const qint64 room = m_blockSize - m_offsetInBlock;
        const qint64 piece = qMin(count - done, room);
        char *block = m_blocks.at(int(m_currentBlock)) + m_offsetInBlock;
        if (out)
            std::memcpy(out + done, block, size_t(piece));
        else
            std::memcpy(block, in + done, size_t(piece));
        done += piece;
        // From offset 3,700, 300 bytes go as 100 and 200. A piece that fills its block moves the
        // cursor on, possibly to a block not allocated yet.
        if (piece < room) {
            m_offsetInBlock += piece;
        } else {
            ++m_currentBlock;
            m_offsetInBlock = 0;
        }
    }
}
