// Driver of the installed-tree services run (scripts/e2e-services.sh).
//   services_driver proxy PORT    both proxy choices (the program's Options
//                                 key and the workbench's) at an HTTP proxy
//                                 on 127.0.0.1:PORT
//   services_driver feedback USERID PICTURE
//                                 commits a suggestion with the picture as
//                                 the feedback dialog would; prints
//                                 "committed 1" or "committed 0 <error>"
// config.ini is the one $ZELK_CONFIG_DIR names (the installed one).
#include "App/WebService/CWebClient.h"
#include "App/WebService/SuggestionInfo.h"
#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const QString WorkbenchOptions = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Vek\\Options");

bool setHttpProxy(const QString &key, const QString &port)
{
    return PlatformRegistry::setDWord(key, ZelkCommonConstants::UseProxy, 2)
        && PlatformRegistry::setDWord(key, ZelkCommonConstants::ProxyType, 0)
        && PlatformRegistry::setString(key, ZelkCommonConstants::ProxyServer, QStringLiteral("127.0.0.1"))
        && PlatformRegistry::setString(key, ZelkCommonConstants::ProxyPort, port);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("proxy")) {
        const bool ok = setHttpProxy(ZelkRegPaths::Options, args.at(2)) && setHttpProxy(WorkbenchOptions, args.at(2));
        std::printf("proxy %d\n", ok ? 1 : 0);
        return ok ? 0 : 1;
    }
    if (args.size() == 4 && args.at(1) == QLatin1String("feedback")) {
        SuggestionInfo info;
        info.userId = args.at(2).toStdWString();
        info.content = QStringLiteral("界面很好用，建议增加快捷键").toStdWString();
        info.categoryId = L"1";
        info.picturePath = args.at(3).toStdWString();
        CWebClient *client = CWebClient::instance();
        if (client->commitSuggestion(info)) {
            std::printf("committed 1\n");
            return 0;
        }
        std::printf("committed 0 %d\n", client->lastError());
        return 1;
    }
    std::fprintf(stderr, "usage: services_driver proxy PORT | feedback USERID PICTURE\n");
    return 64;
}
