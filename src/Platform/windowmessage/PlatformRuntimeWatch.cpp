#include "Platform/windowmessage/PlatformRuntimeWatch.h"

#include "Platform/core/PlatformRuntimeDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct WatchedFile
{
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
};

std::atomic<quint64> g_generation{0};

QMutex &filesLock()
{
    static QMutex lock;
    return lock;
}

QHash<quint64, WatchedFile> &files()
{
    static QHash<quint64, WatchedFile> table;
    return table;
}

quint64 g_nextToken = 0; // under filesLock

QMutex &instanceLock()
{
    static QMutex lock;
    return lock;
}

PlatformRuntimeWatch *g_watch = nullptr; // under instanceLock; lives as long as the process

bool identityOf(const QByteArray &path, quint64 *device, quint64 *inode)
{
    struct stat st {};
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
}

// The wake-up file, made when missing; empty without an anchor folder.
QString wakeUpFile()
{
    const std::string dir = PlatformRuntimeDir::anchorDir();
    if (dir.empty())
        return QString();
    const std::string path = dir + "/wake-up";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return QString();
    ::close(fd);
    return QFile::decodeName(path.c_str());
}

bool inPlace(const WatchedFile &file)
{
    quint64 device = 0;
    quint64 inode = 0;
    return identityOf(file.path, &device, &inode) && device == file.device && inode == file.inode;
}

} // namespace

PlatformRuntimeWatch::PlatformRuntimeWatch()
{
    // The folder as it is when the first server is set up.
    m_known = identityOf(QByteArray::fromStdString(PlatformRuntimeDir::runtimeDir()), &m_device, &m_inode);
}

PlatformRuntimeWatch *PlatformRuntimeWatch::instance()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    QMutexLocker locker(&instanceLock());
    if (!g_watch) {
        auto *watch = new PlatformRuntimeWatch;
        watch->moveToThread(app->thread());
        QMetaObject::invokeMethod(
            watch,
            [watch] {
                watch->m_timer = new QTimer(watch);
                watch->m_timer->setInterval(intervalMs());
                connect(watch->m_timer, &QTimer::timeout, watch, &PlatformRuntimeWatch::lookNow);
                watch->m_timer->start();
                watch->m_wakeUp = new QFileSystemWatcher(watch);
                connect(watch->m_wakeUp, &QFileSystemWatcher::fileChanged, watch, &PlatformRuntimeWatch::lookNow);
                watch->listenForWakeUp();
            },
            Qt::QueuedConnection);
        g_watch = watch;
    }
    return g_watch;
}

quint64 PlatformRuntimeWatch::generation()
{
    return g_generation.load();
}

int PlatformRuntimeWatch::intervalMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("ZELK_RUNTIME_WATCH_MS", &ok);
    return ok && value > 0 ? value : 3000;
}

quint64 PlatformRuntimeWatch::watchFile(const QString &path)
{
    WatchedFile file;
    file.path = QFile::encodeName(path);
    if (!identityOf(file.path, &file.device, &file.inode))
        return 0;
    QMutexLocker locker(&filesLock());
    const quint64 token = ++g_nextToken;
    files().insert(token, file);
    return token;
}

void PlatformRuntimeWatch::unwatchFile(quint64 token)
{
    if (!token)
        return;
    QMutexLocker locker(&filesLock());
    files().remove(token);
}

bool PlatformRuntimeWatch::isInPlace(quint64 token, const QString &path)
{
    WatchedFile file;
    {
        QMutexLocker locker(&filesLock());
        const auto it = files().constFind(token);
        if (it == files().constEnd())
            return false;
        file = it.value();
    }
    file.path = QFile::encodeName(path);
    return inPlace(file);
}

void PlatformRuntimeWatch::listenForWakeUp()
{
    // The file may have been removed (the watcher then forgets it) or the
    // home changed (tests): watched again as it is now.
    if (!m_wakeUp)
        return;
    const QString path = wakeUpFile();
    if (path == m_wakeUpPath && m_wakeUp->files().contains(path))
        return;
    if (!m_wakeUp->files().isEmpty())
        m_wakeUp->removePaths(m_wakeUp->files());
    m_wakeUpPath = path;
    if (!path.isEmpty())
        m_wakeUp->addPath(path);
}

void PlatformRuntimeWatch::wakeOthers()
{
    const QString path = wakeUpFile();
    if (path.isEmpty())
        return;
    // A new time stamp is a change every watcher of the file is told of.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    ::futimens(fd, nullptr);
    ::close(fd);
}

void PlatformRuntimeWatch::lookNow()
{
    listenForWakeUp();
    // Makes the folder when it is missing (its parent may not be there yet:
    // then the next look tries again); refuses one that is not ours.
    const QByteArray folder = QByteArray::fromStdString(PlatformRuntimeDir::runtimeDir());
    quint64 device = 0;
    quint64 inode = 0;
    if (folder.isEmpty() || !identityOf(folder, &device, &inode))
        return;
    bool madeAgain = m_known && (device != m_device || inode != m_inode);
    m_known = true;
    m_device = device;
    m_inode = inode;
    {
        // A folder made again may carry the old inode number (a disk file
        // system reuses them); its files are gone all the same. A file that
        // was reported is forgotten: its server watches the new one.
        QMutexLocker locker(&filesLock());
        for (auto it = files().begin(); it != files().end();) {
            if (inPlace(it.value())) {
                ++it;
                continue;
            }
            madeAgain = true;
            it = files().erase(it);
        }
    }
    if (!madeAgain)
        return;
    ++g_generation;
    emit renewed();
}
