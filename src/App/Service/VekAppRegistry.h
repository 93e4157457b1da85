#pragma once

#include "App/Service/VekAppEntry.h"

#include <QHash>
#include <QList>
#include <QStringList>

// The companion programs the main program may close on request ("KillApp"):
// built-in rows, then the groups of HKCU ...\Zelk\Apps over them. Only
// registered programs are ever ended, never this process, and only
// processes of the current user.
class VekAppRegistry
{
    Q_DISABLE_COPY(VekAppRegistry)

public:
    enum Message { CloseRequest = 2027, MayExitQuery = 2032 };

    static VekAppRegistry *instance();

    // Reads the built-in rows and the registry groups; tests build their own.
    VekAppRegistry();

    // The text command: the first element (any case) selects the mode.
    bool killApps(const QStringList &arguments);
    // Closes the programs, lowest priority first: a program with a known
    // window is asked to close (2027); one that was not asked or did not
    // answer in time is ended by name.
    void closeApps(QList<VekAppEntry> entries);
    // Asks every program with a window that may not simply be ended whether
    // it may exit (2032); false at the first refusal or failed send.
    bool canCloseAll();

    QHash<QString, VekAppEntry> entries() const { return m_entries; }

private:
    void insert(const QString &procName, const QString &mainFormProp, bool canBeKilledDirectly, int priority);
    void readRegistryRows();
    // Working copies with their windows looked up (when withWindows).
    QList<VekAppEntry> workingCopies(const QList<VekAppEntry> &entries, bool withWindows) const;
    // How long a companion's window gets to answer; $ZELK_APP_CLOSE_WAIT_MS.
    static int answerWaitMs();

    QHash<QString, VekAppEntry> m_entries;
};
