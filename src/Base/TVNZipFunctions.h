#pragma once

#include <QString>

class ITVNZipFile;

// A new archive with the password set, returned with one reference.
ITVNZipFile *createZipFile(const QString &password);
// Creates the archive into `out` (the caller then owns that reference)
// before loading the file; failures of the load propagate.
void openZipFileTo(ITVNZipFile *&out, const QString &path, const QString &password);
// Opens and loads the file; failures propagate (nothing is leaked).
ITVNZipFile *openZipFile(const QString &path, const QString &password);
// Extracts every entry into the folder; the number of entries, or 0 on any
// failure.
int unzipFile(const QString &zipPath, const QString &folder, const QString &mask);
bool isZipFile(const QString &path);
