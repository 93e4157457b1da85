#pragma once

#include <QString>
#include <QStringList>

class VekMainWindow;
class ZelkApplication;
class ZelkMainTopToolBar;

// The start-up of the main program, pass by pass, so that tests run each
// pass in-process; main() only calls run().
namespace ZelkStartup {

// Exit codes of the event loop that make the sign-in loop sign in again.
constexpr int SwitchAccountExitCode = 773;
constexpr int SwitchCompanyExitCode = 774;

// Window messages that start-up sends to a running instance.
constexpr unsigned ShowMainWindowMessage = 3029;
constexpr unsigned ShowOptionsMessage = 3049;
constexpr unsigned ShowDeletedFilesMessage = 3054;

// The recycle-bin folder's class key and the verb start-up adds to it.
extern const QString RecycleBinShellKey;
extern const QString FileGuardVerbKey;

// The whole start-up; the program's exit code.
int run(int argc, char **argv);
// The same with an application object made already (the first argument is
// the program).
int start(ZelkApplication *app, const QStringList &arguments);

// Makes the application folder the working folder, as a shortcut does, so
// the relative paths of the data resolve there.
void enterApplicationFolder();

// "qt_", "VEK_" + locale and "widgets.qm" from the working folder; a
// missing file is skipped.
void installTranslators(ZelkApplication *app);

void installRecycleBinVerb();
void removeRecycleBinVerb();

// Passes the text after "TvSoftMgrParam:" on; true when start-up should
// end (done or handed to the software manager).
bool forwardSoftMgrParam(const QStringList &arguments);
// Starts the software manager of the installation with the text as its
// arguments (split like a command line, no shell); nothing when it or a
// plain "Version" is missing.
void startSoftMgr(const QString &parameters);
// Posts 3054 to the running file-guard window; false without one.
bool showFileGuardDeletedPage();

// Waits until no process holds the single-instance mutex, at most
// timeoutMs; false (and a log line) when it is still held.
bool waitForInstanceMutexGone(int timeoutMs);

// A running instance holds the mutex: brings its window forward (waiting
// for it while the first instance still signs in). True when start-up
// should end; false when the first instance ended meanwhile and this one
// may start.
bool handOverToRunningInstance();

// Process set-up after the mutex: message filter, program log, proxy and
// the user values.
void setUpProcess();

// The top toolbar's links with the main window: channel switches and the
// close request go to the window, its current channel and channel counts
// come back to the bar.
void connectTopToolBar(ZelkMainTopToolBar *toolBar, VekMainWindow *window);

// The sign-in loop: sign in, build the main window, run it, and again on
// 773 and 774. Returns the program's exit code.
int runSignInLoop(ZelkApplication *app, const QStringList &arguments);

// Settings of the waits (ZELK_APP_*_MS) with their defaults.
int instanceWaitMs();
int instancePollMs();
int mutexWaitMs();

} // namespace ZelkStartup
