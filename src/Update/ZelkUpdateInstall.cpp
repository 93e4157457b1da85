/*
 * Applies an update that was unpacked into a staging folder beside the updater, and restarts the
 * main program. Update.ini names the staging folder; its Cully/Bin tree is copied file by file
 * over the Bin folder next to the application folder. Name and links are checked before the helper
 * process is ended and the first file is written. Staging folder and ini are removed only after a
 * complete copy, so a failed one can be tried again.
 */
#include "Update/ZelkUpdateInstall.h"

#include "Base/ZelkConstants.h"
#include "Platform/PlatformCodec.h"
#include "Update/ZelkUpdateUtils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

namespace {

const QString UpdateIniName = QStringLiteral("Update.ini");
const QString StagedBinFolder = QStringLiteral("Cully/Bin");
const QString HelperServiceExe = QStringLiteral("TvSoftHelper.exe");

// Without slashes the name stays a single path component: "2.1.0_b3" passes, while "a/b", ".." and
// an empty name do not.
bool isPlainFolderName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return name != QLatin1String(".") && name != QLatin1String("..") && plain.match(name).hasMatch();
}

// Copies to a hidden neighbour first, for example "Bin/.x.so.zelkupd" for "Bin/x.so", and renames
// it over the target. Both lie in one folder, so the rename swaps the file in one step: a reader
// finds the old file or the complete new one.
bool copyOneFile(const QString &source, const QString &target)
{
    const QString temp = QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).fileName()
                         + QStringLiteral(".zelkupd");
    // QFile::copy refuses to overwrite, so a leftover of an interrupted run would make the copy
    // fail.
    QFile::remove(temp);
    if (!QFile::copy(source, temp)) {
        qWarning().noquote() << QStringLiteral("copy failed: ") + source;
        QFile::remove(temp);
        return false;
    }
    // std::rename replaces an existing target on POSIX systems, where QFile::rename would refuse.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        qWarning().noquote() << QStringLiteral("replace failed: ") + target;
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace

QString stagingFolderName(const QByteArray &iniContent)
{
    // The whole content is the name; there are no sections or keys. An empty result means that it
    // cannot be used.
    const QString name = PlatformCodec::fromGbk(iniContent).trimmed();
    return isPlainFolderName(name) ? name : QString();
}

// Merges source into target: files of the same name are replaced, others in the target stay. After
// a failure it goes on with the remaining entries and returns false at the end. mkdir creates one
// level only, so the target's parent must exist.
bool copyUpdateTree(const QDir &source, const QDir &target)
{
    if (!target.exists() && !QDir().mkdir(target.absolutePath()))
        return false;
    bool ok = true;
    const QFileInfoList entries = source.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString targetPath = target.absoluteFilePath(entry.fileName());
        // Tested before isDir, which follows links and would report a linked folder as a real one.
        // A skipped link does not count as a failure.
        if (entry.isSymLink()) {
            qWarning().noquote() << QStringLiteral("link not copied: ") + entry.absoluteFilePath();
            continue;
        }
        if (entry.isDir()) {
            // A linked folder in the program folder would take the copy
            // elsewhere.
            if (QFileInfo(targetPath).isSymLink()) {
                qWarning().noquote() << QStringLiteral("link in the target not followed: ") + targetPath;
                ok = false;
                continue;
            }
            if (!copyUpdateTree(QDir(entry.absoluteFilePath()), QDir(targetPath)))
                ok = false;
        } else if (!copyOneFile(entry.absoluteFilePath(), targetPath)) {
            ok = false;
        }
    }
    return ok;
}

