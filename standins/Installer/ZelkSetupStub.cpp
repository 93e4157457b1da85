// Stand-in for the installer of a new version: the program part of an update
// package (zelk_make_setup appends the payload, the manifest and the signed
// trailer to it).
//
// Arguments (logged as one line to $ZELK_INSTALLER_LOG, nothing else read
// from them): /VERYSILENT -progress -update [-norun] [-RunAsAdmin]
//
// It finds the installation from the registry value "Path", extracts the
// payload into a staging folder beside Core/Bin, checks every file against
// the manifest (size and SHA-256), refuses entries with "..", absolute paths
// or links, and then renames each file into place, so a running program
// keeps its old file. "processNum" follows the bytes and ends at 100; then
// "Version" is written. It never starts the main program.
//
// The manifest's fault mode: exit1 (exit 1 at once), stop80 (exit 0 when
// progress reaches 80, nothing replaced), crash, hang, slow (pauses between
// progress steps).
//
// Exit codes: 0 done, 1 fault exit1, 2 package unreadable, 3 no
// installation, 4 payload refused, 5 cannot write the installation.

#include "Base/ZelkConstants.h"
#include "Platform/PlatformRegistry.h"
#include "Update/package/ZelkUpdatePackage.h"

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
    for (const QString &name : m_extracted) {
        const QString target = m_root + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (::rename(QFile::encodeName(m_staging + QLatin1Char('/') + name).constData(),
                     QFile::encodeName(target).constData()) != 0) {
            std::fprintf(stderr, "cannot replace %s\n", qPrintable(target));
            cleanUp();
            return 5;
        }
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
    Setup setup(manifest, QDir(root).absolutePath());
    return setup.run(QString::fromStdString(self), trailer);
}
