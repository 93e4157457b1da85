#include "Common/system/ZelkFileUtils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The path with every link resolved, also where its last parts do not exist
// yet.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    return QFileInfo(existing).canonicalFilePath() + rest;
}

// Copies the file under a temporary name beside the target and renames it
// over the target only when every byte is written, so a failed copy (full
// disk, size limit, unreadable source) leaves the old file as it was. The
// rename replaces a link at the target instead of writing through it.
bool copyFileOver(const QFileInfo &source, const QString &target)
{
    QFile in(source.filePath());
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning() << "copyDirectory: cannot read" << source.filePath() << in.errorString();
        return false;
    }
    const QFileInfo targetInfo(target);
    QTemporaryFile out(targetInfo.absolutePath() + QLatin1String("/.") + targetInfo.fileName().left(200)
                       + QLatin1String(".XXXXXX"));
    if (!out.open()) {
        qWarning() << "copyDirectory: cannot write in" << targetInfo.absolutePath() << out.errorString();
        return false;
    }
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            qWarning() << "copyDirectory: cannot read" << source.filePath() << in.errorString();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            qWarning() << "copyDirectory: cannot write" << target << out.errorString();
            return false;
        }
    }
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        qWarning() << "copyDirectory: cannot write" << target << out.errorString();
        return false;
    }
    // The copy gets the source's permissions, as a plain file copy does.
    out.setPermissions(source.permissions());
    const QByteArray from = QFile::encodeName(out.fileName());
    if (::rename(from.constData(), QFile::encodeName(target).constData()) != 0) {
        qWarning() << "copyDirectory: cannot replace" << target << std::strerror(errno);
        return false;
    }
    out.setAutoRemove(false);
    return true;
}

} // namespace

QDateTime fileTime(const QString &path, int kind)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QDateTime();
    switch (kind) {
    case 0: {
        const QDateTime birth = info.birthTime();
        return birth.isValid() ? birth : info.metadataChangeTime();
    }
    case 2: return info.lastRead();
    default: return info.lastModified();
    }
}

bool copyDirectory(const QString &source, const QString &target)
{
    const QFileInfo sourceInfo(source);
    if (source.isEmpty() || target.isEmpty() || !sourceInfo.isDir()) {
        qWarning() << "copyDirectory: no such folder" << source;
        return false;
    }
    const QString targetAbsolute = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    // A target inside the source would be copied into itself without end.
    if (isInside(resolvedPath(target), sourceInfo.canonicalFilePath())) {
        qWarning() << "copyDirectory: target" << target << "lies inside" << source;
        return false;
    }
    if (!QFileInfo(targetAbsolute).isDir() && !QDir().mkpath(targetAbsolute)) {
        qWarning() << "copyDirectory: cannot create" << targetAbsolute;
        return false;
    }
    const QDir targetDir(targetAbsolute);
    const QFileInfoList entries = QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString to = targetDir.filePath(entry.fileName());
        if (entry.isSymLink()) {
            qInfo() << "copyDirectory: link not copied" << entry.filePath();
            continue;
        }
        if (entry.isDir()) {
            if (!copyDirectory(entry.filePath(), to))
                return false;
            continue;
        }
        if (!copyFileOver(entry, to))
            return false;
    }
    return true;
}
