#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The shell's open verbs. When $ZELK_SHELL_CAPTURE names a file, every call
// appends one line "<verb>\t<argument>" to it instead of opening anything
// (verbs: open-url, open-file, select), so tests see what would be opened.
namespace PlatformShell {

// Opens a URL with the desktop's handler; falls back to xdg-open.
bool openUrl(const QUrl &url);
// Opens a file or folder with its default application.
bool openFile(const QString &path);
// Shows the file selected in the file manager; opens its folder when no
// file manager answers. Returns at once: the file manager is asked in the
// background and the folder opened from the event loop.
bool selectInFolder(const QString &path);
// Shows the folder with the given items (absolute paths inside it)
// selected; one capture line per item. Without items: the folder itself.
bool selectInFolder(const QString &folder, const QStringList &items);

} // namespace PlatformShell
