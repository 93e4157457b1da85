#include "Update/ZelkUpdateDownloader.h"

#include "Common/http/ZelkDownloadManager.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Update/ZelkUpdateDownloadManager.h"
#include "Update/ZelkUpdatePackageCheck.h"
#include "Update/ZelkUpdateUtils.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRunnable>
#include <QStorageInfo>
#include <QThreadPool>

namespace {

const QString FuncName = QStringLiteral("检测升级");

} // namespace

ZelkUpdateDownloader *ZelkUpdateDownloader::instance()
{
    static ZelkUpdateDownloader downloader;
    return &downloader;
}

void ZelkUpdateDownloader::setVersionInfo(const ZelkNewVersionInfo &info)
{
    QMutexLocker guard(&m_lock);
    m_versionInfo = info;
}

ZelkNewVersionInfo ZelkUpdateDownloader::versionInfo() const
{
    QMutexLocker guard(&m_lock);
    return m_versionInfo;
}

void ZelkUpdateDownloader::setSingleMode(bool single)
{
    QMutexLocker guard(&m_lock);
    m_singleMode = single;
}

bool ZelkUpdateDownloader::singleMode() const
{
    QMutexLocker guard(&m_lock);
    return m_singleMode;
}

QString ZelkUpdateDownloader::packagePath() const
{
    QMutexLocker guard(&m_lock);
    return m_packagePath;
}

QString ZelkUpdateDownloader::packagePathFor(const ZelkNewVersionInfo &info)
{
    const QString extension = info.fileName.section(QLatin1Char('.'), -1);
    QString path = updaterFolder() + QLatin1Char('/') + info.fileVersion + QLatin1Char('.') + extension;
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

void ZelkUpdateDownloader::download()
{
    const ZelkNewVersionInfo info = versionInfo();
    if (!info.hasNewVersion)
        return;
    const QString path = packagePathFor(info);
    if (QFileInfo::exists(path)) {
        // Used only when it is the package the reply describes; a damaged or
        // planted file is deleted here and fetched again.
        if (ZelkUpdatePackageCheck::checkOrDiscard(path, &info)) {
            VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("升级包已经存在"), path);
            emit downloadFinished(path);
            return;
        }
    }
    const bool single = singleMode();
    // Partial files of an earlier attempt go (in multi-part mode a ".tmp"
    // with its ".tmp.cfg" stays to be resumed), but only while the library
    // holds the ".tmp" as every download holds it: those of a download in
    // any process stay, and the library refuses this start.
    if (!ZelkUpdateDownloadManager::removePartialFiles(path, !single))
        qDebug() << "partial files kept: another download writes them, or the name holds no file of ours" << path;
    // The reply announces the size; a package that does not fit the disk
    // is not started, and the library ends one whose bytes pass the size
    // (or, without one, the settings' ceiling) as they arrive.
    const qint64 announced = info.fileSize.toLongLong();
    const QStorageInfo storage(updaterFolder());
    if (announced > 0 && storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < announced) {
        qWarning() << "no room for the package:" << announced << "bytes announced," << storage.bytesAvailable() << "free";
        VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("开始下载升级包失败"), info.downloadUrl);
        emit downloadFailed();
        return;
    }
    const qint64 bound = announced > 0 ? announced : ZelkDownloadManager::packageCeiling();
    if (ZelkUpdateDownloadManager::start(path, info.downloadUrl, &ZelkUpdateDownloader::downloadCallBack, 0,
                                         info.fileMD5, !single, bound)) {
        {
            QMutexLocker guard(&m_lock);
            m_packagePath = path;
        }
        VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("开始下载升级包"), info.downloadUrl);
    } else {
        VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("开始下载升级包失败"), info.downloadUrl);
        emit downloadFailed();
    }
}

void ZelkUpdateDownloader::pause()
{
    const QString url = versionInfo().downloadUrl;
    VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("暂停下载"), url);
    ZelkUpdateDownloadManager::pause(url);
    QMutexLocker guard(&m_lock);
    m_packagePath.clear();
}

void ZelkUpdateDownloader::finishChecked(const QString &path, const ZelkNewVersionInfo &info)
{
    if (!ZelkUpdatePackageCheck::checkOrDiscard(path, &info)) {
        emit downloadFailed();
        return;
    }
    emit downloadFinished(path);
    qDebug() << "///////////ZelkDownloadManager::download sucessed";
}

void ZelkUpdateDownloader::downloadCallBack(const DOWNLOAD_SOFTWARE_INFO &info)
{
    if (info.status == DS_NONE)
        return;
    ZelkUpdateDownloader *self = instance();
    emit self->loadProcess(info.speed, info.percent);
    if (info.status == DS_DOWNLOADING || info.status == DS_MD5_CHECKING || info.status == DS_MD5_MATCH)
        return;
    const QString url = QString::fromStdWString(info.url);
    const QString path = self->packagePath();
    if (info.status == DS_FINISHED && info.percent == 100) {
        VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("升级包下载完成"), url);
        // The check reads the whole file: off the library's thread, which
        // holds its task lock during reports.
        const ZelkNewVersionInfo versionInfo = self->versionInfo();
        QThreadPool::globalInstance()->start(
            QRunnable::create([self, path, versionInfo] { self->finishChecked(path, versionInfo); }));
        return;
    }
    VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("升级包下载失败"), url);
    qDebug() << "///////////ZelkDownloadManager::download failed" << info.status;
    // A file that failed its MD5 is of no use for a resume (the library
    // deletes the partial file of one that went past its size itself).
    if (info.status == DS_MD5_MISMATCH && !path.isEmpty())
        ZelkUpdatePackageCheck::removeWithPartials(path);
    emit self->downloadFailed();
}
