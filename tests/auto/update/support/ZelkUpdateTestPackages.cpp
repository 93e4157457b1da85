/*
 * Makes the signed packages, detached signatures and versioned files that updater tests feed in.
 * Both signing functions take their key either from the build's key file or, for otherKey, from a
 * pair generated on the spot. A package is put together from a program part and a payload that lie
 * in a temporary folder until the package writer has used them. Failures come back as false, and
 * the error text of the package library is dropped.
 */
#include "ZelkUpdateTestPackages.h"

#include "Platform/PlatformVersionBlock.h"
#include "UpdatePackage/ZelkUpdatePackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

namespace ZelkUpdateTestPackages {

static bool readKey(ZelkUpdatePackage::PrivateKey *key)
{
    QFile f(qEnvironmentVariable("ZELK_UPDATE_SIGNING_KEY"));
    // The key file holds hex text, trimmed because a final newline is no hex digit. With the
    // variable unset the file name is empty and open() fails.
    return f.open(QIODevice::ReadOnly)
           && ZelkUpdatePackage::fromHex(f.readAll().trimmed().toStdString(), key->data(), key->size());
}

bool haveSigningKey()
{
    ZelkUpdatePackage::PrivateKey key;
    return readKey(&key);
}

bool writePackage(const QString &path, const QString &version, const QByteArray &payload, const QString &stub,
                  bool otherKey)
{
    ZelkUpdatePackage::PrivateKey key;
    if (otherKey) {
        ZelkUpdatePackage::PublicKey unused;
        // The public half is thrown away, so nobody holds a key that matches. This path reads no
        // key file and works even where haveSigningKey() is false.
        ZelkUpdatePackage::generateKeyPair(&key, &unused);
    } else if (!readKey(&key)) {
        return false;
    }
    // The folder is deleted when the function returns, so it outlives the write() call at the end.
    QTemporaryDir temp;
    QString stubPath = stub;
    if (stubPath.isEmpty()) {
        stubPath = temp.filePath(QStringLiteral("stub"));
        // Closed and flushed at the end of this block, before the package writer reads it by name.
        QFile s(stubPath);
        if (!s.open(QIODevice::WriteOnly) || s.write(QByteArray(2000, 's')) != 2000)
            return false;
    }
    const QString payloadPath = temp.filePath(QStringLiteral("payload"));
    QFile p(payloadPath);
    if (!p.open(QIODevice::WriteOnly) || p.write(payload) != payload.size())
        return false;
    // Still in scope during write() below, so without this the last buffered bytes might not be on
    // disk yet.
    p.close();
    ZelkUpdatePackage::Manifest manifest;
    manifest.version = version.toStdString();
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::string error;
    return ZelkUpdatePackage::write(QFile::encodeName(stubPath).toStdString(), QFile::encodeName(payloadPath).toStdString(),
                                    manifest, key, QFile::encodeName(path).toStdString(), &error);
}

ZelkUpdatePackage::DetachedPurpose channelPurpose(const QString &name, const QString &version)
{
    ZelkUpdatePackage::DetachedPurpose purpose;
    purpose.kind = ZelkUpdatePackage::DetachedPurpose::Kind::ChannelPackage;
    purpose.name = name.toStdString();
    purpose.version = version.toStdString();
    return purpose;
}

ZelkUpdatePackage::DetachedPurpose updaterPurpose(const QString &version)
{
    ZelkUpdatePackage::DetachedPurpose purpose;
    purpose.kind = ZelkUpdatePackage::DetachedPurpose::Kind::UpdaterArchive;
    purpose.version = version.toStdString();
    return purpose;
}

bool writeDetachedSignature(const QString &file, const ZelkUpdatePackage::DetachedPurpose &purpose, bool otherKey)
{
    ZelkUpdatePackage::PrivateKey key;
    if (otherKey) {
        ZelkUpdatePackage::PublicKey unused;
        ZelkUpdatePackage::generateKeyPair(&key, &unused);
    } else if (!readKey(&key)) {
        return false;
    }
    std::string signature;
    std::string error;
    // Signs the file as it is now; a test that changes it afterwards has to sign again to match.
    if (!ZelkUpdatePackage::signDetached(QFile::encodeName(file).toStdString(), key, purpose, &signature, &error))
        return false;
    QFile out(file + QStringLiteral(".sig"));
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && out.write(signature.data(), qint64(signature.size())) == qint64(signature.size());
}

QByteArray versionBlock(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    PlatformVersionBlock::Info info;
    for (int i = 0; i < 4; ++i) {
        info.product[i] = i < parts.size() ? quint16(parts.at(i).toUInt()) : 0;
        info.file[i] = info.product[i];
    }
    info.language = 0x0804;
    info.codePage = 0x04b0;
    info.fileVersion = version;
    return PlatformVersionBlock::encode(info);
}

bool writeVersionedFile(const QString &path, const QString &version)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // The 100 filler bytes put the block at an offset, so a reader has to search for it and cannot
    // rely on the start of the file.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QByteArray(100, 'x')) == 100
           && f.write(versionBlock(version)) > 0;
}

} // namespace ZelkUpdateTestPackages
