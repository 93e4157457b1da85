#pragma once

#include <QMutex>
#include <QString>

// Where the main program finds the companion libraries it binds by name
// (the login library, the file-transfer plug-in): beside the program, in
// ../Service, in ../../../Core/<Version>/Service and in
// <Path>/Core/<Version>/Service (registry values under the product key).
// A found path is kept for the whole run; a miss is looked for again on the
// next call.
class ZelkLibraryLookup
{
public:
    // windowsFileName as the data names it ("VekLogin.dll").
    explicit ZelkLibraryLookup(const QString &windowsFileName);

    // The file looked for, mapped to its name here ("libVekLogin.so").
    QString fileName() const { return m_fileName; }

    // The search from the given application folder; empty when nothing is
    // found. The registry "Path" is used only when that folder lies inside
    // it, so a registry value cannot make the program load a library from
    // another tree.
    QString find(const QString &applicationDir) const;

    // find() from the running program's folder, kept once found. Safe from
    // several threads.
    QString cachedPath();

private:
    Q_DISABLE_COPY(ZelkLibraryLookup)
    QString m_fileName;
    QMutex m_lock;
    QString m_cached;
};
