/*
 * Looks for a newer updater at the update service, downloads it, checks it and renames it into the
 * updater's folder. A run passes through doRun in order: version question, offer checks, download,
 * wait, placement. The download service reports on its own thread, where handleStatus stores the
 * outcome under m_lock and wakes the run sleeping in waitForOutcome; m_downloadUrl decides which
 * reports belong to the run. A single program file and an archive take different ways through
 * placeDownloadedUpdater, and each must pass its signature check before anything reaches the
 * updater's folder.
 */
#include "App/Update/VekUpgradeForUpdateThread.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformPaths.h"
#include "Base/TVNZipFunctions.h"
#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkDownloadManager.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkVersionUtils.h"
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

// Reads the file in pieces, so a large one need not fit into memory. toHex writes lower case,
// which is why the offer's MD5 is lowered before the two are compared. An unreadable file gives an
// empty string, which matches no 32-digit checksum.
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

// The thread must end here, while the members and overrides of this class still exist; in the base
// destructor they would already be gone.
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

void VekUpgradeForUpdateThread::requestStop()
{
    // Set before the lock is taken: waitForOutcome tests it with m_lock held, so the run either
    // sees the flag before it sleeps or is already asleep and gets the wake-up.
    m_stop = true;
    {
        QMutexLocker locker(&m_lock);
        m_wake.wakeAll();
    }
    VekThread::requestStop();
}

void VekUpgradeForUpdateThread::doRun()
{
    // A stop asked before the run began still counts.
    m_stop = isInterruptionRequested();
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
    const QString reply = ZelkDownloadManager::httpGet(QStringLiteral("%1/%2").arg(base, ZelkApiPaths::UpdateInfoUpdater),
                                                       &m_stop, ZelkDownloadManager::ReplyMax);
    if (reply.isEmpty() || m_stop)
        return;
    const QJsonObject root = QJsonDocument::fromJson(reply.toUtf8()).object();
    const QJsonValue back = root.value(QStringLiteral("rightBackJson"));
    // success must be the JSON boolean true; a text "true" or the number 1 is refused. A reply
    // that is no JSON object ends here too, as it parses to an empty object.
    if (root.value(QStringLiteral("success")) != QJsonValue(true) || !back.isObject())
        return;
    const QJsonObject data = back.toObject();
    Offer offer;
    offer.version = data.value(QStringLiteral("fileVersion")).toString();
    const QString fileName = data.value(QStringLiteral("fileName")).toString();
    const QString downloadUrl = data.value(QStringLiteral("downloadUrl")).toString();
    offer.md5 = data.value(QStringLiteral("fileMD5")).toString().toLower();
    // A missing size, or one sent as text, becomes 0 and is refused below.
    offer.size = qint64(data.value(QStringLiteral("fileSize")).toDouble());
    offer.packageUrl = base + downloadUrl;
    if (compareVersion(offer.version, local) != 1)
        return;

    // Only the base name of the offered file counts, whatever it holds.
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "pkg\new/updater.zip" becomes "updater.zip"; "pkg/" leaves an empty name and is refused.
    name = name.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        qWarning().noquote() << "updater upkeep: unusable file name" << fileName;
        return;
    }
    // The signature is the check of what is placed; the offer's MD5 is
    // compared when it carries one. The size bounds the download.
    if ((!offer.md5.isEmpty() && offer.md5.size() != 32) || offer.size <= 0) {
        qWarning() << "updater upkeep: the offer carries no usable checksum or size; not downloaded";
        return;
    }

    const QString folder = appDataDir() + QStringLiteral("Update");
    QDir().mkpath(folder);
    const QString target = folder + QLatin1Char('/') + name;
    {
        // The address must be known and the old outcome cleared before the download starts:
        // handleStatus drops reports for any other address, so an early one would be lost and the
        // run would wait on.
        QMutexLocker locker(&m_lock);
        m_offer = offer;
        // Removed only when the last placement succeeded; a file left by a failed or stopped run
        // stays.
        if (QFileInfo::exists(target) && m_updaterPlaced)
            QFile::remove(target);
        m_updaterPlaced = false;
        m_downloadUrl = offer.packageUrl;
        m_hasOutcome = false;
    }
    // Held to the offered size where the bytes are read: a body past it
    // ends the download, and its partial file goes.
    if (!ZelkDownloadManager::start(target, offer.packageUrl, &VekUpgradeForUpdateThread::onDownloadStatus, 0,
                                    offer.md5, true, offer.size)) {
        // With the address empty, handleStatus ignores whatever is still reported.
        QMutexLocker locker(&m_lock);
        m_downloadUrl.clear();
        // Unlocked before the signal: a directly connected slot runs inside emit and would block
        // if it needed m_lock.
        locker.unlock();
        emit sigChecked();
        return;
    }
    DOWNLOAD_SOFTWARE_INFO outcome;
    if (!waitForOutcome(&outcome)) {
        // Stopped: the partial file stays for the next run to resume.
        ZelkDownloadManager::stop(offer.packageUrl);
        QMutexLocker locker(&m_lock);
        m_downloadUrl.clear();
        return;
    }
    // Called with m_lock free, because placeDownloadedUpdater takes it itself and the mutex is not
    // recursive.
    if (outcome.status == DS_FINISHED && outcome.percent == 100)
        placeDownloadedUpdater(QString::fromStdWString(outcome.filePath));
    if (!m_stop)
        emit sigChecked();
}

