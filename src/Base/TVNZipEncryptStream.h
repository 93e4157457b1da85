#pragma once

#include "Base/TVNZipEncryptEngine.h"

#include <QByteArray>
#include <QIODevice>

// Encrypts everything written to it into an inner device (not owned). The
// 12-byte header is written to the inner device on construction.
class TVNZipEncryptStream : public QIODevice
{
    Q_OBJECT
public:
    TVNZipEncryptStream(QIODevice *inner, quint32 check, const QString &password);
    ~TVNZipEncryptStream() override;

    // False when the header could not be written to the inner device.
    bool headerWritten() const { return m_headerWritten; }

    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    Q_DISABLE_COPY(TVNZipEncryptStream)
    QByteArray m_buffer;
    TVNZipEncryptEngine m_engine;
    QIODevice *m_inner;
    bool m_headerWritten = false;
};
