// Makes an update package: the installer stand-in with a tar payload, a
// manifest and a signed trailer appended.
//
//   zelk_make_setup --key <private-key-file> --version <a.b.c.d> --out <file>
//                   [--stub <program>] [--fault <mode>] [--tree <folder>]
//                   [--entry <name>=<file>]... [--link <name>=<target>]...
//
// --tree adds every file below the folder under its relative path (the
// folder stands for the installation folder: Core/Bin/Zelk and so on);
// --entry adds one file under any name and --link a symbolic link, so that
// tests can make hostile packages. The stub defaults to ZelkSetupStub
// beside this tool.

#include "UpdatePackage/ZelkUpdatePackage.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>

namespace {

// One thing to pack: writeTar() takes it as a symbolic link when linkTarget is filled, and
// otherwise as a regular file whose content is read from file.
struct Entry
{
    QString name;
    QString file;       // regular file
    QString linkTarget; // symbolic link
};

int fail(const QString &text)
{
    std::fprintf(stderr, "zelk_make_setup: %s\n", qPrintable(text));
    return 1;
}

// Writes the entries to tarPath in list order and appends path, size and SHA-256 of each regular
// file to the manifest. Links go into the archive but get no manifest entry. A source file that
// cannot be opened ends the loop, yet the archive is still closed and freed.
bool writeTar(const QString &tarPath, const QList<Entry> &entries, ZelkUpdatePackage::Manifest *manifest)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (archive_write_open_filename(a, QFile::encodeName(tarPath).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const Entry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.toUtf8().constData());
        if (!e.linkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.linkTarget.toUtf8().constData());
            // The call stands left of && so that the header is written even after an earlier
            // failure; the other order would skip it.
            ok = archive_write_header(a, entry) == ARCHIVE_OK && ok;
            archive_entry_free(entry);
            continue;
        }
        QFile in(e.file);
        if (!in.open(QIODevice::ReadOnly)) {
            archive_entry_free(entry);
            ok = false;
            break;
        }
        const bool exec = QFileInfo(e.file).isExecutable();
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, exec ? 0755 : 0644);
        // A tar header precedes its data and states the length, so the size must be set before the
        // header is written.
        archive_entry_set_size(entry, in.size());
        ok = archive_write_header(a, entry) == ARCHIVE_OK && ok;
        // Copies in blocks of 1 << 20 bytes (1 MiB), which keeps large files out of memory; 2.5
        // MiB takes three passes. A short write counts as a failure.
        while (ok && !in.atEnd()) {
            const QByteArray block = in.read(1 << 20);
            ok = archive_write_data(a, block.constData(), size_t(block.size())) == la_ssize_t(block.size());
        }
        archive_entry_free(entry);
        ZelkUpdatePackage::ManifestFile f;
        f.path = e.name.toStdString();
        f.size = uint64_t(in.size());
        f.sha256 = ZelkUpdatePackage::fileSha256(QFile::encodeName(e.file).toStdString());
        manifest->files.push_back(f);
    }
    // Closing writes out what is still pending and the end of the archive, so its result counts
    // too.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

bool readPrivateKey(const QString &path, ZelkUpdatePackage::PrivateKey *key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Trimming lets the hex text in the key file end in a newline.
    return ZelkUpdatePackage::fromHex(f.readAll().trimmed().toStdString(), key->data(), key->size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString keyFile, version, out, fault;
    QString stub = QCoreApplication::applicationDirPath() + QStringLiteral("/ZelkSetupStub");
    QList<Entry> entries;
    for (int i = 1; i < args.size(); ++i) {
        const QString &opt = args.at(i);
        // Each option takes one value, so a trailing option without one is refused here, before
        // its name is looked at.
        if (i + 1 >= args.size())
            return fail(QStringLiteral("%1 needs a value").arg(opt));
        const QString value = args.at(++i);
        if (opt == QLatin1String("--key")) {
            keyFile = value;
        } else if (opt == QLatin1String("--version")) {
            version = value;
        } else if (opt == QLatin1String("--out")) {
            out = value;
        } else if (opt == QLatin1String("--stub")) {
            stub = value;
        } else if (opt == QLatin1String("--fault")) {
            fault = value;
        } else if (opt == QLatin1String("--tree")) {
            // The root is made absolute because its length is what gets cut from the paths found:
            // with /tmp/tree, mid(10) turns /tmp/tree/Core/Bin/Zelk into Core/Bin/Zelk.
            const QString root = QFileInfo(value).absoluteFilePath();
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            QStringList names;
            while (it.hasNext())
                names << it.next().mid(root.size() + 1);
            // Directory order depends on the file system; sorting gives the same entry order for
            // the same tree.
            names.sort();
            for (const QString &name : names)
                entries.append({name, root + QLatin1Char('/') + name, QString()});
        } else if (opt == QLatin1String("--entry") || opt == QLatin1String("--link")) {
            const int eq = value.indexOf(QLatin1Char('='));
            // Covers both a missing '=' (-1) and an empty name (0). The split is at the first '=',
            // so a=b=c gives name a and value b=c.
            if (eq <= 0)
                return fail(QStringLiteral("%1 takes <name>=<value>").arg(opt));
            Entry e{value.left(eq), QString(), QString()};
            (opt == QLatin1String("--entry") ? e.file : e.linkTarget) = value.mid(eq + 1);
            entries.append(e);
        } else {
            return fail(QStringLiteral("unknown option %1").arg(opt));
        }
    }
    ZelkUpdatePackage::PrivateKey key;
    if (keyFile.isEmpty() || !readPrivateKey(keyFile, &key))
        return fail(QStringLiteral("--key must name a private key file (64 hex digits)"));
    if (!ZelkUpdatePackage::isValidVersion(version.toStdString()))
        return fail(QStringLiteral("--version must be a dotted version"));
    if (out.isEmpty())
        return fail(QStringLiteral("--out is missing"));

    // Deleted with everything in it when main() returns, on the error paths too, so the tar must
    // be used up before then.
    QTemporaryDir temp;
    if (!temp.isValid())
        return fail(QStringLiteral("no temporary folder"));
    ZelkUpdatePackage::Manifest manifest;
    manifest.version = version.toStdString();
    manifest.fault = fault.toStdString();
    const QString tar = temp.filePath(QStringLiteral("payload.tar"));
    // Fills manifest.files as well as the tar, so it has to run before write() receives the
    // manifest.
    if (!writeTar(tar, entries, &manifest))
        return fail(QStringLiteral("cannot write the payload"));
    std::string error;
    if (!ZelkUpdatePackage::write(QFile::encodeName(stub).toStdString(), QFile::encodeName(tar).toStdString(), manifest,
                                  key, QFile::encodeName(out).toStdString(), &error))
        return fail(QString::fromStdString(error));
    return 0;
}