bool VekUpgradeForUpdateThread::waitForOutcome(DOWNLOAD_SOFTWARE_INFO *outcome)
{
    QMutexLocker locker(&m_lock);
    // wait gives up m_lock while it sleeps, so handleStatus can store the outcome. The loop tests
    // both conditions again after each wake-up or after one second.
    while (!m_hasOutcome && !m_stop)
        m_wake.wait(&m_lock, 1000);
    // An outcome that arrives together with a stop still counts; only a missing one gives false.
    if (!m_hasOutcome)
        return false;
    *outcome = m_outcome;
    m_downloadUrl.clear();
    return true;
}

void VekUpgradeForUpdateThread::onDownloadStatus(const DOWNLOAD_SOFTWARE_INFO &info)
{
    instance()->handleStatus(info);
}

void VekUpgradeForUpdateThread::handleStatus(const DOWNLOAD_SOFTWARE_INFO &info)
{
    // The states listed are steps on the way. Any other one ends the wait, so a failure wakes the
    // run just as DS_FINISHED does.
    switch (info.status) {
    case DS_NONE:
    case DS_CREATED:
    case DS_DOWNLOADING:
    case DS_MD5_CHECKING:
    case DS_MD5_MATCH:
        return;
    default:
        break;
    }
    // Only noted: the run does the work, off the download service's thread.
    QMutexLocker locker(&m_lock);
    // Without the test for empty, a report with an empty address would match while no download is
    // awaited.
    if (m_downloadUrl.isEmpty() || QString::fromStdWString(info.url) != m_downloadUrl)
        return;
    m_outcome = info;
    m_hasOutcome = true;
    m_wake.wakeAll();
}

