/*
 * Unpacks downloaded channel packages into version folders and then puts a new channel list in
 * place. setVersionInfoSlot has to deliver the offer before startInstallSlot brings the paths of
 * the packages, because both later steps read m_info. Each package passes path, version and
 * signature checks, is unpacked into a temporary folder and is renamed into place. A package that
 * fails is skipped without stopping the others or the channel list. m_cancelled is tested between
 * packages and handed to the network calls.
 */
#include "App/Channels/VekChannelInstaller.h"

#include "Platform/PlatformRegistry.h"
#include "Base/TVNZipFunctions.h"
#include "Base/Tv7zExtract.h"
#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkDownloadManager.h"
#include "Common/system/ZelkInstallFolders.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkVersionUtils.h"
#include "App/Channels/VekChannelUpdate.h"
#include "App/Update/ZelkSignedFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

VekChannelInstaller *VekChannelInstaller::instance()
{
    static VekChannelInstaller installer;
    return &installer;
}

void VekChannelInstaller::setVersionInfoSlot(VekChannelsUpdateInfo channelsInfo)
{
    m_info = channelsInfo;
}

// The list is committed after the packages, and also when there were none to install.
void VekChannelInstaller::startInstallSlot(VekChannelsDownloadPathMap channelPathList)
{
    m_pathMap = channelPathList;
    if (m_cancelled)
        return;
    installPackages();
    commitChannelList();
}

void VekChannelInstaller::installPackages()
{
    if (!m_info.canUpdate || m_pathMap.isEmpty())
        return;
    for (const VekChannelUpdateItem &item : qAsConst(m_info.channels)) {
        if (m_cancelled)
            return;
        // Empty for a channel that was refused or whose download failed, as the downloader leaves
        // those out of the map.
        const QString package = m_pathMap.value(item.cId);
        if (package.isEmpty() || !QFileInfo::exists(package))
            continue;
        if (!installPackage(item, package))
            continue;
        // Written only once the new folder is in place, so a failed install leaves the recorded
        // version as it was.
        PlatformRegistry::setString(ZelkRegKeys::Channels + QLatin1Char('\\') + item.name, QStringLiteral("Version"),
                                    item.version);
        QFile::remove(package);
        reportInstalled(item.dbid);
    }
}

