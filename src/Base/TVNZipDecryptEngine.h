#pragma once

#include "Base/TVNZipCipherKeys.h"

#include <QString>

// Decrypting side of PKWARE traditional encryption.
class TVNZipDecryptEngine
{
public:
    TVNZipDecryptEngine() = default;
    virtual ~TVNZipDecryptEngine() = default;

    // Sets up the keys and decrypts the 12 header bytes in place; accepted
    // when the last one equals the check value's highest byte.
    bool checkHeader(const QString &password, quint32 check, char header[12]);
    void decrypt(char *data, qint64 length);

    bool ready() const { return m_ready; }
    const TVNZipCipherKeys &keys() const { return m_keys; }

private:
    bool m_ready = false;
    TVNZipCipherKeys m_keys;
};
