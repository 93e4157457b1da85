/*
 * Hands an update over to a separate updater process. start() runs its steps in a fixed order and
 * returns at the first that fails: it checks the source files and the registry entry, gets a
 * running updater out of the way, copies the files, and starts the copy. stopRunningUpdater()
 * watches the updater's mutex to learn whether one runs and uses its window to question and close
 * it. Waiting happens on the calling thread, so a caller can be held for several seconds.
 */
#include "App/Update/ZelkUpdaterLauncher.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Base/ZelkConstants.h"
#include "Base/ZelkProcessMessages.h"
#include "Common/bus/VekWindowMessaging.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/VekMutexUtils.h"
#include "Common/system/ZelkProcessUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "App/Update/ZelkCommonFolder.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QThread>

const QString ZelkUpdaterLauncher::WindowProperty = QStringLiteral("VekUpdate_Main_Frame");

namespace {

// Bounds one busy query. stopRunningUpdater() may ask twice with the stop wait between, so with
// the default of 5000 ms it can take about 3000 + 5000 + 3000 = 11000 ms.
constexpr int BusyQueryTimeoutMs = 3000;
constexpr int MutexPollMs = 50;

// relative has to begin with "/", because it is appended to the application folder without a
// separator.
QString installFile(const QString &relative)
{
    return PlatformPaths::resolveIgnoringCase(
        PlatformNames::nativePath(PlatformPaths::applicationDir() + relative));
}

} // namespace

QString ZelkUpdaterLauncher::updaterPath()
{
    return installFile(QStringLiteral("/../Update/ZelkUpdate.exe"));
}

QString ZelkUpdaterLauncher::downloaderPath()
{
    return installFile(QStringLiteral("/../Update/TvDownloadForUpdate.dll"));
}

QString ZelkUpdaterLauncher::sharedLibraryPath()
{
    return installFile(QStringLiteral("/../bin/ZelkCommonFunc.dll"));
}

int ZelkUpdaterLauncher::stopWaitMs()
{
    // A negative value falls back to 5000, since -1 would give QDeadlineTimer no deadline at all.
    // 0 is kept and means no waiting.
    const int ms = configIniValue(QStringLiteral("Update/StopWaitMs"), 5000).toInt();
    return ms >= 0 ? ms : 5000;
}

QString ZelkUpdaterLauncher::processName()
{
    const QString fallback = QStringLiteral("ZelkUpdate.exe");
    // Trimming comes first, so a value of blanks alone counts as empty and gives the default.
    const QString name = configIniValue(QStringLiteral("Update/ProcessName"), fallback).trimmed();
    // A process name is a base name; a path falls back to the default.
    return name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ? fallback : name;
}

namespace {

// NoAnswer is kept apart from No because only a clear No allows the updater to be ended by name.
// It covers both a window that was not found and a query that failed or timed out.
enum class Busy { No, Yes, NoAnswer };

// The busy query (3032) to the running updater's window, whether it shows
// a window or runs unattended.
Busy askBusy(PlatformWindowHandle window)
{
    if (!window)
        return Busy::NoAnswer;
    PlatformWindowMessage query;
    query.message = ZelkWindowMessages::UpdaterBusyQuery;
    qint64 busy = 0;
    if (!PlatformMessageSender::sendMessageTimeout(window, query, BusyQueryTimeoutMs, &busy))
        return Busy::NoAnswer;
    // Only the answer 1 means installing; any other value counts as No.
    return busy == 1 ? Busy::Yes : Busy::No;
}

} // namespace

