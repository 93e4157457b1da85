#pragma once

#include <QByteArray>
#include <QString>

// The checked copy that moves a received file onto another file system.
namespace ZelkCopyAcross {

// Moves a finished file from to another file system, where rename cannot:
// the bytes are copied into a new file in to's folder, synced and read back
// against size and md5, and only then given the name to; from (a name in
// fromFolder) goes last, and only while it still names the file copied.
// The copy has no name while it is written where the file system allows
// it, so a copy cut short, the process killed, leaves nothing; elsewhere a
// short hidden name, locked while written, that the next copy into the
// folder sweeps. in is the file copied, a descriptor of its own taken from
// the one held for it (read at explicit offsets: the file position is
// shared); in and fromFolder are closed here. On failure nothing new is
// left beside to and from stays as it was. Returns 0 or an errno.
int copyAcross(int in, int fromFolder, const QByteArray &fromName, const QString &to, const QString &agreed,
               qint64 size, const QString &md5);

} // namespace ZelkCopyAcross
