// bench_feedback SITE PICTURE COUNT [http|socks PORT]: commits the same
// suggestion COUNT times to SITE (the online-service base address), through
// the workbench's proxy option set to 127.0.0.1:PORT when one is named (in
// the registry store of $ZELK_REGISTRY_DIR). Exit 1 at the first refused
// commit.
#include "App/WebService/CWebClient.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkConfigIni.h"
#include "Platform/core/PlatformRegistryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: bench_feedback SITE PICTURE COUNT [http|socks PORT]\n");
        return 2;
    }
    const char *options = "HKEY_CURRENT_USER\\SOFTWARE\\Velmarch\\Vek\\Options";
    PlatformRegistryStore::deleteKey(options);
    if (argc == 6) {
        PlatformRegistryStore::writeDWord(options, "UseProxy", 2);
        PlatformRegistryStore::writeDWord(options, "ProxyType", std::string(argv[4]) == "http" ? 0 : 1);
        PlatformRegistryStore::writeString(options, "ProxyServer", "127.0.0.1");
        PlatformRegistryStore::writeString(options, "ProxyPort", argv[5]);
    }
    QTemporaryDir config;
    ZelkConfigIni::setBaseDir(config.path());
    ZelkConfigIni::setValue(ZelkSiteSettings::OnlineServiceSiteKey, QString::fromLocal8Bit(argv[1]));
    SuggestionInfo info;
    info.userId = L"123456";
    info.content = L"界面卡顿，请优化";
    info.picturePath = QString::fromLocal8Bit(argv[2]).toStdWString();
    info.categoryId = L"2";
    const int count = QString::fromLocal8Bit(argv[3]).toInt();
    for (int i = 0; i < count; ++i) {
        if (!CWebClient::instance()->commitSuggestion(info)) {
            std::fprintf(stderr, "commit %d refused (error %d)\n", i + 1, CWebClient::instance()->lastError());
            return 1;
        }
    }
    return 0;
}
