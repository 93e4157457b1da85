#pragma once

#include <QByteArray>
#include <QString>

// AES-128 key material kept as settings: 32 hexadecimal digits in the
// registry store. Shared by the frame cipher and the request signature so
// that both read, validate and fall back the same way; values are never
// logged, only the setting's name.
namespace ZelkAesKeySetting {

// The 16 bytes of the setting, or of defaultHex when the setting is absent
// or malformed; *wellFormed is false only for a malformed value, which is
// reported with the owner's name as a warning.
QByteArray read(const char *owner, const QString &keyPath, const QString &name, const QString &defaultHex,
                bool *wellFormed = nullptr);

// AES-128-CBC with PKCS #7 padding of plain; empty when key or iv is not
// 16 bytes.
QByteArray encryptCbc(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);

} // namespace ZelkAesKeySetting
