#pragma once

#include "App/Channels/VekChannelManager.h"
#include "Common/system/ZelkInstallFolders.h"
#include "Common/system/ZelkSettingsValues.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Takes arbitrary bytes as "channel.ini" beside the program (GBK, as the
// channel service delivers it) and as "channelinfo.ini", and reads them as
// the program does: the channel list, and the stamp of the list. A channel
// that is not a web page must name its file inside its own folder under
// Channels, or no file. Shared by the libFuzzer target and the channel
// model's unit test.
namespace ChannelIniFuzz {

// Returns the number of channels listed.
inline int run(const uint8_t *data, size_t size)
{
    static QTemporaryDir scratch;
    static int round = 0;
    // A folder of its own each time: the settings reader keeps files it read.
    const QString root = scratch.path() + QStringLiteral("/%1").arg(round++);
    const QString appDir = root + QStringLiteral("/Zelk/Core/Bin");
    QDir().mkpath(appDir);
    for (const QString &name : {QStringLiteral("channel.ini"), QStringLiteral("channelinfo.ini")}) {
        QFile f(appDir + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    VekChannelManager *manager = VekChannelManager::instance();
    manager->loadChannels(appDir);
    settingsValue(appDir + QStringLiteral("/channelinfo.ini"), QStringLiteral("config/updateAt"), QString());
    const QString channels = ZelkInstallFolders::channelsDir(appDir) + QLatin1Char('/');
    const int count = manager->channels()->count();
    for (int i = 0; i < count; ++i) {
        const VekChannelRecord &r = manager->channels()->at(i);
        if (r.type == VekChannelRecord::WebLink || r.type == VekChannelRecord::WebPage || r.path.isEmpty())
            continue;
        const QString inside = r.path.mid(channels.size());
        if (!r.path.startsWith(channels) || inside.count(QLatin1Char('/')) != 1
            || !ZelkInstallFolders::isPlainFileName(inside.section(QLatin1Char('/'), 1)))
            __builtin_trap();
    }
    QDir(root).removeRecursively();
    return count;
}

} // namespace ChannelIniFuzz
