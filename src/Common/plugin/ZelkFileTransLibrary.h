#pragma once

#include <QString>

class ZelkFileTransferIntf;

// The binding of the file-transfer plug-in ("ZelkFileTrans.dll", found as
// the login library is). Every caller goes through here and treats a null
// object as "file transfer not available".
class ZelkFileTransLibrary
{
public:
    static QString fileName();
    // The lookup from the given application folder; empty when not found.
    static QString dllPath(const QString &applicationDir);
    // Kept once found; a miss is looked for again on the next call.
    static QString cachedDllPath();

    // When no object is kept: resolves getFileTransferIntf and keeps what
    // it returns. A later call after a miss tries again.
    static void load();
    // The kept object, possibly null; never loads. Safe from any thread.
    static ZelkFileTransferIntf *instance();
    // load(), then instance(): what the windows call before using it.
    static ZelkFileTransferIntf *loaded();
    // When an object is kept and the plug-in exports release: forgets the
    // object and calls it. Without the export the object stays.
    static void release();
};
