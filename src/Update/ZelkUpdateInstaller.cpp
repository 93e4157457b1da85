/*
 * Decides what is done with a downloaded package and judges the outcome. install() finishes at
 * once, stores the path in the registry as a forced update for later, or asks by signal for the
 * installation; startInstaller() then has the package checked and copied, and runs the copy.
 * installFinished() reports success only when the exit code, the progress value and, where known,
 * the installed version agree. The one instance is shared by threads, so the version info and the
 * path are read and written under a mutex.
 */
#include "Update/ZelkUpdateInstaller.h"

#include "Base/ZelkConstants.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/VekWindowUtils.h"
#include "Common/system/ZelkVersionUtils.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Update/ZelkUpdateChecker.h"
#include "Update/ZelkUpdateInfoDialog.h"
#include "Update/ZelkUpdatePackageCheck.h"
#include "Update/ZelkShellExecute.h"
#include "Update/ZelkUpdateUtils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStringList>

namespace {

const QString FuncName = QStringLiteral("检测升级");
// Holds the package path of a pending forced update: written by install(), read and cleared by
// hasPendingForcedUpdate().
const QString UpdateFileValue = QStringLiteral("UpdateFile");
// Set to 0 before each start; must read 100 when the installer has ended.
const QString ProcessNum = QStringLiteral("processNum");

// A package file as the downloader names them, directly in the updater's
// folder: "<version>.<extension>" with the shapes the update check accepts.
bool isPackageInUpdaterFolder(const QString &path)
{
    const QFileInfo info(path);
    // The file must lie directly in the folder, not in a subfolder. Both sides are cleaned so that
    // "a/./b" and "a/b" compare equal.
    if (!info.isAbsolute() || QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(updaterFolder()))
        return false;
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Splitting at the last dot turns "1.2.3.exe" into "1.2.3" and "exe". A name without a dot
    // gives -1 and one that starts with its only dot gives 0; both are refused.
    return dot > 0 && isOfferedVersionText(name.left(dot)) && isPackageExtension(name.mid(dot + 1));
}

} // namespace

ZelkUpdateInstaller *ZelkUpdateInstaller::instance()
{
    static ZelkUpdateInstaller installer;
    return &installer;
}

void ZelkUpdateInstaller::setVersionInfo(const ZelkNewVersionInfo &info)
{
    QMutexLocker guard(&m_lock);
    m_versionInfo = info;
}

ZelkNewVersionInfo ZelkUpdateInstaller::versionInfo() const
{
    QMutexLocker guard(&m_lock);
    return m_versionInfo;
}

void ZelkUpdateInstaller::setInstallerPath(const QString &path)
{
    QMutexLocker guard(&m_lock);
    m_installerPath = path;
}

QString ZelkUpdateInstaller::installerPath() const
{
    QMutexLocker guard(&m_lock);
    return m_installerPath;
}

void ZelkUpdateInstaller::install()
{
    // Works on copies, so the mutex is not held while signals go out; a receiver that calls
    // installerPath() directly would otherwise deadlock.
    const ZelkNewVersionInfo info = versionInfo();
    const QString path = installerPath();
    if (!info.hasNewVersion) {
        emit installed();
        return;
    }
    // A forced update is only recorded here. installed() then means that nothing is left to do for
    // now, not that an installer ran.
    if (info.updateType == 1) {
        PlatformRegistry::setString(ZelkRegKeys::Root, UpdateFileValue, path);
        VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("保存强制升级信息"), path);
        emit installed();
        return;
    }
    VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("开始静默安装"), path);
    emit startInstall(true, path);
}

void ZelkUpdateInstaller::forceInstall(const QStringList &arguments)
{
    // This call also loads the installer path from the registry, which startInstall() passes on
    // below.
    if (!hasPendingForcedUpdate()) {
        emit installed();
        return;
    }
    ZelkUpdateInfoDialog dialog(QStringLiteral("Vek"), QStringLiteral("您的Vek版本太旧需要立即升级！"),
                                QStringLiteral("检测到您安装的Vek版本太旧，\r\n再不升级将会影响以后正常使用，\r\n建议您立即升级！"));
    if (hasCommandLineSwitch(QStringLiteral("Check"), arguments))
        dialog.moveToAvailableBottomRight();
    // Blocks in the dialog's own event loop until it is answered; closing the dialog counts as a
    // refusal.
    if (dialog.exec() == QDialog::Accepted)
        emit startInstall(false, installerPath());
    else
        emit cancelInstall();
}

