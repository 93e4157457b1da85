/*
 * Turns settings and reply bytes into what an update check works with: the core folder, the
 * service's base address, the reply as text and a filled version record. The base address builds
 * on the core folder, which is read from the registry on each call, while the settings file is
 * opened once. Reading the reply is left to readUpdateOffer; its fields are copied over here.
 */
#include "Update/ZelkUpdateChecker.h"

#include "Base/ZelkConstants.h"
#include "Common/http/ZelkUpdateOffer.h"
#include "Common/system/ZelkVersionUtils.h"
#include "Platform/PlatformCodec.h"
#include "Platform/PlatformRegistry.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <memory>

QString installedCoreFolder()
{
    const QString path = PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("Path")).toString();
    if (path.isEmpty())
        return QString();
    // cleanPath folds doubled slashes: a "Path" of /opt/zelk/ gives /opt/zelk/Core.
    return QDir::cleanPath(path + QStringLiteral("/Core"));
}

QString updateServerBase()
{
    const QString core = installedCoreFolder();
    if (core.isEmpty())
        return QString();
    // One QSettings object serves callers on different threads, so the lock spans both its
    // creation and the read.
    static QMutex lock;
    static std::unique_ptr<QSettings> settings;
    QMutexLocker locker(&lock);
    if (!settings)
        settings.reset(new QSettings(core + QStringLiteral("/Bin/config.ini"), QSettings::IniFormat));
    return settings->value(ZelkSiteSettings::CloudWebsiteUpdateKey, ZelkSiteSettings::StandinWebsiteDefault)
        .toString()
        .trimmed();
}

QString getFileVersion(const QString &path)
{
    return fileVersionString(path);
}

QString decodeReplyBody(const QByteArray &body, const QByteArray &contentType)
{
    if (contentType.toLower().contains("charset=utf-8"))
        return QString::fromUtf8(body);
    return PlatformCodec::fromGbk(body);
}

bool parseUpdateReplyText(const QString &replyText, const QString &currentVersion, const QString &base,
                          ZelkNewVersionInfo *info)
{
    ZelkUpdateOffer offer;
    // A rejected reply leaves info untouched.
    if (!readUpdateOffer(replyText, currentVersion, base, &offer))
        return false;
    info->fileVersion = offer.fileVersion;
    info->fileDescription = offer.fileDescription;
    info->updateType = offer.updateType;
    info->fileName = offer.fileName;
    info->fileSize = QString::number(offer.fileSize);
    info->fileMD5 = offer.fileMD5;
    info->id = offer.id;
    // For an offer that is not newer, both fields keep what the caller passed in.
    if (offer.newer) {
        info->hasNewVersion = true;
        info->downloadUrl = offer.packageUrl;
    }
    return true;
}
