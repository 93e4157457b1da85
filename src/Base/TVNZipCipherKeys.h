#pragma once

#include <QString>
#include <QtGlobal>

// The key state of PKWARE traditional encryption, shared by both engines.
struct TVNZipCipherKeys
{
    quint32 key0 = 0x12345678;
    quint32 key1 = 0x23456789;
    quint32 key2 = 0x34567890;

    // Start values, then every UTF-16 unit's low byte of the password.
    void init(const QString &password);
    void update(quint8 plain);
    quint8 streamByte() const;
    quint8 encrypt(quint8 plain);
    quint8 decrypt(quint8 cipher);
};
