#include "App/Update/VekUpgradeForUpdateThread.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformPaths.h"
#include "Base/TVNZipFunctions.h"
#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkDownloadManager.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkStaticHelpers.h"
#include "App/Update/ZelkSignedFile.h"
#include "UpdatePackage/ZelkUpdatePackage.h"
#include "UpdatePackage/ZelkUpdatePinnedKey.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString fileMd5Hex(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

bool makeExecutable(const QString &path)
{
    return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
}

} // namespace

VekUpgradeForUpdateThread *VekUpgradeForUpdateThread::instance()
{
    static VekUpgradeForUpdateThread thread;
    return &thread;
}

VekUpgradeForUpdateThread::~VekUpgradeForUpdateThread()
{
    stopThread();
}

QString VekUpgradeForUpdateThread::updaterFolder()
{
    return PlatformPaths::resolveIgnoringCase(PlatformPaths::applicationDir() + QStringLiteral("/../Update"));
}

QString VekUpgradeForUpdateThread::updaterExe()
{
    return updaterFolder() + QLatin1Char('/') + PlatformNames::programName(QStringLiteral("ZelkUpdate.exe"));
}

void VekUpgradeForUpdateThread::doRun()
{
    // A running updater may be about to use its own files: leave it alone
    // and look again next time.
    if (VekMutexUtils::isMutexExist(ZelkCommonConstants::UpdateMutexName)) {
        qDebug() << "updater upkeep: an updater runs; skipped";
        emit sigChecked();
        return;
    }
    const QString exe = updaterExe();
    const QString local = QFileInfo::exists(exe) ? fileVersionNumber(exe) : QStringLiteral("0.0.0.0");
    const QString base = cloudWebsiteUrl();
    const QString reply = ZelkDownloadManager::httpGet(QStringLiteral("%1/%2").arg(base, ZelkApiPaths::UpdateInfoUpdater));
    if (reply.isEmpty() || isInterruptionRequested())
        return;
    const QJsonObject root = QJsonDocument::fromJson(reply.toUtf8()).object();
    const QJsonValue back = root.value(QStringLiteral("rightBackJson"));
    if (root.value(QStringLiteral("success")) != QJsonValue(true) || !back.isObject())
        return;
    const QJsonObject data = back.toObject();
    const QString version = data.value(QStringLiteral("fileVersion")).toString();
    const QString fileName = data.value(QStringLiteral("fileName")).toString();
    const QString downloadUrl = data.value(QStringLiteral("downloadUrl")).toString();
    const QString md5 = data.value(QStringLiteral("fileMD5")).toString().toLower();
    const qint64 size = qint64(data.value(QStringLiteral("fileSize")).toDouble());
    if (compareVersion(version, local) != 1)
        return;

    // Only the base name of the offered file counts, whatever it holds.
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        qWarning().noquote() << "updater upkeep: unusable file name" << fileName;
        return;
    }
    // The signature is the check of what is placed; the offer's MD5 is
    // compared when it carries one.
    if ((!md5.isEmpty() && md5.size() != 32) || size <= 0) {
        qWarning() << "updater upkeep: the offer carries no usable checksum or size; not downloaded";
        return;
    }

    const QString folder = appDataDir() + QStringLiteral("Update");
    QDir().mkpath(folder);
    const QString target = folder + QLatin1Char('/') + name;
    {
        QMutexLocker locker(&m_lock);
        m_expectedSize = size;
        m_expectedMd5 = md5;
        m_expectedVersion = version;
        m_packageUrl = base + downloadUrl;
        if (QFileInfo::exists(target) && m_updaterPlaced)
            QFile::remove(target);
        m_updaterPlaced = false;
    }
    if (!ZelkDownloadManager::start(target, base + downloadUrl, &VekUpgradeForUpdateThread::onDownloadStatus, 0, md5,
                                    true))
        emit sigChecked();
}

void VekUpgradeForUpdateThread::onDownloadStatus(const DOWNLOAD_SOFTWARE_INFO &info)
{
    instance()->handleStatus(info);
}

