#pragma once

#include <QString>

// Downloaded code that carries no signed trailer (channel packages, archives
// of the updater's files) is signed beside its address: the detached
// signature at the package address + ".sig", checked against the key the
// build pins before anything of the file is used.
namespace ZelkSignedFile {

// Fetches url + ".sig" and checks file against it. False, with a log line
// naming why, when the signature is missing, malformed or not the pinned
// key's for these bytes.
bool fetchSignatureAndVerify(const QString &file, const QString &url);

// The check alone, for a signature text already at hand.
bool verify(const QString &file, const QByteArray &signatureText, QString *why = nullptr);

} // namespace ZelkSignedFile
