#include "Platform/core/PlatformNamedMutex.h"

#include "Platform/core/PlatformEncoding.h"
#include "Platform/core/PlatformRuntimeDir.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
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

std::string PlatformNamedMutex::lockPath(const std::string &name, bool externalName)
{
    const std::string dir = PlatformRuntimeDir::runtimeDir();
    if (dir.empty() || name.empty())
        return std::string();
    std::string file = externalName ? std::string() : escapeName(name);
    if (file.empty() || file.size() > 200)
        file = "h-" + PlatformEncoding::sha256Hex(name);
    return dir + "/mutex-" + file + ".lock";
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
// exclusive lock could make a creator think the name held.
class Gate
{
public:
    explicit Gate(const std::string &lockPath)
    {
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

} // namespace

bool PlatformNamedMutex::openAndLock(const std::string &path)
{
    release();
    if (path.empty())
        return false;
    const Gate gate(path);
    if (!gate.held())
        return false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // Was anybody holding it before us? Only holders' shared locks can be
    // there while we hold the gate, so the shared lock below never waits.
    m_alreadyExisted = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody: downgrade to a shared hold.
        ::flock(fd, LOCK_SH);
    } else {
        m_alreadyExisted = true;
        int rc;
        do {
            rc = ::flock(fd, LOCK_SH);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd);
            return false;
        }
    }
    m_fd = fd;
    m_path = path;
    return true;
}

bool PlatformNamedMutex::create(const std::string &name)
{
    const bool taken = openAndLock(lockPath(name));
    m_name = name;
    m_external = false;
    return taken;
}

bool PlatformNamedMutex::createHashed(const std::string &externalName)
{
    const bool taken = openAndLock(lockPath(externalName, true));
    m_name = externalName;
    m_external = true;
    return taken;
}

void PlatformNamedMutex::release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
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
    PlatformNamedMutex fresh;
    if (!fresh.openAndLock(lockPath(m_name, m_external)))
        return Renewal::Failed;
    if (fresh.m_alreadyExisted)
        return Renewal::TakenByOther; // fresh lets go of it again
    // The old hold is on a file nobody else can reach any more.
    const bool existed = m_alreadyExisted;
    release();
    m_fd = fresh.m_fd;
    m_path = fresh.m_path;
    m_alreadyExisted = existed;
    fresh.m_fd = -1;
    return Renewal::Renewed;
}

static bool lockHeld(const std::string &path)
{
    if (path.empty())
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const Gate gate(path);
    bool held = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::flock(fd, LOCK_UN);
    else
        held = (errno == EWOULDBLOCK);
    ::close(fd);
    return held;
}

bool PlatformNamedMutex::exists(const std::string &name)
{
    return lockHeld(lockPath(name));
}

std::vector<long> PlatformNamedMutex::holderPids(const std::string &name)
{
    std::vector<long> pids;
    const std::string path = lockPath(name);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return pids;
    // No creator is between its test and its shared hold meanwhile.
    const Gate gate(path);
    // Lines such as "1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF"; a
    // blocked request carries "->" and holds nothing.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("FLOCK") == std::string::npos || line.find("->") != std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> device) || pid <= 0)
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3)
            continue;
        if (inode == (unsigned long long)st.st_ino && major == ::major(st.st_dev) && minor == ::minor(st.st_dev))
            pids.push_back(pid);
    }
    return pids;
}

bool PlatformNamedMutex::existsHashed(const std::string &externalName)
{
    return lockHeld(lockPath(externalName, true));
}
