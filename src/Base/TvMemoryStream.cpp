/*
 * Opens a QBuffer at construction, over its own storage or a given array.
 */
#include "Base/TvMemoryStream.h"

TvMemoryStream::TvMemoryStream(QIODevice::OpenMode mode)
{
    open(mode);
}

TvMemoryStream::TvMemoryStream(QByteArray *bytes, bool owns, QIODevice::OpenMode mode)
    : QBuffer(bytes), m_owns(owns), m_bytes(bytes)
{
    open(mode);
}

TvMemoryStream::~TvMemoryStream()
{
    close();
    // Detaches the buffer before its array may be deleted.
    setBuffer(nullptr);
    if (m_owns)
        delete m_bytes;
}
