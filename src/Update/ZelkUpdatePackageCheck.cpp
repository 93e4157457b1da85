#include "Update/ZelkUpdatePackageCheck.h"

#include "Common/log/VekUserDataLogUtils.h"
#include "Update/package/ZelkUpdatePinnedKey.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

QString ZelkUpdatePackageCheck::versionFromPackageName(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

ZelkUpdatePackage::Check ZelkUpdatePackageCheck::check(const QString &path, const ZelkNewVersionInfo *reply)
{
    ZelkUpdatePackage::Expectation expected;
    expected.version = versionFromPackageName(path).toStdString();
    if (!ZelkUpdatePackage::isValidVersion(expected.version))
        return ZelkUpdatePackage::Check::VersionMismatch;
    if (reply && reply->hasNewVersion && reply->fileVersion == versionFromPackageName(path)) {
        bool ok = false;
        const qint64 size = reply->fileSize.toLongLong(&ok);
        // A reply always carries a size; one that does not parse cannot match.
        expected.size = ok && size >= 0 ? size : 0;
        expected.md5 = reply->fileMD5.toStdString();
    }
    return ZelkUpdatePackage::verify(QFile::encodeName(path).toStdString(), zelkUpdatePinnedKey(), expected);
}

bool ZelkUpdatePackageCheck::checkOrDiscard(const QString &path, const ZelkNewVersionInfo *reply)
{
    const ZelkUpdatePackage::Check result = check(path, reply);
    if (result == ZelkUpdatePackage::Check::Ok)
        return true;
    qWarning().noquote() << "update package refused:" << path << ZelkUpdatePackage::checkText(result);
    removeWithPartials(path);
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("检测升级"), QStringLiteral("升级包校验失败"), path);
    return false;
}

bool ZelkUpdatePackageCheck::prepareToRun(const QString &path, const ZelkNewVersionInfo *reply)
{
    if (!checkOrDiscard(path, reply))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void ZelkUpdatePackageCheck::removeWithPartials(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".tmp"));
    QFile::remove(path + QStringLiteral(".tmp.cfg"));
}