bool ZelkUpdateInstaller::hasPendingForcedUpdate()
{
    const QString path = PlatformRegistry::value(ZelkRegKeys::Root, UpdateFileValue, QString()).toString();
    setInstallerPath(path);
    // Stands before everything that may delete the file, because the registry value can name any
    // path at all.
    if (path.isEmpty() || !isPackageInUpdaterFolder(path) || !QFileInfo(path).isFile()) {
        // Not a package of ours: only the value goes, whatever it names.
        PlatformRegistry::removeValue(ZelkRegKeys::Root, UpdateFileValue);
        return false;
    }
    const QString offered = ZelkUpdatePackageCheck::versionFromPackageName(path);
    const QString mainProgram = installedMainProgram();
    const QString installed = installedVersion(mainProgram);
    // A main program without a readable version counts as older. With 1.2.0 installed and 1.3.0
    // offered the package goes on to its check; with 1.3.0 or later installed it is dropped below.
    if (installed.isEmpty() || compareVersion(installed, offered) < 0) {
        // There is no server reply to compare with at this point, hence the null. A package that
        // fails is discarded by the call itself, which leaves only the value to remove.
        if (ZelkUpdatePackageCheck::checkOrDiscard(path, nullptr))
            return true;
        PlatformRegistry::removeValue(ZelkRegKeys::Root, UpdateFileValue);
        return false;
    }
    // The offered version or a newer one is in place, so both the value and the package go and the
    // update is not offered again.
    PlatformRegistry::removeValue(ZelkRegKeys::Root, UpdateFileValue);
    QFile::remove(path);
    return false;
}

QString ZelkUpdateInstaller::installedMainProgram()
{
    // The installation the registry names: the updater runs from a folder of
    // the user's own when the user cannot write the installation.
    const QString core = installedCoreFolder();
    const QString base = core.isEmpty() ? updaterFolder() + QStringLiteral("/..") : core;
    return QDir::cleanPath(base + QLatin1Char('/') + PlatformNames::nativePath(QStringLiteral("Bin/Zelk.exe")));
}

ZelkShellExecute *ZelkUpdateInstaller::startInstaller(const QString &packagePath, const ZelkNewVersionInfo *reply,
                                                      const QString &arguments, QObject *owner)
{
    // From here on only the checked copy is used, not packagePath.
    const QString copy = ZelkUpdatePackageCheck::prepareToRun(packagePath, reply);
    if (copy.isEmpty())
        return nullptr;
    auto *runner = new ZelkShellExecute(owner);
    // The private copy is of no use once its run has ended; a copy whose
    // runner went first goes with the next run's clean-up.
    const QString runFolder = QFileInfo(copy).absolutePath();
    connect(runner, &ZelkShellExecute::finished, runner, [runFolder] {
        // Removing through a link would empty the folder it points to, so a link is left alone.
        if (!QFileInfo(runFolder).isSymLink())
            QDir(runFolder).removeRecursively();
    });
    // Connected before start(), so that even a run that ends at once is judged.
    connect(runner, &ZelkShellExecute::finished, instance(), &ZelkUpdateInstaller::installFinished);
    // A value left by an earlier run must not pass for this one's.
    resetInstallProgress();
    qDebug().noquote() << "starting the installer" << copy << arguments;
    runner->start(copy, arguments);
    return runner;
}

void ZelkUpdateInstaller::resetInstallProgress()
{
    PlatformRegistry::setDWord(ZelkRegKeys::InstallProgress, ProcessNum, 0);
}

int ZelkUpdateInstaller::installProgress()
{
    // A missing value reads as 0, so an installer that writes nothing does not pass as complete.
    return PlatformRegistry::value(ZelkRegKeys::InstallProgress, ProcessNum, 0).toInt();
}

QString ZelkUpdateInstaller::offeredVersion() const
{
    const ZelkNewVersionInfo info = versionInfo();
    if (info.hasNewVersion && !info.fileVersion.isEmpty())
        return info.fileVersion;
    const QString fromName = ZelkUpdatePackageCheck::versionFromPackageName(installerPath());
    // An empty result makes installFinished() skip its version comparison.
    return isOfferedVersionText(fromName) ? fromName : QString();
}

void ZelkUpdateInstaller::recordInstallFailed(const QString &path)
{
    VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("安装失败"), path);
    emit installFailed();
}

void ZelkUpdateInstaller::installFinished(int exitCode, QProcess::ExitStatus status)
{
    const QString path = installerPath();
    // A crash is tested separately, because the exit code means nothing then.
    if (exitCode != 0 || status == QProcess::CrashExit) {
        qWarning() << "installer ended with" << exitCode << status;
        recordInstallFailed(path);
        return;
    }
    const int progress = installProgress();
    // A normal exit is not sufficient: code 0 with progress at 80 is still a failure.
    if (progress != 100) {
        qWarning() << "installer ended at progress" << progress;
        recordInstallFailed(path);
        return;
    }
    // The installer's word alone is not enough: the main program it put in
    // place must be the version offered.
    const QString offered = offeredVersion();
    // When no offered version is known, the exit code and the progress decide alone.
    if (!offered.isEmpty()) {
        const QString mainProgram = installedMainProgram();
        const QString now = installedVersion(mainProgram);
        // The versions must be equal: with 1.3.0 offered, finding 1.2.0 still in place is a
        // failure, and so is 1.4.0 or no readable version.
        if (now.isEmpty() || compareVersion(now, offered) != 0) {
            qWarning() << "installed main program reports" << now << "instead of" << offered;
            recordInstallFailed(path);
            return;
        }
    }
    VekUserDataLogUtils::uploadAutoTraceInfo(FuncName, QStringLiteral("安装成功"), path);
    emit installed();
}
