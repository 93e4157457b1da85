#include "App/Update/ZelkSignedFile.h"

#include "Common/http/ZelkDownloadManager.h"
#include "UpdatePackage/ZelkUpdatePackage.h"
#include "UpdatePackage/ZelkUpdatePinnedKey.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace ZelkSignedFile {

bool verify(const QString &file, const QByteArray &signatureText, QString *why)
{
    const ZelkUpdatePackage::Check check = ZelkUpdatePackage::verifyDetached(
        QFile::encodeName(file).toStdString(), signatureText.toStdString(), zelkUpdatePinnedKey());
    if (check == ZelkUpdatePackage::Check::Ok)
        return true;
    if (why)
        *why = QString::fromLatin1(ZelkUpdatePackage::checkText(check));
    return false;
}

bool fetchSignatureAndVerify(const QString &file, const QString &url)
{
    // Fetched next to the file, under a name of its own, and read back
    // bounded: the signature is a few hundred bytes at most.
    QTemporaryFile signature(QFileInfo(file).absolutePath() + QStringLiteral("/.sig-XXXXXX"));
    if (!signature.open()) {
        qWarning().noquote() << "signature check:" << file << "refused: no room for its signature";
        return false;
    }
    signature.close();
    const QString sigUrl = url + QStringLiteral(".sig");
    if (!ZelkDownloadManager::downloadTinyFile(sigUrl, signature.fileName())) {
        qWarning().noquote() << "signature check:" << file << "refused: no signature at" << sigUrl;
        return false;
    }
    QFile in(signature.fileName());
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "signature check:" << file << "refused: signature unreadable";
        return false;
    }
    const QByteArray text = in.read(qint64(ZelkUpdatePackage::MaxSignatureText) + 1);
    QString why;
    if (!verify(file, text, &why)) {
        qWarning().noquote() << "signature check:" << file << "refused:" << why;
        return false;
    }
    return true;
}

} // namespace ZelkSignedFile
