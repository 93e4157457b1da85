#pragma once

#include "Base/ZelkProcessMessages.h"
#include "Platform/windowmessage/PlatformWindowMessage.h"

#include <QString>
#include <QStringList>

class VekMainWindow;
class VekMutexUtils;
class ZelkApplication;
class ZelkMainTopToolBar;

// The start-up of the main program, pass by pass, so that tests run each
// pass in-process; main() only calls run().
namespace ZelkStartup {

// Window messages that start-up sends to a running instance.
constexpr unsigned ShowMainWindowMessage = ZelkWindowMessages::ShowMainWindow;
constexpr unsigned ShowOptionsMessage = ZelkWindowMessages::ShowOptions;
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

// The window property of a start that asks the user about a running
// instance; 3029 to it brings the question to the front.
extern const QString QuestionWindowProp;

// What became of a running instance that this start found.
enum class HandOver {
    Shown,      // its window came forward: this start ends
    Gone,       // it ended meanwhile: this start goes on
    NoAnswer,   // no window, or one its program withdrew that did not
                // answer: it is ended and this start goes on
    Hung,       // its window is the user's but has not answered within
                // answerWaitMs(): the user decides
};
// Another instance holds the mutex beside instance (held by this process):
// brings its window forward, waiting for it while the first instance still
// signs in, and for its answer while its window is the user's.
HandOver handOverToRunningInstance(const VekMutexUtils &instance);

// Ends the other holders of the instance mutex that are instances (found by
// the ids they wrote beside it, so only an instance of this session; starts
// that hand over are not among them) and waits at most waitMs for them to be
// gone; false when one is still there or cannot be found.
bool endOtherInstances(const VekMutexUtils &instance, int waitMs);
// Takes the single-instance mutex and settles a running instance: true when
// this start goes on holding it, false when it ends (exitCode set).
bool takeSingleInstance(VekMutexUtils *instance, int *exitCode);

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
// How long in all a start waits for the answer of an instance whose window
// is on the screen.
int answerWaitMs();

} // namespace ZelkStartup
