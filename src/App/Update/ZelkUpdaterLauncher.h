#pragma once

#include <QString>

// Hands the update to the updater program: copies the updater, its download
// library and the shared-functions library from the installation into its
// "Common" folder, stops an updater that runs but is not installing (one
// that gives no answer to the busy query is never ended: it may be
// installing), and starts the copy. Without widgets; the prompt and the about box show what
// a failure means.
class ZelkUpdaterLauncher
{
public:
    enum Result {
        Started,
        FilesMissing,  // no updater or no download library in "../Update"
        NoInstallPath, // the registry names no installation folder
        UpdaterBusy,   // a running updater is installing, or holds on without an answer
        CopyFailed,
        StartFailed,
    };

    // The property of the updater's main window.
    static const QString WindowProperty;

    ZelkUpdaterLauncher() = delete;

    // argument: "-ShowWizardStart" (the prompt, the about box) or "-ShowWizard".
    static Result start(const QString &argument);

    // The text an information box shows for a result other than Started.
    static QString message(Result result);

    // The files in the installation (application folder + "/../Update/..."
    // and "/../bin/..."), names mapped to this platform.
    static QString updaterPath();
    static QString downloaderPath();
    static QString sharedLibraryPath();

    // How long a running updater has to let go of its mutex after the close
    // before it is asked again and, when it answers that it is not
    // installing, ended by name ("Update/StopWaitMs" in config.ini).
    static int stopWaitMs();

    // The process name a running updater is ended by when it does not let
    // go of its mutex ("Update/ProcessName" in config.ini, default
    // "ZelkUpdate.exe"); the main window's watchdog ends the same name.
    static QString processName();

private:
    // False when the running updater is installing (and is left alone).
    static bool stopRunningUpdater();
};
