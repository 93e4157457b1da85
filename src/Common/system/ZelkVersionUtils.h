#pragma once

#include <QString>

// Version numbers: read from a file's version block, and compared.

// Versions from the file's version block: "a.b.c.d" of its product
// numbers ("0.0.0.0" without a file or block) and its file-version text
// (empty without one).
QString fileVersionNumber(const QString &path);

QString fileVersionString(const QString &path);

// The installed version of a program as every update check reads it (the
// main program's, the updater's, the updater's installer): the product
// numbers of its version block ("0.0.0.0" without a block); empty when no
// such file exists. One reader, so that the checks never disagree about an
// offer.
QString installedVersion(const QString &path);

// The comparison of offered and installed versions (the update checks, the
// updater's installer): 1 when a is newer, -1 when older or when the part
// counts differ, 0 when equal. Parts that are not numbers count as 0.
int compareVersion(const QString &a, const QString &b);

// Only for "never step back": whether a signed package is older than what
// is in place, where one of the two may be written with fewer parts ("1.5"
// against "1.2.0.0"); missing parts count as 0. 1 when a is newer, -1 when
// older, 0 when equal.
int compareVersionPadded(const QString &a, const QString &b);
