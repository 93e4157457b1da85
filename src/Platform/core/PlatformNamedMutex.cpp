#include "Platform/core/PlatformNamedMutex.h"

#include "Platform/core/PlatformEncoding.h"
#include "Platform/core/PlatformRuntimeDir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

std::string PlatformNamedMutex::lockPath(const std::string &name, bool externalName)
{
    const std::string dir = PlatformRuntimeDir::runtimeDir();
    if (dir.empty() || name.empty())
        return std::string();
    return dir + "/" + fileName(name, externalName);
}

std::string PlatformNamedMutex::anchorPath(const std::string &name, bool externalName)
{
    const std::string dir = PlatformRuntimeDir::anchorDir();
    if (dir.empty() || name.empty())
        return std::string();
    return dir + "/" + fileName(name, externalName);
}

PlatformNamedMutex::~PlatformNamedMutex()
{
    release();
}

namespace {

// Creating a name and probing it go through the name's gate, a second lock
// file taken exclusively for the few calls each needs. flock cannot turn an
// exclusive lock into a shared one in one step: without the gate another
// creator could find the name free in that moment and take it as its first
// holder too, a probe could find it unheld, and a probe's own brief
// exclusive lock could make a creator think the name held. Where both are
// taken, the anchor's gate comes first.
class Gate
{
public:
    explicit Gate(const std::string &lockPath)
    {
        if (lockPath.empty())
            return;
        m_fd = ::open((lockPath + ".gate").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return;
        int rc;
        do {
            rc = ::flock(m_fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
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
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    // Only holders' shared locks can be there while we hold the gate, so
    // the shared lock below never waits.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody: downgrade to a shared hold.
        ::flock(fd, LOCK_SH);
        return fd;
    }
    *existed = true;
    int rc;
    do {
        rc = ::flock(fd, LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a live process holds path, the caller holding its gate.
bool heldUnderGate(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool held = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::flock(fd, LOCK_UN);
    else
        held = (errno == EWOULDBLOCK);
    ::close(fd);
    return held;
}

bool lockHeld(const std::string &path)
{
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return false;
    const Gate gate(path);
    return gate.held() && heldUnderGate(path);
}

} // namespace

bool PlatformNamedMutex::take(const std::string &name, bool external, bool anchored)
{
    release();
    m_name = name;
    m_external = external;
    m_alreadyExisted = false;
    m_holderOutOfPlace = false;
    const std::string path = lockPath(name, external);
    if (path.empty())
        return false;
    // A plain creator looks at an anchor only when there is one: names
    // that are never anchored leave no files in the user's state folder.
    std::string anchor = anchorPath(name, external);
    struct stat st {};
    if (!anchored && !anchor.empty() && ::lstat(anchor.c_str(), &st) != 0)
        anchor.clear();
    const Gate anchorGate(anchor);
    bool existedAtAnchor = false;
    if (anchorGate.held()) {
        if (anchored)
            m_anchorFd = takeShared(anchor, &existedAtAnchor);
        else
            existedAtAnchor = heldUnderGate(anchor);
    }
    if (m_anchorFd >= 0 && existedAtAnchor && !lockHeld(path)) {
        // The holders of the anchor have not set up again in the runtime
        // folder yet: the name there is theirs to take.
        m_alreadyExisted = true;
        m_holderOutOfPlace = true;
        return true;
    }
    const Gate gate(path);
    bool existed = false;
    const int fd = gate.held() ? takeShared(path, &existed) : -1;
    if (fd < 0) {
        release();
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_alreadyExisted = existed || existedAtAnchor;
    return true;
}

bool PlatformNamedMutex::create(const std::string &name)
{
    return take(name, false, false);
}

bool PlatformNamedMutex::createAnchored(const std::string &name)
{
    return take(name, false, true);
}

bool PlatformNamedMutex::createHashed(const std::string &externalName)
{
    return take(externalName, true, false);
}

void PlatformNamedMutex::release()
{
    for (int *fd : {&m_fd, &m_anchorFd}) {
        if (*fd >= 0) {
            ::flock(*fd, LOCK_UN);
            ::close(*fd);
            *fd = -1;
        }
    }
    m_path.clear();
}

// The file held is the one the name leads to now.
bool PlatformNamedMutex::inPlace() const
{
    struct stat held {};
    struct stat named {};
    const std::string path = lockPath(m_name, m_external);
    return !path.empty() && path == m_path && ::fstat(m_fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

PlatformNamedMutex::Renewal PlatformNamedMutex::renew()
{
    if (m_fd < 0)
        return Renewal::Failed;
    if (inPlace())
        return Renewal::InPlace;
    // Under the anchor's gate, as creators take both: a start that finds
    // this hold out of place steps aside in one step with its look.
    const Gate anchorGate(m_anchorFd >= 0 ? anchorPath(m_name, m_external) : std::string());
    const std::string path = lockPath(m_name, m_external);
    if (path.empty())
        return Renewal::Failed;
    const Gate gate(path);
    bool taken = false;
    const int fd = gate.held() ? takeShared(path, &taken) : -1;
    if (fd < 0)
        return Renewal::Failed;
    if (taken) {
        ::close(fd); // not fought over
        return Renewal::TakenByOther;
    }
    // The old hold is on a file nobody else can reach any more.
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = fd;
    m_path = path;
    return Renewal::Renewed;
}

bool PlatformNamedMutex::exists(const std::string &name)
{
    return lockHeld(lockPath(name)) || lockHeld(anchorPath(name));
}

// A granted flock lock on the file st names, from a line of the kernel's
// lock listing such as "1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF";
// *pid is the process that took it. A blocked request carries "->" and
// holds nothing.
static bool flockOn(const std::string &line, const struct stat &st, long *pid)
{
    if (line.find("FLOCK") == std::string::npos || line.find("->") != std::string::npos)
        return false;
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    if (!(fields >> number >> kind >> mode >> access >> *pid >> device) || *pid <= 0)
        return false;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    return std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3
           && inode == (unsigned long long)st.st_ino && major == ::major(st.st_dev) && minor == ::minor(st.st_dev);
}

// One entry per descriptor whose own process took a flock lock on path.
// Read from each process's descriptor notes, not from /proc/locks: that
// listing comes in page-sized reads while every other lock of the system
// comes and goes between them, so a line there can be read twice or not at
// all. A process's descriptors are listed by number, and each note in one
// read, so a holder that keeps its lock is found exactly once.
static std::vector<long> lockHolders(const std::string &path)
{
    std::vector<long> pids;
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return pids;
    // No creator is between its test and its shared hold meanwhile.
    const Gate gate(path);
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return pids;
    const uid_t self = ::getuid();
    while (const dirent *process = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end)
            continue;
        const std::string base = std::string("/proc/") + process->d_name;
        DIR *fds = ::opendir((base + "/fd").c_str());
        if (!fds)
            continue;
        struct stat owner {};
        if (::fstat(::dirfd(fds), &owner) != 0 || owner.st_uid != self) {
            ::closedir(fds);
            continue;
        }
        while (const dirent *fd = ::readdir(fds)) {
            // The descriptor's file first (one call), its notes only for ours.
            struct stat target {};
            if (fd->d_name[0] == '.' || ::fstatat(::dirfd(fds), fd->d_name, &target, 0) != 0
                || target.st_dev != st.st_dev || target.st_ino != st.st_ino)
                continue;
            std::string note;
            if (!PlatformRuntimeDir::readFile(base + "/fdinfo/" + fd->d_name, &note))
                continue;
            std::istringstream lines(note);
            std::string line;
            long taker = 0;
            while (std::getline(lines, line)) {
                // A child between fork and exec shares the descriptor: its
                // parent, which took the lock, is the holder.
                if (line.compare(0, 5, "lock:") == 0 && flockOn(line.substr(5), st, &taker) && taker == pid) {
                    pids.push_back(pid);
                    break;
                }
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return pids;
}

std::vector<long> PlatformNamedMutex::holderPids(const std::string &name)
{
    return lockHolders(lockPath(name));
}

std::vector<long> PlatformNamedMutex::anchorHolderPids(const std::string &name)
{
    return lockHolders(anchorPath(name));
}

bool PlatformNamedMutex::existsHashed(const std::string &externalName)
{
    return lockHeld(lockPath(externalName, true)) || lockHeld(anchorPath(externalName, true));
}
