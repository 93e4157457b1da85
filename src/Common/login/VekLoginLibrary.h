#pragma once

#include <QString>

#include <functional>

class VekLoginIntf;
class VekLoginOptionIntf;
class VekSSOIntf;
struct VekLoginRecord;

// Finds the login library on disk and reaches its objects. Every file of
// the system that talks to the login library goes through here; a null
// object means the feature is not available.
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

    // When no login object is kept: resolves getLoginIntf and keeps what it
    // returns. Called from the GUI thread.
    static void loadLoginIntf();
    // The kept login object, bound first when there is none yet (so a
    // library copied in after a miss is bound by the next call). Safe to
    // read from worker threads.
    static VekLoginIntf *loginIntf();
    // Resolves getSSOIntf on every call; null without it.
    static VekSSOIntf *ssoIntf();
    // When a login object is kept and the library exports release: calls it
    // and forgets the object. Without the export the object stays bound.
    static void release();

    // Resolves getLoginOptionIntf on every call; null when the library is
    // missing, does not load or lacks the export.
    static VekLoginOptionIntf *loginOptionIntf();

    // Copies the current login record under the one lock of the process
    // (vekLoginRecordLock);
    // false (record untouched) without a login library or record.
    static bool copyCurrentUser(VekLoginRecord *out);
    // Copies the current record, lets change alter its own fields and hands
    // the copy back, all under that lock, so writers of different fields
    // never undo each other. False (nothing written) without a login
    // library or record.
    static bool updateCurrentUser(const std::function<void(VekLoginRecord &)> &change);
};
