#pragma once

#include "FileTrans/Records/ZelkTransFileInfo.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

struct stat;

// The files a reception keeps for itself: each file's progress record and
// the records of target names settled for a folder and sender, how they are
// read and written where others can put anything at their names, and what
// lies at a name as a progress record keeps it.
namespace ZelkReceiveRecords {

// Progress records are a few lines; anything larger is none of ours.
constexpr qint64 MaxProgressRecordBytes = 4096;
// Saved names of one offer: its names twice over.
constexpr qint64 MaxNamesRecordBytes = 8 * 1024 * 1024;
// Records of one folder and sender kept for broken Sends, newest first;
// older ones go.
constexpr int MaxNamesRecords = 8;

bool isMd5Text(const QString &text);

// One lstat of a path: whether it is there, a link, a plain file, a folder.
struct PathState
{
    bool exists = false;
    bool link = false;
    bool file = false;
    bool folder = false;
    qint64 size = 0;
};

PathState pathState(const QString &path);

// What lies at a name, as the progress record keeps it: "none", or the
// device, inode, size and modification and change times of the entry. On a
// file system whose inode numbers do not last, what does, the name being
// the one looked at: the device, size and modification time.
QString identityOf(const struct stat &st, bool numbersLast);

// An entry by a name in a held folder (AT_FDCWD: a path).
struct Entry
{
    int folder;
    QByteArray name;
};

// st, found at entry.
QString identityOf(const struct stat &st, const Entry &entry);
QString entryIdentity(const Entry &entry);

// Bookkeeping files (progress records, saved names) lie where others can
// put anything at their names. One is read only when it is a regular file
// of the user, opened without following a link and without waiting (a
// FIFO would hold the open until a writer comes), and no larger than
// maxBytes; its keys are parsed from a private copy by the settings
// parser, the one that writes them. False, with a log line, otherwise.
bool readRecord(const QString &path, qint64 maxBytes, QVariantMap *keys);
// Writes keys as the settings parser does to a new file beside path, then
// puts it in place by rename: whatever lay at path (a link, a FIFO) is
// replaced, never followed or waited on.
bool writeRecord(const QString &path, const QVariantMap &keys);

QString savedNamesFolder();
QString shortHash(const QByteArray &key);
// Records of one save folder and sender begin with this.
QString recordPrefix(const QString &folder, const QString &senderId);
// The offered names as a record keeps them ("namelst"): each followed by
// "|", a "%" or "|" inside a name written "%25" or "%7C", so that any name
// comes back as itself.
QString joinedNames(const QMap<QString, ZelkTransFileInfo> &items);
// The names record of items, their targets' names as they are now.
QVariantMap namesRecordKeys(const QMap<QString, ZelkTransFileInfo> &items);
// The target names (last components) a names record keeps for items, by
// position; empty when the record is of other items or cannot be read.
// Records of earlier versions joined the names as they were: still read,
// where every name comes back whole.
QStringList targetNamesIn(const QVariantMap &keys, const QMap<QString, ZelkTransFileInfo> &items);
// The names of the files that records of items may have (this version's,
// and an earlier version's where it named them otherwise), wildcards for
// what tells one Send from another.
QStringList namesRecordPatterns(const QString &folder, const QString &senderId,
                                const QMap<QString, ZelkTransFileInfo> &items);

// The records of target names settled for folder and sender, one for
// each Send not yet complete, newest first: in the per-user data folder,
// out of reach of what a peer delivers.
QStringList savedNamesRecords(const QString &folder, const QString &senderId);
// The one record a folder and sender had in earlier versions; still
// read, and replaced by the record of the reception that takes it.
QString legacySavedNamesPath(const QString &folder, const QString &senderId);
// The partial file of target and its progress record were left by a
// file of this size (and, when md5 is not empty, of this digest).
bool partialMatches(const QString &target, qint64 size, const QString &md5 = QString());

} // namespace ZelkReceiveRecords
