#pragma once

#include "Base/TVNZipCipherKeys.h"

#include <QByteArray>
#include <QString>

// Encrypting side of PKWARE traditional encryption.
class TVNZipEncryptEngine
{
public:
    TVNZipEncryptEngine() = default;
    virtual ~TVNZipEncryptEngine() = default;

    // Sets up the keys and returns the 12-byte header: ten random bytes,
    // then the check value's bytes 2 and 3, all encrypted. The keys stay
    // where the header left them.
    QByteArray makeHeader(const QString &password, quint32 check);
    void encrypt(char *data, qint64 length);

    bool ready() const { return m_ready; }
    const TVNZipCipherKeys &keys() const { return m_keys; }

private:
    bool m_ready = false;
    TVNZipCipherKeys m_keys;
};
