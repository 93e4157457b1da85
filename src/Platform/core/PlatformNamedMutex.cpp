#include "Platform/core/PlatformNamedMutex.h"

#include "Platform/core/PlatformDescriptor.h"
#include "Platform/core/PlatformEncoding.h"
#include "Platform/core/PlatformHeldNames.h"
#include "Platform/core/PlatformNameFit.h"
#include "Platform/core/PlatformRuntimeDir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string escapeName(const std::string &name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                          || c == '-' || c == '_' || c == '{' || c == '}' || c == '.';
        if (safe && !(c == '.' && out.empty())) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

static std::string fileName(const std::string &name, bool externalName)
{
    std::string file = externalName ? std::string() : escapeName(name);
    if (file.empty() || file.size() > 200)
        file = "h-" + PlatformEncoding::sha256Hex(name);
    return "mutex-" + file + ".lock";
}

namespace {

// A blocking lock that a signal does not cut short.
bool lockWaiting(int fd, int operation)
{
    return PlatformFileClaim::lock(fd, operation) == 0;
}

std::string pathIn(const std::string &dir, const std::string &name, bool externalName)
{
    if (dir.empty() || name.empty())
        return std::string();
    return dir + "/" + fileName(name, externalName);
}

// The lock file of a name only when the runtime folder is there already:
// looks leave no trace.
std::string existingLockPath(const std::string &name, bool externalName)
{
    return pathIn(PlatformRuntimeDir::existingRuntimeDir(), name, externalName);
}

// Creating a name and probing it go through the name's gate, a second lock
// file taken exclusively for the few calls each needs. flock cannot turn an
// exclusive lock into a shared one in one step: without the gate another
// creator could find the name free in that moment and take it as its first
// holder too, a probe could find it unheld, and a probe's own brief
// exclusive lock could make a creator think the name held. Holders make,
// write and remove the id files, and searchers read and sweep them, under
// the gate as well. Looks open the gate only when it is there.
class Gate
{
public:
    Gate(const std::string &lockPath, bool make)
    {
        if (lockPath.empty())
            return;
        m_fd = ::open((lockPath + ".gate").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (make ? O_CREAT : 0), 0600);
        if (m_fd < 0)
            return;
        if (!lockWaiting(m_fd, LOCK_EX)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Gate()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;

private:
    int m_fd = -1;
};

// A shared hold on path, the caller holding its gate; *existed tells
// whether somebody held it before. -1 when it cannot be taken.
int takeShared(const std::string &path, bool *existed)
{
    *existed = false;
    int fd =
        PlatformDescriptor::aboveStandardStreams(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd < 0)
        return -1;
    // Only holders' shared locks can be there while we hold the gate, so
    // the shared lock below never waits.
    if (PlatformFileClaim::lock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody: downgrade to a shared hold.
        PlatformFileClaim::lock(fd, LOCK_SH);
        return fd;
    }
    *existed = true;
    if (!lockWaiting(fd, LOCK_SH)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a live process holds path, the caller holding its gate (or the
// gate missing). The file is opened for writing (never made): where flock
// is a byte-range lock (NFS) an exclusive one is refused on a file opened
// only for reading, and that refusal would pass for a free name.
bool heldUnderGate(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    const int error = PlatformFileClaim::lock(fd, LOCK_EX | LOCK_NB);
    if (error == 0)
        PlatformFileClaim::lock(fd, LOCK_UN);
    ::close(fd);
    return error == EWOULDBLOCK;
}

bool sameFile(int fd, const std::string &path)
{
    struct stat held {};
    struct stat named {};
    return fd >= 0 && !path.empty() && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

const char HolderMark[] = ".holder-";

// The file's own name.
std::string baseName(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The id files of path's holders, the caller holding the name's gate. Each
// holder keeps its own locked as long as it holds the name: a file whose
// lock can be taken is left from a holder that ended, and with sweep it
// goes, while this process holds its lock and only while the name still
// leads to it. A holder makes and locks its file under the gate, and makes
// it again when it finds it gone once locked. The ids in the files still
// locked go to pids, when given. Only the folder's own files are opened,
// never without O_NONBLOCK, so this ends in bounded time whatever other
// processes have open.
void readHolders(const std::string &path, bool sweep, std::vector<long> *pids)
{
    const std::string prefix = baseName(path) + HolderMark;
    DIR *folder = ::opendir(PlatformNameFit::folderOf(path).c_str());
    if (!folder)
        return;
    const int folderFd = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat file {};
        if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        const int error = PlatformFileClaim::lock(fd, LOCK_SH | LOCK_NB);
        struct stat named {};
        if (error == 0) {
            if (sweep && ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
                && named.st_dev == file.st_dev && named.st_ino == file.st_ino)
                ::unlinkat(folderFd, entry->d_name, 0);
        } else if (error == EWOULDBLOCK && pids) {
            char text[32] = {};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            char *end = nullptr;
            const long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
            if (pid > 0 && end && *end == '\n')
                pids->push_back(pid);
        }
        ::close(fd);
    }
    ::closedir(folder);
}

// Whether a live process holds the lock at path. Holders that ended are
// swept from beside it on the way.
bool lockHeld(const std::string &path)
{
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return false;
    const Gate gate(path, false);
    const bool held = heldUnderGate(path);
    if (gate.held())
        readHolders(path, true, nullptr);
    return held;
}

// A hold taken under the gate: the shared lock and the holder's id file
// beside it (not held when it could not be written: the name is held all
// the same).
struct Hold
{
    int fd = -1;
    PlatformFileClaim holder;
};

bool takeHold(const std::string &path, const void *owner, Hold *hold, bool *existed)
{
    const Gate gate(path, true);
    if (!gate.held())
        return false;
    hold->fd = takeShared(path, existed);
    if (hold->fd < 0)
        return false;
    readHolders(path, true, nullptr);
    // One file per holding object (several in one process may hold a name),
    // claimed in the folder it was made in: locked, and the one named so.
    const int folder = ::open(PlatformNameFit::folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return true;
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%ld-%lx", long(::getpid()), (unsigned long)(std::uintptr_t(owner)));
    if (hold->holder.claim(folder, baseName(path) + HolderMark + suffix, false, 0600) == PlatformFileClaim::Claimed) {
        char pid[32];
        const int length = std::snprintf(pid, sizeof pid, "%ld\n", long(::getpid()));
        const int fd = hold->holder.descriptor();
        // A new file is not emptied: that would have some file systems
        // write it out at its close, as a file replaced in place.
        if ((!hold->holder.created() && ::ftruncate(fd, 0) != 0) || ::pwrite(fd, pid, size_t(length), 0) != length)
            hold->holder.release(PlatformFileClaim::RemoveAlways);
    }
    ::close(folder);
    return true;
}

// Ends a hold; its id file is removed while it is still the one named so.
void dropHold(int fd, PlatformFileClaim &holder)
{
    holder.release(PlatformFileClaim::RemoveAlways);
    if (fd >= 0) {
        PlatformFileClaim::lock(fd, LOCK_UN);
        ::close(fd);
    }
}

} // namespace

std::string PlatformNamedMutex::lockPath(const std::string &name, bool externalName)
{
    return pathIn(PlatformRuntimeDir::runtimeDir(), name, externalName);
}

PlatformNamedMutex::~PlatformNamedMutex()
{
    release();
}

bool PlatformNamedMutex::take(const std::string &name, bool external)
{
    release();
    const std::string path = lockPath(name, external);
    Hold hold;
    bool existed = false;
    if (path.empty() || !takeHold(path, this, &hold, &existed))
        return false;
    // Registered once the gate is closed: the watcher takes the registry's
    // lock before a gate.
    std::lock_guard<std::mutex> guard(PlatformHeldNames::lock());
    m_name = name;
    m_external = external;
    m_path = path;
    m_fd = hold.fd;
    m_holder = std::move(hold.holder);
    m_alreadyExisted = existed;
    m_gaveWay = false;
    m_held = true;
    PlatformHeldNames::add(this);
    return true;
}

bool PlatformNamedMutex::create(const std::string &name)
{
    return take(name, false);
}

bool PlatformNamedMutex::createHashed(const std::string &externalName)
{
    return take(externalName, true);
}

void PlatformNamedMutex::release()
{
    int fd;
    PlatformFileClaim holder;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(PlatformHeldNames::lock());
        PlatformHeldNames::remove(this);
        fd = m_fd;
        holder = std::move(m_holder);
        path = m_path;
        m_fd = -1;
        m_path.clear();
        m_held = false;
    }
    if (fd < 0)
        return;
    // Under the gate, so a search never finds the id without the hold.
    const Gate gate(path, false);
    dropHold(fd, holder);
}

std::string PlatformNamedMutex::heldPath() const
{
    std::lock_guard<std::mutex> guard(PlatformHeldNames::lock());
    return m_path;
}

PlatformNamedMutex::Renewal PlatformNamedMutex::renew()
{
    std::lock_guard<std::mutex> guard(PlatformHeldNames::lock());
    return renewLocked();
}

PlatformNamedMutex::Renewal PlatformNamedMutex::renewLocked()
{
    if (m_fd < 0)
        return Renewal::Failed;
    if (m_gaveWay)
        return Renewal::TakenByOther;
    // Makes the folder when it is gone. A hold is out of place only when
    // neither the name nor the path it was taken under leads to its file.
    const std::string path = lockPath(m_name, m_external);
    if (path != m_path && sameFile(m_fd, path))
        m_path = path;
    if (sameFile(m_fd, m_path))
        return Renewal::InPlace;
    // The new id file may bear the old one's name (a lock file removed
    // alone): let go first, so that it can be claimed again. Left where it
    // is: its folder may be going under another's removal, and a sweep
    // takes it when it stays.
    m_holder.release();
    Hold hold;
    bool taken = false;
    if (path.empty() || !takeHold(path, this, &hold, &taken))
        return Renewal::Failed;
    if (taken) {
        // Not fought over: the old hold stays, on a file nobody reaches.
        const Gate gate(path, false);
        dropHold(hold.fd, hold.holder);
        m_gaveWay = true;
        return Renewal::TakenByOther;
    }
    PlatformFileClaim::lock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = hold.fd;
    m_holder = std::move(hold.holder);
    m_path = path;
    return Renewal::Renewed;
}

bool PlatformNamedMutex::othersHold() const
{
    std::lock_guard<std::mutex> guard(PlatformHeldNames::lock());
    if (m_fd < 0)
        return false;
    // Taking the lock alone succeeds only without other holders. A refused
    // change of a flock lock drops the one held, so it is taken again, all
    // under the gate: nobody finds the name free meanwhile.
    const Gate gate(m_path, false);
    const bool others = PlatformFileClaim::lock(m_fd, LOCK_EX | LOCK_NB) != 0;
    lockWaiting(m_fd, LOCK_SH);
    if (gate.held())
        readHolders(m_path, true, nullptr);
    return others;
}

bool PlatformNamedMutex::exists(const std::string &name)
{
    return lockHeld(existingLockPath(name, false));
}

bool PlatformNamedMutex::existsHashed(const std::string &externalName)
{
    return lockHeld(existingLockPath(externalName, true));
}

std::vector<long> PlatformNamedMutex::holderPids(const std::string &name)
{
    std::vector<long> pids;
    const std::string path = existingLockPath(name, false);
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return pids;
    const Gate gate(path, false);
    readHolders(path, gate.held(), &pids);
    return pids;
}