// Returns true only when the new version folder is in place. Checks that need no network come
// first, then the signature, then unpacking; each early return after staging is created lets
// QTemporaryDir delete the partial content.
bool VekChannelInstaller::installPackage(const VekChannelUpdateItem &item, const QString &package)
{
    const QString applicationDir = ZelkInstallFolders::applicationDir();
    const QString channels = ZelkInstallFolders::channelsDir(applicationDir);
    const QString folder = ZelkInstallFolders::channelVersionDir(applicationDir, item.path, item.version);
    if (folder.isEmpty() || !ZelkInstallFolders::isPlainFileName(item.name)) {
        qWarning().noquote() << "channel install: channel" << item.cId << "refused: path" << item.path << "or version"
                             << item.version << "does not lead below" << channels;
        return false;
    }
    // A link below Channels could lead the write (or the removal of an
    // older copy) anywhere.
    if (!ZelkInstallFolders::noLinkBelow(channels, folder)) {
        qWarning().noquote() << "channel install: channel" << item.cId << "refused: a link on the way to" << folder;
        return false;
    }
    const QFileInfo existing(folder);
    // An existing folder is later moved aside and deleted, so only one that carries the
    // installer's marker may be replaced.
    if (existing.exists() && !isChannelFolder(folder)) {
        qWarning().noquote() << "channel install: channel" << item.cId << "refused:" << folder
                             << "exists and was not made by the channel installer";
        return false;
    }
    // The reply may offer an older package than the one in place (its
    // signature is genuine, only stale): never step back.
    const QString installed = VekChannelUpdate::installedVersion(item.name);
    // Only a lower version is refused: with 1.3 installed, 1.2 is turned down and its package
    // deleted, while 1.3 goes on and replaces the folder.
    if (compareVersionPadded(item.version, installed) < 0) {
        qWarning().noquote() << "channel install: channel" << item.cId << "version" << item.version
                             << "refused: older than the installed" << installed;
        QFile::remove(package);
        return false;
    }
    // Packages are code: nothing of one is unpacked before its signature
    // is the pinned key's, made for this channel at this version.
    ZelkSignedFile::Purpose purpose;
    // Kind, name and version are part of what is verified, so a valid signature made for another
    // channel or version does not pass here.
    purpose.kind = ZelkSignedFile::Purpose::Kind::ChannelPackage;
    purpose.name = item.name.toStdString();
    purpose.version = item.version.toStdString();
    if (!ZelkSignedFile::fetchSignatureAndVerify(package, item.url, purpose, &m_cancelled)) {
        qWarning().noquote() << "channel install: channel" << item.cId << "version" << item.version
                             << "refused: package not signed";
        QFile::remove(package);
        return false;
    }
    const QString parent = QFileInfo(folder).absolutePath();
    // The link check is repeated because the signature fetch and mkpath have run since the first
    // one, and the folders on the way may have changed.
    if (!QDir().mkpath(parent) || !ZelkInstallFolders::noLinkBelow(channels, folder))
        return false;
    // Unpacked beside the version folder and renamed into place only when
    // every entry was written: a broken package leaves the old state.
    QTemporaryDir staging(parent + QStringLiteral("/.") + QFileInfo(folder).fileName() + QStringLiteral(".part-XXXXXX"));
    if (!staging.isValid())
        return false;
    // The two unpackers report success differently: the zip one with a positive result, so 0 is a
    // failure, the 7z one with exactly 1.
    const bool extracted = isZipFile(package) ? unzipFile(package, staging.path(), QString()) > 0
                                              : extract7z(package, staging.path(), QStringLiteral("x")) == 1;
    if (!extracted) {
        qWarning().noquote() << "channel install: cannot unpack" << package;
        return false;
    }
    // Written before the rename, so the version folder never appears without its marker; without
    // one the next install into it would be refused.
    if (!writeMarker(staging.path()))
        return false;
    QString previous;
    if (QFileInfo::exists(folder)) {
        // A rename cannot replace a folder that has content, so the old one steps aside under a
        // name with the current milliseconds, such as "1.2.old-1700000000000". It is renamed back
        // if the new folder cannot take its place.
        previous = folder + QStringLiteral(".old-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        if (!QDir().rename(folder, previous))
            return false;
    }
    if (!QDir().rename(staging.path(), folder)) {
        if (!previous.isEmpty())
            QDir().rename(previous, folder);
        return false;
    }
    // The folder now has its final name, so the temporary object has nothing left to clean up.
    staging.setAutoRemove(false);
    if (!previous.isEmpty())
        QDir(previous).removeRecursively();
    qDebug().noquote() << "channel install: channel" << item.cId << "version" << item.version << "in" << folder;
    return true;
}

// isDir() and isFile() follow links, so links are ruled out separately for both the folder and the
// marker.
bool VekChannelInstaller::isChannelFolder(const QString &folder)
{
    const QFileInfo info(folder);
    const QFileInfo marker(folder + QLatin1Char('/') + QLatin1String(MarkerName));
    return info.isDir() && !info.isSymLink() && marker.isFile() && !marker.isSymLink();
}

bool VekChannelInstaller::writeMarker(const QString &folder)
{
    QFile marker(folder + QLatin1Char('/') + QLatin1String(MarkerName));
    // An unpacked entry may already have the marker's name. It is removed first, because NewOnly
    // makes open() fail on an existing file.
    if (QFileInfo(marker.fileName()).exists() && !QFile::remove(marker.fileName()))
        return false;
    if (!marker.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    marker.write("Made by the channel installer; replaced with the next version.\n");
    return true;
}

// Both staged files are removed only after both copies succeeded; on an earlier return they stay
// in the staging folder.
void VekChannelInstaller::commitChannelList()
{
    if (m_cancelled || !m_info.hasInfo)
        return;
    QDir().mkpath(VekChannelUpdate::stagingDir());
    const QString stagedInfo = VekChannelUpdate::stagingDir() + QStringLiteral("/channelinfo.ini");
    // The update time is put into the staged file first, so it reaches the application folder
    // together with the list it belongs to.
    if (!setSettingsValue(stagedInfo, QStringLiteral("config/updateAt"), m_info.updatedAt))
        return;
    if (!QFileInfo::exists(m_info.channelIniPath))
        return;
    const QString applicationDir = ZelkInstallFolders::applicationDir();
    // copyFile writes a temporary file and renames it over the target, so a
    // reader sees the old list or the new one, never a part.
    if (!copyFile(m_info.channelIniPath, applicationDir + QStringLiteral("/channel.ini"), false)
        || !copyFile(stagedInfo, applicationDir + QStringLiteral("/channelinfo.ini"), false)) {
        qWarning() << "channel install: the new channel list could not be put in place";
        return;
    }
    QFile::remove(m_info.channelIniPath);
    QFile::remove(stagedInfo);
    reportInstalled(m_info.dbid);
}

// Serves packages and the channel list alike, each with its own dbid. The outcome of the post is
// not looked at, so a failed report does not undo an install.
void VekChannelInstaller::reportInstalled(int dbid)
{
    ZelkDownloadManager::httpPost(QStringLiteral("%1/api/v1/channel?dbid=%2").arg(companionWebsiteSetting()).arg(dbid),
                                  QString(), QString(), &m_cancelled);
}
