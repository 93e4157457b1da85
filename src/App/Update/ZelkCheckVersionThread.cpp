#include "App/Update/ZelkCheckVersionThread.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformPaths.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkHttpUtils.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/ZelkStaticHelpers.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace ZelkVersionCheck {

QString installedMainProgram()
{
    return PlatformNames::nativePath(PlatformPaths::applicationDir() + QStringLiteral("/../Bin/Zelk.exe"));
}

bool queryMainProgram(ZelkNewVersionInfo &info, bool withErrorCode)
{
    const QString program = installedMainProgram();
    const QString local = QFileInfo::exists(program) ? fileVersionNumber(program) : QString();
    if (local.isEmpty())
        return false;

    const QString url = QStringLiteral("%1/%2").arg(cloudWebsiteUrl(), ZelkApiPaths::UpdateInfoMain);
    ZelkHttpUtils::CookieMap cookies;
    int error = 0;
    const QString reply = ZelkHttpUtils::getOrPost(url, cookies, &cookies, false, QByteArray(), QString(), &error);
    qDebug().noquote() << "update check:" << url << "body: \"\"" << "reply:" << reply;
    if (reply.isEmpty() || (withErrorCode && error != 0))
        return false;

    const QJsonObject root = QJsonDocument::fromJson(reply.toUtf8()).object();
    const QJsonValue back = root.value(QStringLiteral("rightBackJson"));
    if (root.value(QStringLiteral("success")) != QJsonValue(true) || !back.isObject())
        return false;
    const QJsonObject data = back.toObject();
    info.fileVersion = data.value(QStringLiteral("fileVersion")).toString();
    info.fileDescription = data.value(QStringLiteral("fileDescription")).toString();
    info.updateType = data.value(QStringLiteral("updateType")).toInt();
    info.fileMD5 = data.value(QStringLiteral("fileMD5")).toString();
    info.id = data.value(QStringLiteral("id")).toString();
    if (compareVersion(info.fileVersion, local) != 1)
        return false;
    info.hasNewVersion = true;
    return true;
}

} // namespace ZelkVersionCheck

bool CheckUpdate(ZelkNewVersionInfo &info)
{
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("启动版本升级检测"), QStringLiteral("主程序"));
    qDebug() << "///////////ZelkUpdateCheckerThread::checkUpdate";
    if (!ZelkVersionCheck::queryMainProgram(info, true))
        return false;
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("检测升级"), QStringLiteral("检测到新版本"),
                                             info.fileVersion);
    return true;
}

void ZelkCheckVersionThread::run()
{
    ZelkNewVersionInfo info;
    if (CheckUpdate(info))
        emit sigNeedUpdate(info);
}
