/*
 * Finds the skin folders on disk, decides which skin is current and keeps that choice in the
 * registry store as a folder and a file name. The singleton's constructor scans first, with the
 * default skin in front, and then matches the stored or forced picture path against the scanned
 * records. Later changes come through setCurrentSkin, which stores the path and signals it.
 * Picture paths are compared as plain text, so they are brought to forward slashes before they are
 * kept.
 */
#include "App/Settings/Skins/VekSkins.h"

#include "App/Settings/Skins/VekSkinInfo.h"
#include "Base/TvBaseUtils.h"
#include "Base/ZelkConstants.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkFolderUtils.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformRegistry.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

QString slashed(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// The picture of an installed skin folder, or empty.
QString installedSkinFile(const QString &name)
{
    // Skin "Blue" gives the folder "Blue" and the picture "Blue/Blue.jpg" or "Blue/Blue.png". No
    // separator is put after deskSkinDir(), so its result has to end with one.
    const QString base = slashed(deskSkinDir() + name + QLatin1Char('/') + name);
    // With both files present the .jpg wins; cachedSkinFile looks for the .png first.
    for (const char *ext : {".jpg", ".png"}) {
        const QString file = base + QLatin1String(ext);
        if (isFile(file))
            return file;
    }
    return QString();
}

QString rolePicture()
{
    VekLoginRecord record;
    // Without a login record the manager's picture stands for every role.
    if (!VekLoginLibrary::copyCurrentUser(&record))
        return QStringLiteral("/Skin/Common/DeskSkin/desk_manager.jpg");
    switch (record.role) {
    case VekLoginRecord::Boss:
        return QStringLiteral("/Skin/Common/DeskSkin/desk_boss.jpg");
    case VekLoginRecord::Employee:
        return QStringLiteral("/Skin/Common/DeskSkin/desk_employee.jpg");
    default:
        return QStringLiteral("/Skin/Common/DeskSkin/desk_manager.jpg");
    }
}

QString registryText(const QString &name)
{
    return PlatformRegistry::value(ZelkRegPaths::Skin, name).toString();
}

} // namespace

QString getSkinFile(const QString &name)
{
    const QString installed = installedSkinFile(name);
    // An installed picture goes before the role picture. The role picture is returned without a
    // check that it exists.
    if (!installed.isEmpty())
        return installed;
    const QString file = slashed(PlatformPaths::applicationDir() + rolePicture());
    qDebug() << "skin file =" << file;
    return file;
}

VekSkins *VekSkins::instance()
{
    static VekSkins skins;
    return &skins;
}

QString VekSkins::defaultSkinName()
{
    return QStringLiteral("默认");
}

QString VekSkins::forceSkinValue()
{
    return QStringLiteral("forceskin");
}

VekSkins::VekSkins()
{
    scanLocalSkins();

    if (PlatformRegistry::contains(ZelkRegPaths::Skin, ZelkSkinValues::Path)) {
        const QString forced = applyForcedSkin();
        // A forced skin is matched by the path just returned, even when storing it failed, so it
        // still applies to this run.
        QString stored = forced;
        if (stored.isEmpty())
            stored = registryText(ZelkSkinValues::Path) + QLatin1Char('/') + registryText(ZelkSkinValues::Name);
        stored = slashed(stored);
        // The match is on the full picture path. When no record has it, the default skin set by
        // scanLocalSkins stays current and the block below replaces the stale stored path.
        for (VekSkinInfo *info : qAsConst(m_skinList)) {
            if (info->strSkinFile == stored) {
                m_pCurrentSkin = info;
                break;
            }
        }
        if (m_pCurrentSkin->strSkinFile != stored)
            storeSkinFile(m_pCurrentSkin->strSkinFile);
    } else {
        // First start: the default is stored; a pending forced skin waits
        // for the next start.
        storeSkinFile(m_pCurrentSkin->strSkinFile);
    }

    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("用户当前皮肤"), m_pCurrentSkin->strName,
                                             QString(), QString(), QString(), QString());
}