// The version is checked in both cases. Size and MD5 are left out for a program unpacked from an
// archive, since the offer's values describe the archive and not the program inside it.
bool VekUpgradeForUpdateThread::signatureAccepted(const QString &file, const Offer &offer, bool checkSizeAndMd5)
{
    ZelkUpdatePackage::Expectation expected;
    expected.version = offer.version.toStdString();
    if (checkSizeAndMd5) {
        expected.size = offer.size;
        expected.md5 = offer.md5.toStdString();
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
    Offer offer;
    {
        QMutexLocker locker(&m_lock);
        offer = m_offer;
    }
    // A size of 0 means that no offer has been recorded yet.
    if (!QFileInfo(file).isFile() || offer.size <= 0)
        return false;
    bool placed = false;
    // The size comes first, so a file of the wrong length is not hashed at all.
    if (fileSize(file) != offer.size || (!offer.md5.isEmpty() && fileMd5Hex(file) != offer.md5))
        qWarning().noquote() << "updater upkeep:" << file << "does not match the offered size and checksum";
    else
        placed = isZipFile(file) ? placeZipEntries(file, offer) : placePlainFile(file, offer);
    QMutexLocker locker(&m_lock);
    // A failure is recorded as well: the next run reads this flag when it decides whether to
    // remove the downloaded file.
    m_updaterPlaced = placed;
    return placed;
}

bool VekUpgradeForUpdateThread::placePlainFile(const QString &file, const Offer &offer)
{
    if (!signatureAccepted(file, offer, true))
        return false;
    const QString folder = updaterFolder();
    QDir().mkpath(folder);
    // The copy lies in the updater's own folder, so the rename below stays within one file system
    // and the old updater remains until the new one is complete.
    const QString temp = updaterExe() + QStringLiteral(".new");
    QFile::remove(temp);
    // The execute permission is set on the copy, so the updater never appears under its final name
    // without it.
    if (!copyFile(file, temp, false) || !makeExecutable(temp)) {
        QFile::remove(temp);
        return false;
    }
    // POSIX rename replaces an existing file in one step; QFile::rename would refuse because the
    // target exists.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(updaterExe()).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    qDebug().noquote() << "updater upkeep: placed" << updaterExe();
    return true;
}

bool VekUpgradeForUpdateThread::placeZipEntries(const QString &file, const Offer &offer)
{
    // Every file of the archive lands beside the updater, where the updater
    // and the main program load libraries from: the archive as a whole must
    // carry the pinned key's signature, made for the updater's archive at
    // the offered version, before anything of it is unpacked.
    ZelkSignedFile::Purpose purpose;
    purpose.kind = ZelkSignedFile::Purpose::Kind::UpdaterArchive;
    purpose.version = offer.version.toStdString();
    if (!ZelkSignedFile::fetchSignatureAndVerify(file, offer.packageUrl, purpose, &m_stop)) {
        qWarning().noquote() << "updater upkeep:" << file << "refused: the archive is not signed";
        return false;
    }
    const QString folder = updaterFolder();
    QDir().mkpath(folder);
    // Unpacked beside the target first, so that the moves below are renames
    // and a broken archive changes nothing.
    QTemporaryDir staging(folder + QStringLiteral("/.upkeep-XXXXXX"));
    // The staging folder deletes itself with whatever is left in it on every return below.
    if (!staging.isValid() || unzipFile(file, staging.path(), QString()) <= 0) {
        qWarning().noquote() << "updater upkeep: cannot unpack" << file;
        return false;
    }
    const QString stagedUpdater = staging.path() + QLatin1Char('/') + QFileInfo(updaterExe()).fileName();
    const QString windowsNamed = staging.path() + QStringLiteral("/ZelkUpdate.exe");
    // An archive may hold the program under its Windows name only. It is renamed so that the loop
    // below puts it where updaterExe looks; when both names are present, the platform's own is
    // used.
    if (!QFileInfo::exists(stagedUpdater) && QFileInfo::exists(windowsNamed))
        QFile::rename(windowsNamed, stagedUpdater);
    // The program must pass its own signature check in addition to the archive's.
    if (!QFileInfo(stagedUpdater).isFile() || !signatureAccepted(stagedUpdater, offer, false))
        return false;
    makeExecutable(stagedUpdater);

    QDirIterator it(staging.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    bool ok = true;
    while (it.hasNext()) {
        const QString source = it.next();
        // The archive's subfolders are kept: "lib/a.so" in staging goes to "lib/a.so" in the
        // updater's folder, and "lib" is created first.
        const QString relative = QDir(staging.path()).relativeFilePath(source);
        const QString target = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
            qWarning().noquote() << "updater upkeep: cannot move" << relative << "into place";
            // One failed move does not end the loop: the remaining files are still moved, and the
            // caller gets false.
            ok = false;
        }
    }
    if (ok)
        qDebug().noquote() << "updater upkeep: placed the archive's files in" << folder;
    return ok;
}
