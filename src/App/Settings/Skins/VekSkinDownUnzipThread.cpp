/*
 * Runs download, checksum test and unpacking in a row on a worker thread, and ends at the first
 * step that fails. The package is a passing file inside the skin's own cache folder: it is deleted
 * after unpacking and on a failed download or check. What remains is the unpacked picture, which
 * cachedPicture finds by the skin's name, here to confirm the result and in the tile to use it.
 */
#include "App/Settings/Skins/VekSkinDownUnzipThread.h"

#include "App/Settings/Skins/VekSkinInfo.h"
#include "Base/TVNZipFunctions.h"
#include "Base/TvBaseUtils.h"
#include "Base/TvMD5.h"
#include "Common/http/ZelkDownloadManager.h"
#include "Common/system/ZelkFolderUtils.h"

#include <QDebug>
#include <QFileInfo>

namespace {

QString skinFolder(const QString &name)
{
    return skinCacheDir() + name;
}

} // namespace

VekSkinDownUnzipThread::VekSkinDownUnzipThread(VekSkinInfo *info, QObject *parent)
    : VekThread(parent)
    , m_pInfo(info)
{
}

// The thread runs this class's doRun and uses its members, so it is stopped before they go.
VekSkinDownUnzipThread::~VekSkinDownUnzipThread()
{
    stopThread();
}

// When both pictures are there, the .png wins.
QString VekSkinDownUnzipThread::cachedPicture(const QString &name)
{
    for (const char *ext : {".png", ".jpg"}) {
        const QString file = skinFolder(name) + QLatin1Char('/') + name + QLatin1String(ext);
        if (QFileInfo(file).isFile())
            return file;
    }
    return QString();
}

void VekSkinDownUnzipThread::doRun()
{
    if (!m_pInfo)
        return;
    const QString name = m_pInfo->strName;
    const QString url = m_pInfo->strDownloadUrl;
    const QString md5 = m_pInfo->strMd5;
    // The name becomes a folder of the cache: it must stay one folder there.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        emit sigSkinError(DownloadFailed);
        return;
    }

    const QString folder = skinFolder(name);
    // The folder must exist before the download, which writes the package into it.
    forceDirectories(folder);
    m_strZipPath = folder + QStringLiteral("/skin.zip");
    if (!ZelkDownloadManager::downloadTinyFile(url, m_strZipPath)) {
        // Removes what a broken download may have left.
        deleteFile(m_strZipPath);
        emit sigSkinError(DownloadFailed);
        return;
    }

    // Hex digits may come in either case, so the comparison ignores it. Without an expected value
    // the package goes on unchecked.
    if (!md5.isEmpty() && fileMD5(m_strZipPath).compare(md5, Qt::CaseInsensitive) != 0) {
        // A package that failed its check is not kept.
        deleteFile(m_strZipPath);
        emit sigSkinError(Md5Differs);
        return;
    }

    if (!QFileInfo(m_strZipPath).isFile()) {
        emit sigSkinError(UnpackFailed);
        return;
    }
    const int entries = unzipFile(m_strZipPath, folder, QString());
    // Deleted before the result is looked at, so the package goes whether unpacking worked or not.
    deleteFile(m_strZipPath);
    // The skin is its background picture: a package without one would leave
    // the current skin pointing at nothing.
    if (entries <= 0 || cachedPicture(name).isEmpty()) {
        qWarning() << "VekSkinDownUnzipThread: the package of" << name << "holds no background picture";
        emit sigSkinError(UnpackFailed);
        return;
    }
    emit sigFinish();
}
