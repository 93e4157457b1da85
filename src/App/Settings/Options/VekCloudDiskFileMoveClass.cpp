#include "App/Settings/Options/VekCloudDiskFileMoveClass.h"

#include "Common/system/ZelkSettingsValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>

#include <unistd.h>

namespace {

// Chunk of a file copy; the cancel flag is looked at between chunks.
constexpr qint64 ChunkBytes = 1024 * 1024;

// The text a link holds, relative or not, as it is stored.
QByteArray linkText(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(name.constData(), buffer.data(), size_t(buffer.size()));
    if (n < 0 || n >= buffer.size())
        return QByteArray();
    buffer.truncate(int(n));
    return buffer;
}

// Byte for byte: a copy of the right length may still hold other bytes
// (a disk error, a file changed while it was copied).
bool sameContent(const QString &a, const QString &b)
{
    QFile left(a);
    QFile right(b);
    if (!left.open(QIODevice::ReadOnly) || !right.open(QIODevice::ReadOnly))
        return false;
    for (;;) {
        const QByteArray x = left.read(ChunkBytes);
        const QByteArray y = right.read(ChunkBytes);
        if (x != y)
            return false;
        if (x.isEmpty())
            return !left.error() && !right.error();
    }
}

} // namespace

VekCloudDiskFileMoveClass::VekCloudDiskFileMoveClass(QObject *parent)
    : QObject(parent)
{
    // The pause per entry keeps the disk usable while a large cache moves;
    // "CloudDisk/MovePauseMs" of config.ini sets it (tests shorten it).
    m_nPauseMs = configIniNumber(QStringLiteral("CloudDisk/MovePauseMs"), m_nPauseMs, 0);
}

void VekCloudDiskFileMoveClass::setPauseMs(int ms)
{
    m_nPauseMs = qMax(0, ms);
}

void VekCloudDiskFileMoveClass::setPaths(const QString &source, const QString &target)
{
    m_strSource = source;
    m_strTarget = target;
}

QFileInfoList VekCloudDiskFileMoveClass::entriesOf(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::NoSort);
}

double VekCloudDiskFileMoveClass::folderSize(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return 0;
    if (!info.isDir())
        return info.isFile() ? double(info.size()) : 0;
    double total = 0;
    for (const QFileInfo &entry : entriesOf(path))
        total += folderSize(entry.filePath());
    return total;
}

void VekCloudDiskFileMoveClass::pause() const
{
    if (m_nPauseMs > 0)
        QThread::msleep(ulong(m_nPauseMs));
}

int VekCloudDiskFileMoveClass::countFiles(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return 1;
    int count = 0;
    for (const QFileInfo &entry : entriesOf(path)) {
        if (m_bCancel.load())
            break;
        count += countFiles(entry.filePath());
        pause();
    }
    return count;
}

void VekCloudDiskFileMoveClass::startMoveFile()
{
    m_bCancel.store(false);
    m_nCopied = 0;
    m_strFailedPath.clear();
    m_created.clear();
    m_copied.clear();
    m_walkedFolders.clear();

    // No cache yet (or its folder is gone): only the new folder is made.
    const QFileInfo source(m_strSource);
    const bool nothingToCopy = m_strSource.isEmpty() || (!source.exists() && !source.isSymLink());
    m_nTotal = nothingToCopy ? 0 : countFiles(m_strSource);

    const bool ok = nothingToCopy ? makeTargetFolder(m_strTarget)
                                  : copyRecursively(m_strSource, m_strTarget) && verifyCopies();
    if (m_bCancel.load())
        return;
    if (ok)
        emit signalMoveFinished();
    else
        emit signalMoveFailed(m_strFailedPath);
}

bool VekCloudDiskFileMoveClass::fail(const QString &path)
{
    if (m_strFailedPath.isEmpty())
        m_strFailedPath = path;
    return false;
}

