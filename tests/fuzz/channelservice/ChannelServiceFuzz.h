#pragma once

#include "App/Channels/VekChannelServiceUrl.h"
#include "App/Channels/VekChannelUpdate.h"
#include "Common/system/ZelkInstallFolders.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>

// Takes arbitrary bytes as the channel service's two answers (the new-list
// announcement, then after a NUL byte the package offer; without one, the
// same text is both), read as the channel check reads them against a local
// list of two channels; the offered addresses and the folders the installer
// would make of them are then judged as the download and install steps do.
// Shared by the libFuzzer target and the channel check's unit test.
namespace ChannelServiceFuzz {

// Returns the number of channels offered, -1 when neither answer offers
// anything.
inline int run(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int nul = input.indexOf('\0');
    const QString info = QString::fromUtf8(nul < 0 ? input : input.left(nul));
    const QString upgrade = QString::fromUtf8(nul < 0 ? input : input.mid(nul + 1));

    const VekChannelUpdate::InfoReply list = VekChannelUpdate::parseInfoReply(info);
    if (list.hasInfo)
        VekChannelServiceUrl::isAccepted(list.url);

    static const QHash<int, QString> local{{2, QStringLiteral("DemoPage,/Zelk/Channels/DemoPage")},
                                           {5, QStringLiteral("Mgr,Channels/Mgr")}};
    VekChannelsUpdateInfo offer;
    VekChannelUpdate::parseUpgradeReply(upgrade, local, &offer);
    const QString appDir = QStringLiteral("/opt/zelk/Zelk/Core/Bin");
    const QString root = ZelkInstallFolders::installationRoot(appDir) + QLatin1Char('/');
    for (const VekChannelUpdateItem &item : offer.channels) {
        VekChannelServiceUrl::isAccepted(item.url);
        const QString folder = ZelkInstallFolders::channelVersionDir(appDir, item.path, item.version);
        if (!folder.isEmpty() && !folder.startsWith(root))
            __builtin_trap();
    }
    if (!list.hasInfo && !offer.canUpdate)
        return -1;
    return offer.channels.size();
}

} // namespace ChannelServiceFuzz
