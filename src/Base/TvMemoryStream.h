#pragma once

#include <QBuffer>

// A QBuffer that may own the byte array it works on. Created opened.
class TvMemoryStream : public QBuffer
{
    Q_OBJECT
public:
    explicit TvMemoryStream(QIODevice::OpenMode mode);
    TvMemoryStream(QByteArray *bytes, bool owns, QIODevice::OpenMode mode);
    ~TvMemoryStream() override;

private:
    Q_DISABLE_COPY(TvMemoryStream)
    bool m_owns = false;
    QByteArray *m_bytes = nullptr;
};
