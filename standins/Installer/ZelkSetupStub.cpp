// Stand-in for the installer of a new version: the program part of an update
// package (zelk_make_setup appends the payload, the manifest and the signed
// trailer to it).
//
// Arguments (logged as one line to $ZELK_INSTALLER_LOG): /VERYSILENT
// -progress -update [-norun] [-RunAsAdmin [-RegistryDir DIR]]. An elevated
// run gets the user's settings store as -RegistryDir, since the elevation
// helper clears the environment.
//
// It finds the installation from the registry value "Path", extracts the
// payload into a staging folder beside Core/Bin, checks every file against
// the manifest (size and SHA-256), refuses entries with "..", absolute paths
// or links, and then renames each file into place, so a running program
// keeps its old file. "processNum" follows the bytes and ends at 100; then
// "Version" is written. It never starts the main program.
//
// Replacing is all or nothing: each replaced file is first renamed into a
// backup folder, and a journal (written and synced before each step) names
// every step. A failed rename undoes the steps before it; a run that finds
// a journal of an earlier one that died midway undoes that first. Only
// when every file is in place is the journal removed (the commit) and the
// backups deleted.
//
// The manifest's fault mode: exit1 (exit 1 at once), stop80 (exit 0 when
// progress reaches 80, nothing replaced), crash, hang, slow (pauses between
// progress steps), failrename3 (the third rename into place fails),
// crashrename3 (the process dies right after the third rename).
//
// Exit codes: 0 done, 1 fault exit1, 2 package unreadable, 3 no
// installation, 4 payload refused, 5 cannot write the installation (all
// undone).

#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "UpdatePackage/ZelkUpdatePackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString ProcessNum = QStringLiteral("processNum");

void logArguments(const QStringList &args)
{
    const QByteArray path = qgetenv("ZELK_INSTALLER_LOG");
    if (path.isEmpty())
        return;
    QFile log(QFile::decodeName(path));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(args.join(QLatin1Char(' ')).toUtf8() + '\n');
}

// An entry name is taken only as a plain relative path: both separators
// split, and empty, ".", ".." parts, a root or a drive are refused.
bool isSafeEntryName(const QString &name, QString *clean)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() > 1 && name.at(1) == QLatin1Char(':')))
        return false;
    QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast(); // "dir/"
    if (parts.isEmpty())
        return false;
    for (const QString &p : parts) {
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    }
    *clean = parts.join(QLatin1Char('/'));
    return true;
}

struct PayloadSource
{
    int fd = -1;
    uint64_t offset = 0;
    uint64_t remaining = 0;
    char buffer[64 * 1024];
};