void VekUpgradeForUpdateThread::handleStatus(const DOWNLOAD_SOFTWARE_INFO &info)
{
    switch (info.status) {
    case DS_NONE:
    case DS_CREATED:
    case DS_DOWNLOADING:
    case DS_MD5_CHECKING:
    case DS_MD5_MATCH:
        return;
    case DS_FINISHED:
        if (info.percent == 100)
            placeDownloadedUpdater(QString::fromStdWString(info.filePath));
        break;
    default:
        break;
    }
    emit sigChecked();
}

bool VekUpgradeForUpdateThread::signatureAccepted(const QString &file, bool checkSizeAndMd5) const
{
    ZelkUpdatePackage::Expectation expected;
    expected.version = m_expectedVersion.toStdString();
    if (checkSizeAndMd5) {
        expected.size = m_expectedSize;
        expected.md5 = m_expectedMd5.toStdString();
    }
    const auto check = ZelkUpdatePackage::verify(QFile::encodeName(file).toStdString(), zelkUpdatePinnedKey(), expected);
    if (check != ZelkUpdatePackage::Check::Ok) {
        qWarning().noquote() << "updater upkeep:" << file << "refused:" << ZelkUpdatePackage::checkText(check);
        return false;
    }
    return true;
}

bool VekUpgradeForUpdateThread::placeDownloadedUpdater(const QString &file)
{
    QMutexLocker locker(&m_lock);
    if (!QFileInfo(file).isFile() || m_expectedSize <= 0)
        return false;
    if (fileSize(file) != m_expectedSize || (!m_expectedMd5.isEmpty() && fileMd5Hex(file) != m_expectedMd5)) {
        qWarning().noquote() << "updater upkeep:" << file << "does not match the offered size and checksum";
        return false;
    }
    m_updaterPlaced = isZipFile(file) ? placeZipEntries(file) : placePlainFile(file);
    return m_updaterPlaced;
}

bool VekUpgradeForUpdateThread::placePlainFile(const QString &file)
{
    if (!signatureAccepted(file, true))
        return false;
    const QString folder = updaterFolder();
    QDir().mkpath(folder);
    const QString temp = updaterExe() + QStringLiteral(".new");
    QFile::remove(temp);
    if (!copyFile(file, temp, false) || !makeExecutable(temp)) {
        QFile::remove(temp);
        return false;
    }
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(updaterExe()).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    qDebug().noquote() << "updater upkeep: placed" << updaterExe();
    return true;
}

bool VekUpgradeForUpdateThread::placeZipEntries(const QString &file)
{
    // Every file of the archive lands beside the updater, where the updater
    // and the main program load libraries from: the archive as a whole must
    // carry the pinned key's signature before anything of it is unpacked.
    if (!ZelkSignedFile::fetchSignatureAndVerify(file, m_packageUrl)) {
        qWarning().noquote() << "updater upkeep:" << file << "refused: the archive is not signed";
        return false;
    }
    const QString folder = updaterFolder();
    QDir().mkpath(folder);
    // Unpacked beside the target first, so that the moves below are renames
    // and a broken archive changes nothing.
    QTemporaryDir staging(folder + QStringLiteral("/.upkeep-XXXXXX"));
    if (!staging.isValid() || unzipFile(file, staging.path(), QString()) <= 0) {
        qWarning().noquote() << "updater upkeep: cannot unpack" << file;
        return false;
    }
    const QString stagedUpdater = staging.path() + QLatin1Char('/') + QFileInfo(updaterExe()).fileName();
    const QString windowsNamed = staging.path() + QStringLiteral("/ZelkUpdate.exe");
    if (!QFileInfo::exists(stagedUpdater) && QFileInfo::exists(windowsNamed))
        QFile::rename(windowsNamed, stagedUpdater);
    if (!QFileInfo(stagedUpdater).isFile() || !signatureAccepted(stagedUpdater, false))
        return false;
    makeExecutable(stagedUpdater);

    QDirIterator it(staging.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    bool ok = true;
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = QDir(staging.path()).relativeFilePath(source);
        const QString target = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
            qWarning().noquote() << "updater upkeep: cannot move" << relative << "into place";
            ok = false;
        }
    }
    if (ok)
        qDebug().noquote() << "updater upkeep: placed the archive's files in" << folder;
    return ok;
}
