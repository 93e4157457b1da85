#pragma once

#include "Update/ZelkNewVersionInfo.h"
#include "UpdatePackage/ZelkUpdatePackage.h"

#include <QString>

// The updater's check of a package before it is used: signed by the pinned
// key, the signed version equal to the version in the file name, and, when
// this run has a reply for that version, the reply's size and MD5. A
// package that fails is deleted with its partial files.
class ZelkUpdatePackageCheck
{
public:
    ZelkUpdatePackageCheck() = delete;

    // The file name without its last extension: packages are named after
    // their version ("5.2.0.1.exe").
    static QString versionFromPackageName(const QString &path);

    // reply: the version record of this run, or null. Its size and MD5
    // count only when it offers the version the file is named after.
    static ZelkUpdatePackage::Check check(const QString &path, const ZelkNewVersionInfo *reply);

    // check; a failing package and its partial files are deleted, logged
    // and recorded ("检测升级" / "升级包校验失败").
    static bool checkOrDiscard(const QString &path, const ZelkNewVersionInfo *reply);

    // What a caller runs right before it starts the package: the package is
    // copied into a folder of its own beside it that only this user may
    // enter (0700), the copy is checked and made executable for its owner
    // only. The copy is what runs, so bytes changed after the check never
    // do; the original stays for a later run. Empty when refused (the
    // original is then discarded as by checkOrDiscard). Copies of earlier
    // runs are removed first.
    static QString prepareToRun(const QString &path, const ZelkNewVersionInfo *reply);

    // Deletes the file and its ".tmp" and ".tmp.cfg" partial files.
    static void removeWithPartials(const QString &path);
};
