#pragma once

#include <QIODevice>
#include <QVector>

// A random-access in-memory device whose content lives in fixed blocks of
// 3,800 bytes, so a large content never needs one contiguous buffer and
// growing never moves what is already there. Created opened.
class TvBlockMemoryStream : public QIODevice
{
    Q_OBJECT
public:
    static const qint64 BlockSize = 3800;

    explicit TvBlockMemoryStream(QIODevice::OpenMode mode);
    ~TvBlockMemoryStream() override;

    bool open(QIODevice::OpenMode mode) override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    // Empties the stream (unlike QIODevice::reset, which only rewinds).
    bool reset() override;
    bool canReadLine() const override;

    qint64 blockCount() const { return m_blockCount; }
    qint64 currentBlock() const { return m_currentBlock; }
    qint64 offsetInBlock() const { return m_offsetInBlock; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    Q_DISABLE_COPY(TvBlockMemoryStream)
    void setBlockCount(qint64 count);
    void copyBlockwise(char *out, const char *in, qint64 count);

    QVector<char *> m_blocks;
    qint64 m_size = 0;
    qint64 m_position = 0;
    qint64 m_blockSize = BlockSize;
    qint64 m_blockCount = 0;
    qint64 m_currentBlock = 0;
    qint64 m_offsetInBlock = 0;
};