bool VekCloudDiskFileMoveClass::copyRecursively(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    if (info.isSymLink())
        return copyLink(source, target);
    if (!info.isDir())
        return copyFile(source, target);

    if (!makeTargetFolder(target))
        return false;
    m_walkedFolders << source;
    for (const QFileInfo &entry : entriesOf(source)) {
        if (m_bCancel.load())
            return false;
        if (!copyRecursively(entry.filePath(), target + QLatin1Char('/') + entry.fileName()))
            return false;
        pause();
    }
    return true;
}

bool VekCloudDiskFileMoveClass::makeTargetFolder(const QString &target)
{
    const QFileInfo info(target);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return fail(target);
    if (info.exists())
        return true;
    // One level only: the parent is the folder the user chose.
    if (!QDir().mkdir(target))
        return fail(target);
    m_created << target;
    return true;
}

bool VekCloudDiskFileMoveClass::copyLink(const QString &source, const QString &target)
{
    const QByteArray text = linkText(source);
    if (text.isEmpty())
        return fail(source);
    // symlink() refuses an existing target, as the file copy does.
    if (::symlink(text.constData(), QFile::encodeName(target).constData()) != 0)
        return fail(target);
    m_created << target;
    m_copied.append({source, target});
    ++m_nCopied;
    emit signalUpdateProgress(QStringLiteral("(%1/%2)").arg(m_nCopied).arg(m_nTotal));
    return true;
}

bool VekCloudDiskFileMoveClass::copyFile(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    if (!info.isFile())
        return fail(source); // devices, pipes and sockets are not cache files
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(source);
    QFile out(target);
    // NewOnly: a file already in the target is the user's and stays.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return fail(target);
    m_created << target;

    // In-kernel copy where the file systems allow it, else through a buffer.
    bool kernelCopy = true;
    QByteArray buffer;
    for (;;) {
        if (m_bCancel.load())
            return false;
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr, size_t(ChunkBytes), 0);
            if (n > 0)
                continue;
            if (n == 0)
                break;
            const int error = errno;
            if (error == EINTR)
                continue;
            const bool unsupported = error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
            // A disk that fills up or a read error fails the copy; a file
            // system without the call falls back before a byte was copied.
            if (!unsupported || ::lseek(out.handle(), 0, SEEK_CUR) != 0)
                return fail(target);
            kernelCopy = false;
            buffer.resize(int(ChunkBytes));
        }
        const qint64 n = in.read(buffer.data(), ChunkBytes);
        if (n < 0)
            return fail(source);
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            return fail(target);
    }
    out.setPermissions(in.permissions());
    if (!out.flush())
        return fail(target);
    out.close();
    if (out.error() != QFileDevice::NoError)
        return fail(target);

    m_copied.append({source, target});
    ++m_nCopied;
    emit signalUpdateProgress(QStringLiteral("(%1/%2)").arg(m_nCopied).arg(m_nTotal));
    return true;
}

bool VekCloudDiskFileMoveClass::verifyCopies()
{
    if (m_nCopied != m_nTotal || m_copied.size() != m_nTotal)
        return fail(m_strSource);
    for (const auto &pair : m_copied) {
        if (m_bCancel.load())
            return false;
        const QFileInfo from(pair.first);
        const QFileInfo to(pair.second);
        const bool same = from.isSymLink() ? to.isSymLink() && linkText(pair.first) == linkText(pair.second)
                                           : !to.isSymLink() && to.isFile() && to.size() == from.size()
                                                 && sameContent(pair.first, pair.second);
        if (!same)
            return fail(pair.second);
    }
    return true;
}

void VekCloudDiskFileMoveClass::removeCreated()
{
    for (int i = m_created.size() - 1; i >= 0; --i) {
        const QString &path = m_created.at(i);
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir().rmdir(path);
        else
            QFile::remove(path);
    }
    m_created.clear();
}

void VekCloudDiskFileMoveClass::removeCopiedSources()
{
    for (const auto &pair : m_copied)
        QFile::remove(pair.first); // a link goes, its target stays
    for (int i = m_walkedFolders.size() - 1; i >= 0; --i)
        QDir().rmdir(m_walkedFolders.at(i));
    m_copied.clear();
    m_walkedFolders.clear();
}
