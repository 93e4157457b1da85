#pragma once

#include <QString>

class VekLoginOptionIntf;
struct VekLoginRecord;

// Finds the login library on disk and reaches its option object. Every
// file of the system that talks to the login library goes through here.
class VekLoginLibrary
{
public:
    // File name of the library: "VekLogin.dll" mapped to the name here.
    static QString fileName();

    // Searches from the application folder; empty when nothing is found.
    static QString dllPath();
    // The same search from the given application folder. The registry
    // "Path" is used only when that folder lies inside it, so a registry
    // value cannot make the program load a library from another tree.
    static QString dllPath(const QString &applicationDir);

    // Kept for the whole run once found; a missing library is looked for
    // again on every call. Safe from several threads.
    static QString cachedDllPath();

    // Resolves getLoginOptionIntf on every call; null when the library is
    // missing, does not load or lacks the export.
    static VekLoginOptionIntf *loginOptionIntf();

    // Copies the current login record under the one lock of the process
    // (vekLoginRecordLock);
    // false (record untouched) without a login library or record.
    static bool copyCurrentUser(VekLoginRecord *out);
};
