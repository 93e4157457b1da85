// Builds the skin registry once, as the main program does at start, and
// prints what it found as one JSON line. Arguments:
//   --role N     signs the login stand-in's record in with role N first
//   --pick NAME  then makes the skin NAME current and counts the signals
#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkins.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();

    const int roleAt = args.indexOf(QStringLiteral("--role"));
    if (roleAt > 0 && roleAt + 1 < args.size()) {
        VekLoginOptionIntf *intf = VekLoginLibrary::loginOptionIntf();
        if (!intf) {
            std::fprintf(stderr, "no login library\n");
            return 2;
        }
        VekLoginRecord record;
        record.role = args.at(roleAt + 1).toInt();
        intf->setCurrentUser(record);
    }

    VekSkins *skins = VekSkins::instance();
    QJsonObject out;
    int signalCount = 0;
    QObject::connect(skins, &VekSkins::signalCurSkinChanged, [&signalCount] { ++signalCount; });

    const int pickAt = args.indexOf(QStringLiteral("--pick"));
    if (pickAt > 0 && pickAt + 1 < args.size()) {
        out.insert(QStringLiteral("before"), skins->currentSkin()->strName);
        for (VekSkinInfo *info : skins->skinList()) {
            if (info->strName == args.at(pickAt + 1))
                skins->setCurrentSkin(info);
        }
    }

    QJsonArray list;
    for (const VekSkinInfo *info : skins->skinList()) {
        list.append(QJsonObject{{QStringLiteral("name"), info->strName},
                                {QStringLiteral("file"), info->strSkinFile},
                                {QStringLiteral("thumbnail"), info->strThumbnail},
                                {QStringLiteral("downloaded"), info->bDownloaded},
                                {QStringLiteral("page"), info->nPage}});
    }
    out.insert(QStringLiteral("skins"), list);
    out.insert(QStringLiteral("current"), skins->currentSkin()->strName);
    out.insert(QStringLiteral("file"), skins->currentSkin()->strSkinFile);
    out.insert(QStringLiteral("signals"), signalCount);
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