la_ssize_t readPayload(struct archive *, void *data, const void **out)
{
    auto *s = static_cast<PayloadSource *>(data);
    if (s->remaining == 0)
        return 0;
    const size_t want = size_t(std::min<uint64_t>(sizeof s->buffer, s->remaining));
    ssize_t n;
    do {
        n = ::pread(s->fd, s->buffer, want, off_t(s->offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    s->offset += uint64_t(n);
    s->remaining -= uint64_t(n);
    *out = s->buffer;
    return n;
}

const char JournalHeader[] = "ZelkSetupJournal 1";

QString journalPath(const QString &root)
{
    return root + QStringLiteral("/Core/.setup-journal");
}

QString backupDir(const QString &root)
{
    return root + QStringLiteral("/Core/.setup-backup");
}

bool syncedAppend(int fd, const QByteArray &line)
{
    const QByteArray data = line + '\n';
    return ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size()) && ::fsync(fd) == 0;
}

void syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool renamePath(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Undoes the steps a journal names, last first: a replaced file comes back
// from the backup folder, an added one goes. Then the journal, the backups
// and any staging folder go. True when every step could be undone.
bool rollBack(const QString &root)
{
    QFile journal(journalPath(root));
    if (!journal.exists())
        return true;
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = journal.readAll().split('\n');
    journal.close();
    if (lines.isEmpty() || lines.first() != JournalHeader)
        return false;
    bool ok = true;
    for (int i = lines.size() - 1; i >= 1; --i) {
        const QByteArray &line = lines.at(i);
        const int space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray step = line.left(space);
        const QString name = QString::fromUtf8(line.mid(space + 1));
        QString clean;
        if (!isSafeEntryName(name, &clean))
            continue;
        const QString target = root + QLatin1Char('/') + clean;
        const QString backup = backupDir(root) + QLatin1Char('/') + clean;
        if (step == "replace") {
            if (QFileInfo::exists(backup) && !renamePath(backup, target)) {
                std::fprintf(stderr, "cannot restore %s\n", qPrintable(target));
                ok = false;
            }
        } else if (step == "add") {
            QFile::remove(target);
        }
    }
    if (!ok)
        return false;
    syncFolder(root + QStringLiteral("/Core"));
    QFile::remove(journalPath(root));
    QDir(backupDir(root)).removeRecursively();
    for (const QString &staging : QDir(root + QStringLiteral("/Core")).entryList({QStringLiteral(".setup-staging-*")},
                                                                                QDir::Dirs | QDir::Hidden))
        QDir(root + QStringLiteral("/Core/") + staging).removeRecursively();
    std::fprintf(stderr, "an interrupted installation was undone\n");
    return true;
}

class Setup
{
public:
    Setup(const ZelkUpdatePackage::Manifest &manifest, const QString &installRoot)
        : m_manifest(manifest), m_root(installRoot)
    {
        for (const ZelkUpdatePackage::ManifestFile &f : manifest.files)
            m_total += f.size;
    }

    int run(const QString &packagePath, const ZelkUpdatePackage::Trailer &trailer);

private:
    bool extract(const QString &packagePath, const ZelkUpdatePackage::Trailer &trailer);
    bool extractEntry(struct archive *a, const QString &target);
    // False when the fault mode ends the run here.
    bool reportBytes(uint64_t bytes);
    // Renames every extracted file into place under the journal; false
    // (with the journal left for rollBack) when one step failed.
    bool replaceAll();
    void writeProgress(int value);
    void cleanUp() { QDir(m_staging).removeRecursively(); }

    ZelkUpdatePackage::Manifest m_manifest;
    QString m_root;
    QString m_staging;
    uint64_t m_total = 0;
    uint64_t m_done = 0;
    int m_lastProgress = -1;
    bool m_stopped = false;
    std::set<QString> m_extracted;
};

void Setup::writeProgress(int value)
{
    if (value == m_lastProgress)
        return;
    m_lastProgress = value;
    PlatformRegistry::setDWord(ZelkRegKeys::InstallProgress, ProcessNum, quint32(value));
    if (m_manifest.fault == "slow")
        QThread::msleep(150);
}

bool Setup::reportBytes(uint64_t bytes)
{
    m_done += bytes;
    // Up to 99 while files are unpacked; 100 only once all are in place.
    const int progress = m_total == 0 ? 99 : int(std::min<uint64_t>(99, m_done * 99 / m_total));
    if (m_manifest.fault == "stop80" && progress >= 80) {
        writeProgress(80);
        m_stopped = true;
        return false;
    }
    writeProgress(progress);
    return true;
}

bool Setup::extractEntry(struct archive *a, const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const void *block;
    size_t size;
    la_int64_t offset;
    bool ok = true;
    for (;;) {
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK || ::pwrite(fd, block, size, offset) != ssize_t(size)) {
            ok = false;
            break;
        }
        if (!reportBytes(size)) {
            ok = false;
            break;
        }
    }
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    return ok;
}

bool Setup::extract(const QString &packagePath, const ZelkUpdatePackage::Trailer &trailer)
{
    PayloadSource source;
    source.fd = ::open(QFile::encodeName(packagePath).constData(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0)
        return false;
    source.offset = trailer.payloadOffset;
    source.remaining = trailer.payloadSize;

    std::map<QString, const ZelkUpdatePackage::ManifestFile *> listed;
    for (const ZelkUpdatePackage::ManifestFile &f : m_manifest.files) {
        QString clean;
        if (!isSafeEntryName(QString::fromStdString(f.path), &clean)) {
            std::fprintf(stderr, "refused manifest entry %s\n", f.path.c_str());
            ::close(source.fd);
            return false;
        }
        listed[clean] = &f;
    }

    struct archive *a = archive_read_new();
    archive_read_support_format_tar(a);
    bool ok = archive_read_open(a, &source, nullptr, readPayload, nullptr) == ARCHIVE_OK;
    struct archive_entry *entry;
    while (ok) {
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK) {
            ok = false;
            break;
        }
        const char *rawName = archive_entry_pathname(entry);
        QString name;
        if (!rawName || !isSafeEntryName(QString::fromUtf8(rawName), &name)) {
            std::fprintf(stderr, "refused entry %s\n", rawName ? rawName : "(none)");
            ok = false;
            break;
        }
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR)
            continue;
        // Links (symbolic or hard) and special files are never written.
        if (type != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
            std::fprintf(stderr, "refused link or special entry %s\n", rawName);
            ok = false;
            break;
        }
        const auto it = listed.find(name);
        if (it == listed.end() || m_extracted.count(name)) {
            std::fprintf(stderr, "entry %s is not in the manifest\n", rawName);
            ok = false;
            break;
        }
        const QString target = m_staging + QLatin1Char('/') + name;
        if (!extractEntry(a, target)) {
            ok = false;
            break;
        }
        const ZelkUpdatePackage::ManifestFile &f = *it->second;
        if (uint64_t(QFileInfo(target).size()) != f.size
            || ZelkUpdatePackage::fileSha256(QFile::encodeName(target).toStdString()) != f.sha256) {
            std::fprintf(stderr, "entry %s does not match the manifest\n", rawName);
            ok = false;
            break;
        }
        ::chmod(QFile::encodeName(target).constData(), (archive_entry_perm(entry) & 0100) ? 0755 : 0644);
        m_extracted.insert(name);
    }
    archive_read_free(a);
    ::close(source.fd);
    return ok && m_extracted.size() == listed.size();
}

bool Setup::replaceAll()
{
    QDir(backupDir(m_root)).removeRecursively();
    if (!QDir().mkpath(backupDir(m_root)))
        return false;
    const int journal = ::open(QFile::encodeName(journalPath(m_root)).constData(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (journal < 0 || !syncedAppend(journal, JournalHeader)) {
        if (journal >= 0)
            ::close(journal);
        return false;
    }
    syncFolder(m_root + QStringLiteral("/Core"));
    int renamed = 0;
    bool ok = true;
    for (const QString &name : m_extracted) {
        const QString target = m_root + QLatin1Char('/') + name;
        const QFileInfo existing(target);
        const bool replace = existing.exists() || existing.isSymLink();
        if (!syncedAppend(journal, (replace ? "replace " : "add ") + name.toUtf8())) {
            ok = false;
            break;
        }
        if (replace) {
            const QString backup = backupDir(m_root) + QLatin1Char('/') + name;
            QDir().mkpath(QFileInfo(backup).absolutePath());
            if (!renamePath(target, backup)) {
                std::fprintf(stderr, "cannot set aside %s\n", qPrintable(target));
                ok = false;
                break;
            }
        }
        QDir().mkpath(QFileInfo(target).absolutePath());
        ++renamed;
        const bool injected = m_manifest.fault == "failrename3" && renamed == 3;
        if (injected || !renamePath(m_staging + QLatin1Char('/') + name, target)) {
            std::fprintf(stderr, "cannot replace %s\n", qPrintable(target));
            ok = false;
            break;
        }
        if (m_manifest.fault == "crashrename3" && renamed == 3) {
            const struct rlimit none = {0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            std::abort();
        }
    }
    ::close(journal);
    if (!ok)
        return false;
    // The commit: with the journal gone the new files stand.
    syncFolder(m_root + QStringLiteral("/Core"));
    QFile::remove(journalPath(m_root));
    syncFolder(m_root + QStringLiteral("/Core"));
    QDir(backupDir(m_root)).removeRecursively();
    return true;
}

int Setup::run(const QString &packagePath, const ZelkUpdatePackage::Trailer &trailer)
{
    // Beside Core/Bin, so that each rename stays on one file system.
    m_staging = m_root + QStringLiteral("/Core/.setup-staging-") + QString::number(::getpid());
    cleanUp();
    if (!QDir().mkpath(m_staging)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(m_staging));
        return 5;
    }
    writeProgress(0);
    if (!extract(packagePath, trailer)) {
        cleanUp();
        return m_stopped ? 0 : 4;
    }
    if (!replaceAll()) {
        rollBack(m_root);
        cleanUp();
        return 5;
    }
    cleanUp();
    writeProgress(100);
    PlatformRegistry::setString(ZelkRegKeys::Root, QStringLiteral("Version"), QString::fromStdString(m_manifest.version));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    logArguments(args);
    const int storeAt = args.indexOf(QStringLiteral("-RegistryDir"));
    if (storeAt >= 0 && storeAt + 1 < args.size() && QFileInfo(args.at(storeAt + 1)).isAbsolute())
        qputenv("ZELK_REGISTRY_DIR", QFile::encodeName(args.at(storeAt + 1)));

    const std::string self = QFile::encodeName(app.applicationFilePath()).toStdString();
    ZelkUpdatePackage::Trailer trailer;
    ZelkUpdatePackage::Manifest manifest;
    std::string error;
    if (!ZelkUpdatePackage::readTrailer(self, &trailer) || !ZelkUpdatePackage::readManifest(self, trailer, &manifest, &error)) {
        std::fprintf(stderr, "no package in %s %s\n", self.c_str(), error.c_str());
        return 2;
    }
    if (manifest.fault == "exit1")
        return 1;
    if (manifest.fault == "crash") {
        const struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        std::abort();
    }
    if (manifest.fault == "hang") {
        for (;;)
            ::pause();
    }
    const QString root = PlatformRegistry::value(ZelkRegKeys::Root, QStringLiteral("Path")).toString();
    if (root.isEmpty() || !QFileInfo(root + QStringLiteral("/Core")).isDir()) {
        std::fprintf(stderr, "no installation\n");
        return 3;
    }
    // An earlier run that died midway is undone before anything else.
    if (!rollBack(QDir(root).absolutePath())) {
        std::fprintf(stderr, "an interrupted installation could not be undone\n");
        return 5;
    }
    Setup setup(manifest, QDir(root).absolutePath());
    return setup.run(QString::fromStdString(self), trailer);
}
