/*
 * Reads the channel list from channel.ini in the application folder into the one shared manager.
 * Each group becomes a record, and its type decides whether the page is a URL or a file in the
 * channel's own folder.
 */
#include "App/VekChannelManager.h"

#include "Platform/PlatformCodec.h"
#include "Common/system/ZelkInstallFolders.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

VekChannelManager::VekChannelManager(QObject *parent) : QObject(parent) {}

VekChannelManager *VekChannelManager::instance()
{
    static VekChannelManager manager;
    return &manager;
}

void VekChannelManager::loadChannels()
{
    loadChannels(ZelkInstallFolders::applicationDir());
}

void VekChannelManager::loadChannels(const QString &applicationDir)
{
    const QString root = ZelkInstallFolders::installationRoot(applicationDir);
    // Cleared first, so a reload replaces the list; a missing ini file leaves it empty.
    m_channels.clear();

    QSettings ini(applicationDir + QStringLiteral("/channel.ini"), QSettings::IniFormat);
    // Set before any value is read, as otherwise Chinese names would be decoded wrongly.
    ini.setIniCodec(PlatformCodec::gbkCodec());
    const QStringList groups = ini.childGroups();
    for (const QString &group : groups) {
        ini.beginGroup(group);
        VekChannelRecord record;
        record.id = ini.value(QStringLiteral("id"), 0).toInt();
        record.activeID = ini.value(QStringLiteral("activeID"), 0).toInt();
        record.name = ini.value(QStringLiteral("name")).toString();
        record.type = ini.value(QStringLiteral("type"), 0).toInt();
        record.iconName = ini.value(QStringLiteral("iconName")).toString();

        // Stays empty when the file name is refused, and the record then gets neither a page path
        // nor an icon path.
        QString folder;
        if (record.type == VekChannelRecord::WebLink || record.type == VekChannelRecord::WebPage) {
            // No separator between the root and "path": the value begins with "/".
            folder = root + ini.value(QStringLiteral("path")).toString() + QLatin1Char('/');
            record.path = ini.value(QStringLiteral("URL")).toString();
        } else {
            // The list comes from the channel service: a file name that is not
            // one plain name would load a library from anywhere.
            const QString fileName = ini.value(QStringLiteral("fileName")).toString();
            // baseName() stops at the first dot, so "shop.v2.dll" looks for the channel folder of
            // "shop".
            const QString base = QFileInfo(fileName).baseName();
            const QString channelDir = ZelkInstallFolders::channelDir(applicationDir, base);
            if (ZelkInstallFolders::isPlainFileName(fileName) && !channelDir.isEmpty()) {
                folder = channelDir + QLatin1Char('/');
                record.path = folder + fileName;
            } else {
                qWarning().noquote() << "channel" << group << "names no plain file:" << fileName
                                     << "- listed without a page";
            }
        }
        if (!folder.isEmpty())
            record.iconPath = folder + record.iconName;
        ini.endGroup();
        // A refused record is added as well, keeping its id, name and type.
        m_channels.addChannel(record);
    }
}
