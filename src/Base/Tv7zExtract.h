#pragma once

#include "Base/Tv7zArchiveScan.h"

#include <QString>
#include <QtGlobal>

// Runs one command on a 7z archive: "l" lists, "t" tests, "e" extracts
// without folders, "x" extracts with full paths. Messages go to standard
// output. 1 when everything succeeded, 0 otherwise. Extraction stays inside
// the output folder, whatever the names in the archive say. An archive that
// would need more memory than the limit is refused ("can not allocate
// memory") before anything is decoded.
int extract7z(const QString &archivePath, const QString &outputFolder, const QString &command,
              quint64 memoryLimit = Tv7zDefaultMemoryLimit);

// Creates one folder level (the parent must exist).
bool makeDir(const QString &path);
bool dirExists(const QString &path);
QString uInt64ToStr(quint64 value);
QString uIntToStrPadded(quint32 value, int width);
// 100-nanosecond ticks since 1601-01-01 as "YYYY-MM-DD hh:mm:ss".
QString fileTimeToText(quint64 fileTime);
// "DRHSA", each letter "." when its bit is not set.
QString attributesToText(quint32 attributes, bool isFolder);
