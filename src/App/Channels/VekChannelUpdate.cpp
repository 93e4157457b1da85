/*
 * Asks the channel service two questions in turn and emits the combined answer. runCheck first
 * requests the channel info, which may stage a new "channel.ini", then reads that list, or the
 * installed one, to ask for newer packages. Both steps fill m_info, and m_channelMap carries names
 * and paths from the second request to the parsing of its reply. The cancel flag is tested between
 * steps and handed to each transfer; a cancelled run emits nothing.
 */
#include "App/Channels/VekChannelUpdate.h"

#include "Platform/PlatformCodec.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkDownloadManager.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkInstallFolders.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkVersionUtils.h"
#include "App/Channels/VekChannelServiceUrl.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <exception>

VekChannelUpdate *VekChannelUpdate::instance()
{
    static VekChannelUpdate update;
    return &update;
}

QString VekChannelUpdate::stagingDir()
{
    return appDataDir() + QStringLiteral("channel");
}

QString VekChannelUpdate::installedVersion(const QString &name)
{
    const QString version
        = PlatformRegistry::value(ZelkRegKeys::Channels + QLatin1Char('\\') + name, QStringLiteral("Version")).toString();
    // Gives a channel that was never installed a version to send, so its place in the request's
    // version list is not blank.
    return version.isEmpty() ? QStringLiteral("0.0.0.0") : version;
}

void VekChannelUpdate::startCheckSlot()
{
    // An exception must not travel from a slot into Qt's event loop. A check that ends this way
    // emits no signal, so neither download nor install follows.
    try {
        runCheck();
    } catch (const std::exception &e) {
        qWarning() << "channel check ended:" << e.what();
    } catch (...) {
        qWarning() << "channel check ended by an exception";
    }
}

void VekChannelUpdate::cancelCheckSlot()
{
    // Only raises the flag, so it can be called from another thread while a check runs. It stays
    // set until resetCancel, and checks started before that end early.
    m_cancelled = true;
}

void VekChannelUpdate::runCheck()
{
    // The object outlives each run; without this, an offer or list path from the previous check
    // would be reported again.
    m_info = VekChannelsUpdateInfo();
    m_infoReply.clear();
    m_upgradeReply.clear();
    m_channelMap.clear();

    const QString program = PlatformNames::nativePath(ZelkInstallFolders::applicationDir() + QStringLiteral("/Zelk.exe"));
    const QString version = QFileInfo::exists(program) ? fileVersionNumber(program) : QString();
    const int tag = PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("tag"), 0).toInt();

    if (m_cancelled)
        return;
    requestChannelInfo(version, tag);
    // Only an empty reply ends the run. One that offers no new list goes on to the package check,
    // since packages can be newer while the list is unchanged.
    if (m_infoReply.isEmpty() || m_cancelled)
        return;
    requestUpgradeCheck(version, tag);
    if (m_upgradeReply.isEmpty() || m_cancelled)
        return;
    parseUpgradeReply(m_upgradeReply, m_channelMap, &m_info);
    // Emitted even when nothing is offered; receivers have to look at hasInfo and canUpdate.
    if (!m_cancelled)
        emit checkUpdateOver(m_info);
}

void VekChannelUpdate::requestChannelInfo(const QString &version, int tag)
{
    QString updatedAt = QStringLiteral("200001010101");
    const QString infoFile = ZelkInstallFolders::applicationDir() + QStringLiteral("/channelinfo.ini");
    if (QFileInfo::exists(infoFile))
        updatedAt = settingsValue(infoFile, QStringLiteral("config/updateAt"), QString());

    // The two-string arg fills %1 and %2 in a single pass; each following arg takes the lowest
    // number left, so their order must match the placeholders.
    const QString url = QStringLiteral("%1/api/v1/channel/info?version=%2&&tag=%3&&updated_at=%4")
                            .arg(companionWebsiteSetting(), version)
                            .arg(tag)
                            .arg(updatedAt);
    m_infoReply = ZelkDownloadManager::httpGet(url, &m_cancelled, ZelkDownloadManager::ReplyMax);
    qDebug().noquote() << "channel check:" << url << "->" << m_infoReply;
    if (m_infoReply.isEmpty())
        return;
    const InfoReply reply = parseInfoReply(m_infoReply);
    if (!reply.hasInfo)
        return;
    const QString listUrl = reply.url;
    if (!VekChannelServiceUrl::isAccepted(listUrl)) {
        qWarning().noquote() << "channel check: the new list's address is refused:" << listUrl;
        return;
    }
    QDir().mkpath(stagingDir());
    const QString target = stagingDir() + QStringLiteral("/channel.ini");
    if (!ZelkDownloadManager::downloadTinyFile(listUrl, target, &m_cancelled, ZelkDownloadManager::ReplyMax)) {
        // Removes what a failed transfer may have left. m_info stays without a list path, so the
        // package check falls back to the installed list.
        if (QFileInfo::exists(target))
            QFile::remove(target);
        return;
    }
    // Set only once the file is in place: hasInfo true means channelIniPath names a completed
    // download.
    m_info.hasInfo = true;
    m_info.channelIniPath = target;
    m_info.updatedAt = reply.updatedAt;
    m_info.dbid = reply.dbid;
}

