#pragma once

#include "UpdatePackage/ZelkUpdatePackage.h"

#include <QString>

#include <atomic>

// Downloaded code that carries no signed trailer (channel packages, archives
// of the updater's files) is signed beside its address: the detached
// signature at the package address + ".sig", checked against the key the
// build pins before anything of the file is used. The signature names what
// the file is for (kind, channel, version); it is accepted only as that.
namespace ZelkSignedFile {

using Purpose = ZelkUpdatePackage::DetachedPurpose;

// Fetches url + ".sig" and checks file against it as purpose. The fetch
// takes at most a signature's length and fails soon after *stop becomes
// true (null: never stopped); nothing of it is left on disk. False, with a
// log line naming why, when the signature is missing, too long, malformed,
// not the pinned key's for these bytes or made for another purpose.
bool fetchSignatureAndVerify(const QString &file, const QString &url, const Purpose &purpose,
                             const std::atomic<bool> *stop);

// The check alone, for a signature text already at hand.
bool verify(const QString &file, const QByteArray &signatureText, const Purpose &purpose, QString *why = nullptr);

} // namespace ZelkSignedFile
