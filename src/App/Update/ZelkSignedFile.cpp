#include "App/Update/ZelkSignedFile.h"

#include "Common/http/ZelkDownloadManager.h"
#include "UpdatePackage/ZelkUpdatePinnedKey.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace ZelkSignedFile {

bool verify(const QString &file, const QByteArray &signatureText, const Purpose &purpose, QString *why)
{
    const ZelkUpdatePackage::Check check = ZelkUpdatePackage::verifyDetached(
        QFile::encodeName(file).toStdString(), signatureText.toStdString(), zelkUpdatePinnedKey(), purpose);
    if (check == ZelkUpdatePackage::Check::Ok)
        return true;
    if (why)
        *why = QString::fromLatin1(ZelkUpdatePackage::checkText(check));
    return false;
}

bool fetchSignatureAndVerify(const QString &file, const QString &url, const Purpose &purpose,
                             const std::atomic<bool> *stop)
{
    // Fetched next to the file, under a name of its own that goes with this
    // object whatever the outcome.
    QTemporaryFile signature(QFileInfo(file).absolutePath() + QStringLiteral("/.sig-XXXXXX"));
    if (!signature.open()) {
        qWarning().noquote() << "signature check:" << file << "refused: no room for its signature";
        return false;
    }
    signature.close();
    const QString sigUrl = url + QStringLiteral(".sig");
    // A signature is a few hundred bytes: a longer or endless answer is cut
    // off as it arrives, and a stop ends a trickling one.
    if (!ZelkDownloadManager::downloadTinyFile(sigUrl, signature.fileName(), stop,
                                               qint64(ZelkUpdatePackage::MaxSignatureText))) {
        qWarning().noquote() << "signature check:" << file << "refused: no usable signature at" << sigUrl;
        return false;
    }
    QFile in(signature.fileName());
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "signature check:" << file << "refused: signature unreadable";
        return false;
    }
    const QByteArray text = in.read(qint64(ZelkUpdatePackage::MaxSignatureText) + 1);
    QString why;
    if (!verify(file, text, purpose, &why)) {
        qWarning().noquote() << "signature check:" << file << "refused:" << why;
        return false;
    }
    return true;
}

} // namespace ZelkSignedFile