VekChannelUpdate::InfoReply VekChannelUpdate::parseInfoReply(const QString &reply)
{
    const QJsonObject o = QJsonDocument::fromJson(reply.toUtf8()).object();
    InfoReply r;
    // Needs a JSON true: the text "true", the number 1 or a missing key all count as no. A reply
    // that does not parse gives an empty object and ends here too.
    r.hasInfo = o.value(QStringLiteral("has_info")) == QJsonValue(true);
    if (!r.hasInfo)
        return r;
    r.url = o.value(QStringLiteral("url")).toString();
    r.updatedAt = o.value(QStringLiteral("updated_at")).toString();
    r.dbid = o.value(QStringLiteral("dbid")).toInt();
    return r;
}

void VekChannelUpdate::requestUpgradeCheck(const QString &version, int tag)
{
    // channelIniPath is empty when no list was staged, and an empty path does not exist. With a
    // staged list, the channels it adds are asked about in this same run.
    const QString listFile = QFileInfo::exists(m_info.channelIniPath)
                                 ? m_info.channelIniPath
                                 : ZelkInstallFolders::applicationDir() + QStringLiteral("/channel.ini");
    QSettings ini(listFile, QSettings::IniFormat);
    ini.setIniCodec(PlatformCodec::gbkCodec());
    QStringList ids;
    QStringList versions;
    for (const QString &group : ini.childGroups()) {
        ini.beginGroup(group);
        // A group without a type counts as 3, a web link, and is skipped below; loadChannels in
        // the manager reads the same gap as type 0.
        const int type = ini.value(QStringLiteral("type"), 3).toInt();
        const QString path = ini.value(QStringLiteral("path")).toString();
        const QString fileName = ini.value(QStringLiteral("fileName")).toString();
        ini.endGroup();
        if (type == 3)
            continue;
        const QString name = fileName.section(QLatin1Char('.'), 0, 0);
        // The name becomes a registry key and a folder: one plain name only.
        if (!name.isEmpty() && !ZelkInstallFolders::isPlainFileName(name)) {
            qWarning().noquote() << "channel check: channel" << group << "has an unusable file name:" << fileName;
            continue;
        }
        // For group "12" with file "X.dll" and path "/Channels/X", the map gets 12 ->
        // "X,/Channels/X", while ids gets "12" and versions the installed version of X.
        m_channelMap.insert(group.toInt(), name + QLatin1Char(',') + path);
        // ids and versions are matched by position in the request, so a channel must be added to
        // both or to neither.
        ids << group;
        versions << installedVersion(name);
    }
    const QString url = QStringLiteral("%1/api/v1/channel/check_for_upgrade?version=%2&&tag=%3&&c_id=%4&&c_version=%5")
                            .arg(companionWebsiteSetting(), version)
                            .arg(tag)
                            .arg(ids.join(QLatin1Char(',')), versions.join(QLatin1Char(',')));
    m_upgradeReply = ZelkDownloadManager::httpGet(url, &m_cancelled, ZelkDownloadManager::ReplyMax);
    qDebug().noquote() << "channel check:" << url << "->" << m_upgradeReply;
}

void VekChannelUpdate::parseUpgradeReply(const QString &upgradeReply, const QHash<int, QString> &channelMap,
                                         VekChannelsUpdateInfo *info)
{
    const QJsonObject reply = QJsonDocument::fromJson(upgradeReply.toUtf8()).object();
    // Leaves info as it was, so a new list found by the first request is still reported.
    if (reply.value(QStringLiteral("can_update")) != QJsonValue(true))
        return;
    info->canUpdate = true;
    const QJsonArray channels = reply.value(QStringLiteral("channels")).toArray();
    for (const QJsonValue &value : channels) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        VekChannelUpdateItem item;
        // c_id is read as text: "12" gives 12, but a bare JSON number 12 gives an empty string and
        // so 0. dbid, in contrast, is read as a number.
        item.cId = entry.value(QStringLiteral("c_id")).toString().toInt();
        item.url = entry.value(QStringLiteral("url")).toString();
        item.version = entry.value(QStringLiteral("version")).toString();
        item.dbid = entry.value(QStringLiteral("dbid")).toInt();
        item.md5 = entry.value(QStringLiteral("md5")).toString();
        const auto known = channelMap.constFind(item.cId);
        // A channel the list does not have is still appended, with name and path empty.
        if (known != channelMap.constEnd()) {
            item.name = known->section(QLatin1Char(','), 0, 0);
            // Takes all that follows the first comma, so a path with commas survives: "X,/a,b"
            // splits into "X" and "/a,b".
            item.path = known->section(QLatin1Char(','), 1);
        }
        info->channels.append(item);
    }
}
