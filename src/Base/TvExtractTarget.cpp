/*
 * Creates folders and files below one root directory through calls relative to open descriptors.
 * An archive name becomes a list of parts in safeParts, and the other operations take such lists
 * and reach the parent folder through openFolder, which walks down from m_rootFd. m_lastFd and
 * m_lastParts belong together: they remember the parent of the last file, so a run of files in one
 * folder walks the path once.
 */
#include "Base/TvExtractTarget.h"

#include "Base/TvBaseUtils.h"
#include "Base/TvPathUtils.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name as the system takes it; empty (refused by every call) when it
// holds a zero byte, which would cut it short.
QByteArray encoded(const QString &part)
{
    const QByteArray name = QFile::encodeName(part);
    return name.contains('\0') ? QByteArray() : name;
}

// Closes a descriptor at the end of the scope, whichever return is taken; a negative one means
// nothing was opened.
class FdCloser
{
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

TvExtractTarget::TvExtractTarget(const QString &folder) : m_folder(folder)
{
    if (folder.isEmpty())
        return;
    // Must come before the open, which needs an existing directory. If the open fails, m_rootFd is
    // negative and openFolder refuses every request.
    forceDirectories(folder);
    m_rootFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TvExtractTarget::~TvExtractTarget()
{
    if (m_lastFd >= 0)
        ::close(m_lastFd);
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

QStringList TvExtractTarget::safeParts(const QString &name, bool *dotDot)
{
    if (dotDot)
        *dotDot = false;
    static const QRegularExpression delimiters(QStringLiteral("[/\\\\]"));
    QStringList raw = name.split(delimiters);
    // "\\server\share\...": the server and share are a prefix.
    if (raw.size() > 3 && raw.at(0).isEmpty() && raw.at(1).isEmpty()) {
        // "\\srv\share\a\b" splits into two empty parts, "srv", "share", "a" and "b"; four
        // removals leave "a" and "b".
        raw.removeFirst();
        raw.removeFirst();
        raw.removeFirst();
        if (!raw.isEmpty())
            raw.removeFirst();
    }
    // A drive: "C:" or the drive-relative "C:name".
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    // "C:\dir" leaves an empty first part, which the loop skips; "C:name" leaves "name".
    if (!raw.isEmpty())
        raw.first().remove(drive);
    QStringList parts;
    for (const QString &part : qAsConst(raw)) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        // A zero character would end the name the system sees: "..\0x"
        // would become "..". Such a name is refused like "..".
        if (part == QLatin1String("..") || part.contains(QChar(0))) {
            // Tells a refused name from one that merely has no parts, since both return an empty
            // list.
            if (dotDot)
                *dotDot = true;
            return QStringList();
        }
        parts.append(part);
    }
    return parts;
}

int TvExtractTarget::openFolder(const QStringList &parts, bool create) const
{
    if (m_rootFd < 0)
        return -1;
    // Works on a duplicate because the loop closes each level as it descends, and m_rootFd must
    // stay open. With no parts the caller still gets a descriptor of its own to close.
    int fd = ::fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0);
    for (const QString &part : parts) {
        if (fd < 0)
            return -1;
        const QByteArray name = encoded(part);
        if (name.isEmpty() || name == "." || name == "..") {
            ::close(fd);
            return -1;
        }
        // An existing entry is fine here; if it is not a directory, the openat below fails.
        if (create && ::mkdirat(fd, name.constData(), 0777) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        // O_NOFOLLOW: a link planted in the tree is refused, never followed.
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

bool TvExtractTarget::makeFolders(const QStringList &parts)
{
    FdCloser fd(openFolder(parts, true));
    return fd.get() >= 0;
}

bool TvExtractTarget::writeFile(const QStringList &parts, const std::function<bool(QIODevice *)> &writer)
{
    if (parts.isEmpty())
        return false;
    const QStringList folderParts = parts.mid(0, parts.size() - 1);
    // A failed walk leaves m_lastFd negative, so the next file tries again even for the same
    // folder.
    if (m_lastFd < 0 || folderParts != m_lastParts) {
        if (m_lastFd >= 0)
            ::close(m_lastFd);
        m_lastFd = openFolder(folderParts, true);
        m_lastParts = folderParts;
    }
    const int dir = m_lastFd;
    if (dir < 0)
        return false;
    const QByteArray finalName = encoded(parts.last());
    if (finalName.isEmpty() || finalName == "." || finalName == "..")
        return false;
    QByteArray tempName;
    int fd = -1;
    // O_EXCL fails on a name already taken, and only that error is worth another random name.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = ".zelk-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
        fd = ::openat(dir, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = false;
    {
        QFile file;
        // QFile owns the descriptor only once this open succeeds; until then it has to be closed
        // by hand.
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::unlinkat(dir, tempName.constData(), 0);
            return false;
        }
        try {
            ok = writer(&file);
        } catch (...) {
            file.close();
            ::unlinkat(dir, tempName.constData(), 0);
            throw;
        }
        // Buffered bytes can still fail to be written, so the flush must count before the file
        // gets its final name.
        ok = ok && file.flush();
        file.close();
    }
    // Within one directory the rename replaces an existing file in a single step, so no
    // half-written file appears under the final name.
    if (ok)
        ok = ::renameat(dir, tempName.constData(), dir, finalName.constData()) == 0;
    if (!ok)
        ::unlinkat(dir, tempName.constData(), 0);
    return ok;
}

bool TvExtractTarget::setReadOnly(const QStringList &parts)
{
    if (parts.isEmpty())
        return false;
    FdCloser dir(openFolder(parts.mid(0, parts.size() - 1), false));
    if (dir.get() < 0)
        return false;
    const QByteArray name = encoded(parts.last());
    struct stat st;
    // The entry itself is examined, not what a link points at, so links and folders are refused.
    if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Mode 0644 becomes 0444.
    return ::fchmodat(dir.get(), name.constData(), st.st_mode & 07555, 0) == 0;
}
