#pragma once

#include "ZelkTestWait.h"

#include <QString>
#include <QStringList>

#include <functional>

// A file dialog as the user meets it: opened by a click on the real
// button, found among the top-level widgets while its exec() runs, noted
// and closed with Escape.
struct ZelkShownFileDialog
{
    bool shown = false;
    // Qt's own dialog, the same on every desktop, not the desktop's.
    bool qtOwn = false;
    QString title;
    // The folder it opened in and the name it proposed.
    QString folder;
    QString name;
    // The "look in" label and the texts of the dialog's buttons, in the
    // language the user reads.
    QString lookIn;
    QStringList buttons;
    // What the fit check finds drawn wrongly in it.
    QStringList misfits;
};

namespace ZelkFileDialogCheck {

// Runs open and notes the first file dialog that shows, within timeoutMs
// (open may return before it shows, or only once it is closed). The dialog
// is closed with Escape, or, given a folder to choose in, the user's pick
// is taken there: the file named pick, or the folder itself without one.
// Without a dialog in time any modal window is closed so that open returns.
ZelkShownFileDialog openAndClose(const std::function<void()> &open, const QString &chooseIn = QString(),
                                 const QString &pick = QString(), int timeoutMs = ZelkTestHangMs);

// What is wrong with the dialog for a Chinese user who expects it to open
// in folder (proposing name, when given); empty when nothing is.
QString problem(const ZelkShownFileDialog &dialog, const QString &title, const QString &folder,
                const QString &name = QString());

} // namespace ZelkFileDialogCheck