// NothingToDo means that no file was changed. Failed comes from a refused link, before any change,
// or from an incomplete copy, which may already have replaced some files.
ZelkInstallResult applyUpdateIni(const QString &appDir)
{
    const QString iniPath = appDir + QLatin1Char('/') + UpdateIniName;
    if (!QFileInfo(iniPath).isFile())
        return ZelkInstallResult::NothingToDo;
    QFile ini(iniPath);
    if (!ini.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("cannot read ") + iniPath;
        return ZelkInstallResult::NothingToDo;
    }
    const QByteArray content = ini.read(4096);
    ini.close();
    const QString name = stagingFolderName(content);
    if (name.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Update.ini names no plain folder: ") + QString::fromUtf8(content.left(200)).trimmed();
        return ZelkInstallResult::NothingToDo;
    }
    const QString staging = appDir + QLatin1Char('/') + name;
    const QFileInfo stagingInfo(staging);
    // canonicalFilePath resolves links and is empty for a missing path. With "/opt/app" and the
    // name "new", the staging folder must resolve to "/opt/app/new", whose parent is again
    // "/opt/app".
    const QString appCanonical = QFileInfo(appDir).canonicalFilePath();
    // The name must lead into the application folder itself, also after links.
    if (stagingInfo.isSymLink() || !stagingInfo.isDir() || appCanonical.isEmpty()
        || QFileInfo(stagingInfo.canonicalFilePath()).absolutePath() != appCanonical) {
        qDebug().noquote() << QStringLiteral("no staging folder: ") + staging;
        return ZelkInstallResult::NothingToDo;
    }
    // Nothing on the way is a link: through one the copy would read
    // outside files into the program folder and the clean-up would delete
    // an outside folder.
    const QString stagedCully = staging + QLatin1Char('/') + StagedBinFolder.section(QLatin1Char('/'), 0, 0);
    const QDir source(staging + QLatin1Char('/') + StagedBinFolder);
    const QString targetPath = QDir::cleanPath(appDir + QStringLiteral("/../Bin"));
    // Each level is tested by itself because isSymLink looks only at the last component: a linked
    // "Cully" would go unnoticed in a test of "Cully/Bin".
    for (const QString &path : {stagedCully, source.absolutePath(), targetPath}) {
        if (QFileInfo(path).isSymLink()) {
            qWarning().noquote() << QStringLiteral("link refused: ") + path;
            return ZelkInstallResult::Failed;
        }
    }
    if (!source.exists()) {
        qDebug().noquote() << QStringLiteral("no staged tree: ") + source.absolutePath();
        return ZelkInstallResult::NothingToDo;
    }
    const QDir target(targetPath);

    // The service holds files of the program folder open.
    terminateProcessByName(HelperServiceExe);

    if (!copyUpdateTree(source, target)) {
        qWarning().noquote() << QStringLiteral("update copy failed; staging kept: ") + staging;
        return ZelkInstallResult::Failed;
    }
    // The ini goes last: if the clean-up is cut short, a later run finds no staged tree or no
    // staging folder and reports NothingToDo.
    removeDirectoryRecursively(source.absolutePath());
    removeDirectoryRecursively(staging);
    QFile::remove(iniPath);
    qDebug().noquote() << QStringLiteral("update applied from ") + staging;
    return ZelkInstallResult::Applied;
}

ZelkInstallResult applyUpdateIni()
{
    return applyUpdateIni(QCoreApplication::applicationDirPath());
}

QStringList restartArguments(const QStringList &updaterArguments)
{
    // Passes the updater's own arguments on, without the program name at index 0, blank ones and
    // the Install switch in any case. "updater /install -Lang" becomes "-Force -Lang". One leading
    // dash or slash is ignored in the comparison, but kept in what is passed on.
    QStringList out{QStringLiteral("-Force")};
    for (int i = 1; i < updaterArguments.size(); ++i) {
        const QString arg = updaterArguments.at(i).trimmed();
        if (arg.isEmpty())
            continue;
        QString word = arg;
        if (word.startsWith(QLatin1Char('-')) || word.startsWith(QLatin1Char('/')))
            word.remove(0, 1);
        if (word.compare(QLatin1String("Install"), Qt::CaseInsensitive) == 0)
            continue;
        out << arg;
    }
    return out;
}

bool restartMainProgram()
{
    const QString program = mainProgramExePath();
    if (!QFileInfo(program).isFile()) {
        qDebug().noquote() << QStringLiteral("main program missing: ") + program;
        return false;
    }
    const QStringList args = restartArguments(QCoreApplication::arguments());
    // Detached, so the program lives on when the updater exits. True says only that the process
    // was started.
    const bool started = QProcess::startDetached(program, args);
    qDebug().noquote() << QStringLiteral("restart ") + program + QLatin1Char(' ') + args.join(QLatin1Char(' '))
                              + (started ? QString() : QStringLiteral(" failed"));
    return started;
}
