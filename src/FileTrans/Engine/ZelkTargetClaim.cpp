#include "FileTrans/Engine/ZelkTargetClaim.h"

#include "Platform/core/PlatformEncoding.h"
#include "Platform/core/PlatformRuntimeDir.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

ZelkTargetClaim::~ZelkTargetClaim()
{
    release();
}

std::string ZelkTargetClaim::lockPath(const QString &target)
{
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::string();
    // The folder by identity: two spellings of one folder (a link on the
    // way, another setting) are one name.
    struct stat folder;
    if (::stat(QFile::encodeName(target.left(slash + 1)).constData(), &folder) != 0)
        return std::string();
    const std::string dir = PlatformRuntimeDir::runtimeDir();
    if (dir.empty())
        return std::string();
    const std::string key = std::to_string(static_cast<unsigned long long>(folder.st_dev)) + ':'
                            + std::to_string(static_cast<unsigned long long>(folder.st_ino)) + '/'
                            + target.mid(slash + 1).toStdString();
    return dir + "/receiving-" + PlatformEncoding::sha256Hex(key) + ".lock";
}

bool ZelkTargetClaim::claim(const QString &target)
{
    release();
    const std::string path = lockPath(target);
    if (path.empty()) {
        qWarning() << "receive: no runtime folder to share the claim on" << target;
        m_target = target;
        return true;
    }
    // The holder removes the lock file as it lets go; a file opened before
    // that is no longer the name, so the claim goes on until the lock taken
    // is the one on the path.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            qWarning() << "receive: cannot open the claim for" << target << "errno" << errno;
            m_target = target;
            return true;
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd);
            return false;
        }
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            m_fd = fd;
            m_lockPath = path;
            m_target = target;
            return true;
        }
        ::close(fd);
    }
    return false;
}

void ZelkTargetClaim::release()
{
    if (m_fd >= 0) {
        // Removed while still locked: nobody takes a file that is going.
        ::unlink(m_lockPath.c_str());
        ::close(m_fd);
        m_fd = -1;
    }
    m_lockPath.clear();
    m_target.clear();
}
