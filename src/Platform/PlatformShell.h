#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The shell's open verbs: the desktop's handler opens, the file manager
// shows.
namespace PlatformShell {

enum class Verb { OpenUrl, OpenFile, Select };
// Takes a request in the desktop's place: the URL (fully encoded) or the
// absolute path. True when it was taken.
using Opener = bool (*)(Verb verb, const QString &argument);

// Puts opener in the desktop's place for the whole process: every module
// that compiles this layer in asks it first (through ZelkCommonFunc, which
// holds it once per process, when the module links that library). Only
// tests set one, to see what would be opened; nullptr gives the desktop
// back. A request the opener does not take goes to the desktop.
void setOpener(Opener opener);

// Opens a URL with the desktop's handler; falls back to xdg-open.
bool openUrl(const QUrl &url);
// Opens a file or folder with its default application.
bool openFile(const QString &path);
// Shows the file selected in the file manager; opens its folder when no
// file manager answers. Returns at once: the file manager is asked in the
// background and the folder opened from the event loop.
bool selectInFolder(const QString &path);
// Shows the folder with the given items (absolute paths inside it)
// selected; an opener gets one request per item. Without items: the folder
// itself.
bool selectInFolder(const QString &folder, const QStringList &items);

} // namespace PlatformShell
