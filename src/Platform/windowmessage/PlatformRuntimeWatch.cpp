#include "Platform/windowmessage/PlatformRuntimeWatch.h"

#include "Platform/core/PlatformHeldNames.h"
#include "Platform/core/PlatformRuntimeDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <atomic>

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
                // The watcher's thread tells; the look runs here.
                PlatformHeldNames::addListener([watch] {
                    QMetaObject::invokeMethod(watch, &PlatformRuntimeWatch::lookNow, Qt::QueuedConnection);
                });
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

void PlatformRuntimeWatch::lookNow()
{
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
    PlatformHeldNames::lookNow(); // it may still watch the folder that went
    ++g_generation;
    emit renewed();
}
