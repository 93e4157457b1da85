#pragma once

#include "Update/ZelkNewVersionInfo.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class ZelkShellExecute;

// Decides what happens to a downloaded package (nothing, kept as a forced
// update in "UpdateFile", or installed now), keeps the forced-update
// bookkeeping, and judges the installer's outcome.
class ZelkUpdateInstaller : public QObject
{
    Q_OBJECT

public:
    static ZelkUpdateInstaller *instance();

    void setVersionInfo(const ZelkNewVersionInfo &info);
    ZelkNewVersionInfo versionInfo() const;
    void setInstallerPath(const QString &path);
    QString installerPath() const;

    void install();
    // Offers a pending forced update in the information dialog: accepted
    // gives startInstall(false, path), refused cancelInstall(), nothing
    // pending installed(). With "Check" among the arguments the dialog sits
    // in the bottom-right corner of the available desktop.
    void forceInstall(const QStringList &arguments = QCoreApplication::arguments());
    // Whether "UpdateFile" names a package that is still to be installed: a
    // package file in the updater's folder, named after a version newer than
    // the installed main program, that passes the package check. Anything
    // else is cleared: a value that names no package file is removed (no
    // file touched); a package already in place or failing its check is
    // removed with the value.
    bool hasPendingForcedUpdate();

    // The main program as installed: <Path>/Core/Bin/Zelk.exe, or beside the
    // updater ("../Bin/Zelk.exe") when the registry names no "Path".
    static QString installedMainProgram();
    // 0 in "processNum"; the thread that starts the installer calls this just
    // before the start, so a value left from an earlier run cannot pass for
    // this one's.
    static void resetInstallProgress();
    // The one start of the installer, for the window and the unattended
    // runs: the package checked and copied into a private folder
    // (ZelkUpdatePackageCheck::prepareToRun), the progress value reset, the
    // copy started through a runner owned by owner (elevated when the
    // product folder is not writable), its end reported to installFinished.
    // Null when the package was refused; nothing was started then.
    static ZelkShellExecute *startInstaller(const QString &packagePath, const ZelkNewVersionInfo *reply,
                                            const QString &arguments, QObject *owner);
    static int installProgress();

public slots:
    void installFinished(int exitCode, QProcess::ExitStatus status);

signals:
    void installFailed();
    void installed();
    void startInstall(bool silent, const QString &downloadPath);
    void cancelInstall();

private:
    ZelkUpdateInstaller() = default;
    Q_DISABLE_COPY(ZelkUpdateInstaller)
    // The version the installer is to put in place: the reply's, else the
    // one the package is named after; empty when neither is known.
    QString offeredVersion() const;
    void recordInstallFailed(const QString &path);

    mutable QMutex m_lock;
    ZelkNewVersionInfo m_versionInfo;
    QString m_installerPath;
};
