#pragma once

#include <QDateTime>
#include <QString>

// File times and folder copies.

// kind 0: creation (the status change where the file system records no
// creation time), 2: last read, other: last modification. Invalid when the
// path does not exist.
QDateTime fileTime(const QString &path, int kind);

// Copies the folder's listed entries into target, recursively. Symbolic
// links are neither followed nor copied. A file replaces the same-named
// target file only once it is completely written; a failed copy leaves the
// old file. False at the first failure (files copied until then stay), when
// the source is no folder, or when the target lies inside the source.
bool copyDirectory(const QString &source, const QString &target);
