/*
 * Asks the update service whether it offers a newer main program than the installed one.
 * queryMainProgram sends the request and fills info; CheckUpdate adds a usage record before it and
 * a second one when a newer version is found. ZelkCheckVersionThread::run calls CheckUpdate off
 * the caller's thread and reports only a find, through sigNeedUpdate.
 */
#include "App/Update/ZelkCheckVersionThread.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformPaths.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkHttpUtils.h"
#include "Common/http/ZelkUpdateOffer.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkVersionUtils.h"

#include <QDebug>
#include <QFileInfo>

namespace ZelkVersionCheck {

QString installedMainProgram()
{
    return PlatformNames::nativePath(PlatformPaths::applicationDir() + QStringLiteral("/../Bin/Zelk.exe"));
}

bool queryMainProgram(ZelkNewVersionInfo &info, bool withErrorCode)
{
    const QString program = installedMainProgram();
    const QString local = installedVersion(program);
    if (local.isEmpty())
        return false;

    const QString url = QStringLiteral("%1/%2").arg(cloudWebsiteUrl(), ZelkApiPaths::UpdateInfoMain);
    ZelkHttpUtils::CookieMap cookies;
    int error = 0;
    const QString reply = ZelkHttpUtils::getOrPost(url, cookies, &cookies, false, QByteArray(), QString(), &error);
    qDebug().noquote() << "update check:" << url << "body: \"\"" << "reply:" << reply;
    // With withErrorCode false, a reply that has a body is read even if the request reported an
    // error.
    if (reply.isEmpty() || (withErrorCode && error != 0))
        return false;

    // Read as the updater reads it: an offer it would refuse is none here.
    ZelkUpdateOffer offer;
    if (!readUpdateOffer(reply, local, cloudWebsiteUrl(), &offer))
        return false;
    // Copied before the test for newer: an offer that can be read but is not newer still fills
    // these fields, while hasNewVersion stays as it was and the result is false. Callers must go
    // by the result, not by a filled fileVersion.
    info.fileVersion = offer.fileVersion;
    info.fileDescription = offer.fileDescription;
    info.updateType = offer.updateType;
    info.fileMD5 = offer.fileMD5;
    info.id = offer.id;
    if (!offer.newer)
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
