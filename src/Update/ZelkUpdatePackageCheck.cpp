/*
 * Decides whether a package may run and makes the copy that does. check() builds the expectation
 * from the file name and a fitting server reply and leaves the verdict to
 * ZelkUpdatePackage::verify; checkOrDiscard() also deletes and reports a refused package.
 * prepareToRun() checks the original, copies it into an owner-only folder and checks the copy
 * again, so a caller must run the returned path, and nothing when it is empty.
 */
#include "Update/ZelkUpdatePackageCheck.h"

#include "Common/log/VekUserDataLogUtils.h"
#include "UpdatePackage/ZelkUpdatePinnedKey.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

QString ZelkUpdatePackageCheck::versionFromPackageName(const QString &path)
{
    // Cuts only the last suffix: "1.2.3.exe" gives "1.2.3", where baseName() would give "1".
    return QFileInfo(path).completeBaseName();
}

ZelkUpdatePackage::Check ZelkUpdatePackageCheck::check(const QString &path, const ZelkNewVersionInfo *reply)
{
    ZelkUpdatePackage::Expectation expected;
    expected.version = versionFromPackageName(path).toStdString();
    if (!ZelkUpdatePackage::isValidVersion(expected.version))
        return ZelkUpdatePackage::Check::VersionMismatch;
    // A reply about another version says nothing about this file: for a stored 1.2.3 and a reply
    // for 1.2.4, size and MD5 keep their defaults.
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

QString ZelkUpdatePackageCheck::prepareToRun(const QString &path, const ZelkNewVersionInfo *reply)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Copies of earlier runs: their installers have ended (one updater at
    // a time waits for its installer).
    for (const QFileInfo &old : QDir(folder).entryInfoList({QStringLiteral(".run-*")}, QDir::Dirs | QDir::Hidden)) {
        // A link is left alone: removing through it would empty the folder it points to.
        if (!old.isSymLink())
            QDir(old.absoluteFilePath()).removeRecursively();
    }
    if (!checkOrDiscard(path, reply))
        return QString();
    // Until setAutoRemove(false) below, each early return deletes this folder together with the
    // copy.
    QTemporaryDir run(folder + QStringLiteral("/.run-XXXXXX"));
    if (!run.isValid()
        || !QFile::setPermissions(run.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        qWarning().noquote() << "no private folder for the package beside" << path;
        return QString();
    }
    // The copy keeps the file name because check() reads the expected version from it.
    const QString copy = run.path() + QLatin1Char('/') + QFileInfo(path).fileName();
    if (!QFile::copy(path, copy)
        || !QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        qWarning().noquote() << "cannot copy the package to" << copy;
        return QString();
    }
    const ZelkUpdatePackage::Check result = check(copy, reply);
    if (result != ZelkUpdatePackage::Check::Ok) {
        // The original changed between its check and the copy.
        qWarning().noquote() << "update package refused:" << path << ZelkUpdatePackage::checkText(result);
        removeWithPartials(path);
        return QString();
    }
    // The installer needs the copy after this function returns; the next call clears it away by
    // its ".run-" name.
    run.setAutoRemove(false);
    return copy;
}

void ZelkUpdatePackageCheck::removeWithPartials(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".tmp"));
    QFile::remove(path + QStringLiteral(".tmp.cfg"));
}
