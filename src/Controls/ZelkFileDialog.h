#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QWidget;

// The file dialogs of every window: Qt's own dialog (the same on every
// desktop, in Chinese), opened where the user last took a file of that kind
// from, else in the user's documents folder. `kind` names the use ("send",
// "receive", "attachment", ...); each kind remembers its own folder.
namespace ZelkFileDialog {

// Qt's own Chinese texts (the dialogs' buttons and labels), from the
// system's Qt translations, and the Chinese locale as the process's
// default whatever the environment's; once per process.
void installQtTranslation();

// How the dialogs write a file's size and time, in the program's locale.
QString sizeText(qint64 bytes);
QString timeText(const QDateTime &time);

// Where a dialog of the kind opens: the folder last chosen with it when that
// still exists, else the documents folder (the home folder without one).
QString startFolder(const QString &kind);
// Remembers the folder a dialog of the kind showed when the user chose.
void remember(const QString &kind, const QString &folder);

QStringList openFileNames(QWidget *parent, const QString &title, const QString &kind,
                          const QString &filter = QString());
QString openFileName(QWidget *parent, const QString &title, const QString &kind, const QString &filter = QString());
// A save dialog proposes the file path proposed when given: it opens in the
// folder that holds it (the kind's folder when that folder is gone) with its
// name filled in, also when a folder holds that name.
QString saveFileName(QWidget *parent, const QString &title, const QString &kind,
                     const QString &proposed = QString());
// A folder dialog starts at start when it is an existing folder.
QString existingDirectory(QWidget *parent, const QString &title, const QString &kind,
                          const QString &start = QString());

} // namespace ZelkFileDialog