VekSkins::~VekSkins()
{
    qDeleteAll(m_skinList);
    m_skinList.clear();
    m_pCurrentSkin = nullptr;
}

QString VekSkins::cachedSkinFile(const QString &name)
{
    const QString base = slashed(skinCacheDir() + name + QLatin1Char('/') + name);
    for (const char *ext : {".png", ".jpg"}) {
        const QString file = base + QLatin1String(ext);
        if (isFile(file))
            return file;
    }
    return QString();
}

void VekSkins::scanLocalSkins()
{
    // The default record is added before the folder check below can return, so the list has an
    // entry and the current skin is set even without a skin folder.
    auto *defaultSkin = new VekSkinInfo;
    defaultSkin->strName = defaultSkinName();
    defaultSkin->strSkinFile = getSkinFile(defaultSkin->strName);
    defaultSkin->strThumbnail = slashed(exeDirWithDelimiter() + QStringLiteral("Skin/Common/默认小图.png"));
    defaultSkin->bDownloaded = true;
    m_skinList.append(defaultSkin);
    m_pCurrentSkin = defaultSkin;

    const QDir dir(deskSkinDir());
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        auto *info = new VekSkinInfo;
        info->strName = name;
        // The skin service lists the installed skins one per page, from
        // page 1, in the order of their folder names; the default skin is
        // not on it. The gallery asks this page for a skin not on disk.
        info->nPage = m_skinList.size();
        info->strThumbnail = slashed(deskSkinDir() + name + QStringLiteral("/thumbnail.png"));
        // The check comes first because getSkinFile falls back to the role picture, which would
        // make a skin without a picture look downloaded.
        if (!installedSkinFile(name).isEmpty()) {
            info->bDownloaded = true;
            info->strSkinFile = getSkinFile(name);
        } else {
            // A skin the gallery fetched earlier lives in the per-user cache.
            info->strSkinFile = cachedSkinFile(name);
            info->bDownloaded = !info->strSkinFile.isEmpty();
        }
        m_skinList.append(info);
    }
}

bool VekSkins::storeSkinFile(const QString &file)
{
    const QFileInfo info(file);
    // A failed write of the folder skips the file name and makes the result false.
    const bool ok = PlatformRegistry::setString(ZelkRegPaths::Skin, ZelkSkinValues::Path, info.absolutePath())
        && PlatformRegistry::setString(ZelkRegPaths::Skin, ZelkSkinValues::Name, info.fileName());
    if (!ok)
        qWarning() << "VekSkins: the current skin could not be stored";
    return ok;
}

QString VekSkins::applyForcedSkin()
{
    const QString forced = registryText(forceSkinValue());
    if (forced.isEmpty())
        return QString();
    const QString file = getSkinFile(forced);
    const bool ok = PlatformRegistry::setString(ZelkRegPaths::Skin, ZelkSkinValues::Path, extractFileDir(file))
        && PlatformRegistry::setString(ZelkRegPaths::Skin, ZelkSkinValues::Name, extractFileName(file));
    // A forced skin that could not be stored stays pending for the next start.
    if (ok)
        PlatformRegistry::removeValue(ZelkRegPaths::Skin, forceSkinValue());
    else
        qWarning() << "VekSkins: the forced skin could not be stored";
    return file;
}

void VekSkins::setCurrentSkin(VekSkinInfo *info)
{
    // A record that is not in the list is refused, since the registry deletes only its own records
    // and the current skin has to be one of them.
    if (!info || info == m_pCurrentSkin || !m_skinList.contains(info))
        return;
    // The change holds for this run even if storing fails; storeSkinFile then only logs, and the
    // signal still goes out.
    m_pCurrentSkin = info;
    storeSkinFile(info->strSkinFile);
    emit signalCurSkinChanged();
}