bool ZelkUpdaterLauncher::stopRunningUpdater()
{
    const QString mutex = ZelkCommonConstants::UpdateMutexName;
    if (!VekMutexUtils::isMutexExist(mutex))
        return true;
    const PlatformWindowHandle window = findWindowByProp(WindowProperty);
    // Only a clear Yes gives up here. NoAnswer goes on to the close request and the wait, as the
    // updater may still end by itself.
    if (askBusy(window) == Busy::Yes) {
        qDebug() << "the running updater is installing; it is left alone";
        return false;
    }
    // The close is posted, not sent, so this thread does not wait for its handling; the loop below
    // watches the mutex instead. Without a window nothing is posted, but the wait still runs.
    if (window) {
        PlatformWindowMessage close;
        close.message = ZelkWindowMessages::Close;
        PlatformMessageSender::postMessage(window, close);
    }
    const QDeadlineTimer deadline(stopWaitMs());
    while (VekMutexUtils::isMutexExist(mutex) && !deadline.hasExpired())
        QThread::msleep(MutexPollMs);
    // Looked up once more because the loop also ends on the deadline, and the mutex may have gone
    // during the last sleep.
    if (!VekMutexUtils::isMutexExist(mutex))
        return true;
    // Ended by name only when it says, again, that it is not installing: an
    // updater that gives no answer may be in the middle of an installation,
    // and its installer would run on beside the next one.
    const Busy now = askBusy(findWindowByProp(WindowProperty));
    // The window was searched for anew, as the close may have destroyed the earlier one. If none
    // is found the answer is NoAnswer, and the updater is left running.
    if (now != Busy::No) {
        qWarning() << "the running updater did not end on request and"
                   << (now == Busy::Yes ? "is installing" : "does not answer") << "; it is left alone";
        return false;
    }
    qWarning() << "the running updater did not end on request; ending it";
    killProcessesByName(processName());
    return true;
}

ZelkUpdaterLauncher::Result ZelkUpdaterLauncher::start(const QString &argument)
{
    VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("发现新版本,启动更新"));
    const QString updater = updaterPath();
    const QString downloader = downloaderPath();
    if (!QFileInfo::exists(updater) || !QFileInfo::exists(downloader)) {
        qDebug() << "the update module files is not found";
        VekUserDataLogUtils::uploadManualTraceInfo(QStringLiteral("更新模块未找到"));
        return FilesMissing;
    }
    // Only the presence of the entry is tested; its value is not used for the copying here.
    if (PlatformRegistry::value(ZelkRegPaths::Root, ZelkCommonConstants::InstallPath).toString().isEmpty())
        return NoInstallPath;
    // Has to come before the copying: on Windows a running program's file cannot be overwritten.
    if (!stopRunningUpdater())
        return UpdaterBusy;

    const QString shared = sharedLibraryPath();
    QString target;
    // Succeeds only when both the updater and the download library were copied. The shared library
    // is optional: it is skipped when absent, and a failed copy of it does not change the result.
    // Only the updater's copy reports into target, which is the path started below.
    const auto copyInto = [&](const QString &folder) {
        const bool copied = copyFileToFolder(updater, folder, QStringLiteral("ZelkUpdate.exe"), &target)
                            && copyFileToFolder(downloader, folder, QStringLiteral("TvDownloadForUpdate.dll"));
        if (copied && QFileInfo::exists(shared))
            copyFileToFolder(shared, folder, QStringLiteral("ZelkCommonFunc.dll"));
        return copied;
    };
    // An installation for all users is not this user's to write: the updater
    // then runs from the user's own folder and asks for rights only for the
    // installer.
    if (!copyInto(installCommonFolder())) {
        qWarning().noquote() << "the installation's Common folder cannot be written; the updater runs from"
                             << userCommonFolder();
        if (!copyInto(userCommonFolder()))
            return CopyFailed;
    }
    if (!startProcessWithCommonPath(target, {argument}, true))
        return StartFailed;
    return Started;
}

// Started gives an empty text, so there is nothing to show. A new Result needs its own case here,
// or it ends in the empty text after the switch.
QString ZelkUpdaterLauncher::message(Result result)
{
    switch (result) {
    case Started:
        return QString();
    case FilesMissing:
        return QStringLiteral("未找到升级程序，无法启动升级。请重新安装后再试。");
    case NoInstallPath:
        return QStringLiteral("未找到安装目录，无法启动升级。请重新安装后再试。");
    case UpdaterBusy:
        return QStringLiteral("升级程序正在安装新版本，请稍候。");
    case CopyFailed:
        return QStringLiteral("复制升级程序失败，无法启动升级。");
    case StartFailed:
        return QStringLiteral("启动升级程序失败。");
    }
    return QString();
}
