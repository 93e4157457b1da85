#pragma once

#include "Base/TVNZipDecryptEngine.h"

#include <QIODevice>

// Decrypts what is read from an inner device (not owned). `start` reads and
// checks the 12-byte header first.
class TVNZipDecryptStream : public QIODevice
{
    Q_OBJECT
public:
    TVNZipDecryptStream(QIODevice *inner, quint32 check, const QString &password);
    ~TVNZipDecryptStream() override;

    // Reads and checks the header; on failure the inner device moves back.
    bool start();
    bool isReady() const { return m_ready; }

    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    Q_DISABLE_COPY(TVNZipDecryptStream)
    quint32 m_check;
    TVNZipDecryptEngine m_engine;
    QString m_password;
    bool m_ready = false;
    QIODevice *m_inner;
};
