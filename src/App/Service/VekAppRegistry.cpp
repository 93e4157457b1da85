/*
 * Keeps a table of companion programs keyed by executable name and closes a chosen part of it on
 * request. The constructor fills the table from built-in rows and then from the registry, a later
 * row replacing an earlier one of the same name. killApps turns a mode word into a list of
 * entries, workingCopies attaches current window handles to copies of them, and closeApps asks or
 * ends each in priority order. One mode first puts a question to the running programs through
 * canCloseAll.
 */
#include "App/Service/VekAppRegistry.h"

#include "Base/ZelkConstants.h"
#include "Common/bus/VekWindowMessaging.h"
#include "Common/system/ZelkProcessUtils.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/windowmessage/PlatformMessageSender.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr int DefaultAnswerWaitMs = 10000;

// The return value tells whether the send succeeded, and the window's own answer goes to *result.
// closeApps looks only at the former, canCloseAll at both.
bool sendToCompanion(PlatformWindowHandle window, quint32 message, int timeoutMs, qint64 *result)
{
    PlatformWindowMessage m;
    m.message = message;
    return PlatformMessageSender::sendMessageTimeout(window, m, timeoutMs, result);
}

} // namespace

VekAppRegistry *VekAppRegistry::instance()
{
    // Built on the first call, so the registry groups are read once for this shared object; later
    // registry changes do not reach it.
    static VekAppRegistry registry;
    return &registry;
}

VekAppRegistry::VekAppRegistry()
{
    insert(QStringLiteral("TvSoftMgr.exe"), QStringLiteral("TVSOFTMGR_MAIN_FRAME"), false, 0);
    insert(QStringLiteral("VekProject.exe"), QStringLiteral("VEKPROJECT_MAIN_FRAME"), false, 0);
    insert(QStringLiteral("TvOfficialLorevault.exe"), QStringLiteral("TVOFFICIALLOREVAULT_MAIN_FRAME"), false, 0);
    insert(QStringLiteral("TvServiceAuthority.exe"), QStringLiteral("TVSERVICEAUTHORITY_MAIN_FRAME"), false, 0);
    insert(QStringLiteral("TvWorkOrderQuery.exe"), QStringLiteral("TVWOR_MAIN_FRAME"), false, 0);
    insert(QStringLiteral("TvTelecontrol.exe"), QStringLiteral("TVTELECONTROL_MAIN_FRAME"), false, 0);
    insert(QStringLiteral("Lorevault.exe"), QStringLiteral("VekKnowledge_Main_Frame"), false, 0);
    insert(QStringLiteral("TvTrainApply.exe"), QStringLiteral("VEK_TVTA_FRAME"), false, 0);
    insert(QStringLiteral("TvProjectFix.exe"), QStringLiteral("TVPC_MAIN_FRAME"), false, 0);
    // With 10000 against 0 for the other built-in rows, this program is closed after them.
    insert(QStringLiteral("Vek.exe"), QStringLiteral("ZELK_MAIN_FRAME"), false, 10000);
    insert(QStringLiteral("TvMsgTip.exe"), QStringLiteral("TVMSGTIP_MAIN_WIDGET"), false, 0);
    insert(QStringLiteral("TvFileLoader.exe"), QString(), true, 0);
    insert(QStringLiteral("VekProjViewer.exe"), QString(), true, 0);
    insert(QStringLiteral("TvPeltFileView.exe"), QString(), true, 0);
    insert(QStringLiteral("Volscan.exe"), QString(), true, 0);
    insert(QStringLiteral("Seekwell.exe"), QString(), true, 0);
    insert(QStringLiteral("VekUpdate.exe"), QStringLiteral("VekUpdate_Main_Frame"), false, 0);
    insert(QStringLiteral("CullyUpdate.exe"), QString(), true, 0);
    // Replaces the row above: the tip program is ended directly.
    insert(QStringLiteral("TvMsgTip.exe"), QString(), true, 0);
    // Has to come after the built-in rows, so that a group with the same ProcName replaces one.
    // The key is case-sensitive: "vek.exe" would add a second row beside "Vek.exe".
    readRegistryRows();
}

void VekAppRegistry::insert(const QString &procName, const QString &mainFormProp, bool canBeKilledDirectly,
                            int priority)
{
    VekAppEntry entry;
    entry.procName = procName;
    entry.mainFormProp = mainFormProp;
    entry.canBeKilledDirectly = canBeKilledDirectly;
    entry.priority = priority;
    m_entries.insert(procName, entry);
}

void VekAppRegistry::readRegistryRows()
{
    for (const QString &group : PlatformRegistry::subKeys(ZelkRegPaths::Apps)) {
        const QString key = ZelkRegPaths::Apps + QLatin1Char('\\') + group;
        const QString procName = PlatformRegistry::value(key, QStringLiteral("ProcName")).toString();
        // Without a name there is no key to store the row under. The other values may be missing:
        // the program then counts as one that may be ended directly, with priority 0 and no window
        // property.
        if (procName.isEmpty())
            continue;
        insert(procName, PlatformRegistry::value(key, QStringLiteral("mainFormProp")).toString(),
               PlatformRegistry::boolValue(key, QStringLiteral("canBeKilledDirectly"), true),
               PlatformRegistry::value(key, QStringLiteral("priority"), 0).toInt());
    }
}

int VekAppRegistry::answerWaitMs()
{
    bool ok = false;
    // ok is false when the variable is unset or not an integer. "500" gives 500 and "0" is
    // accepted, while "-1" falls back to 10000.
    const int value = qEnvironmentVariableIntValue("ZELK_APP_CLOSE_WAIT_MS", &ok);
    return ok && value >= 0 ? value : DefaultAnswerWaitMs;
}

QList<VekAppEntry> VekAppRegistry::workingCopies(const QList<VekAppEntry> &entries, bool withWindows) const
{
    QList<VekAppEntry> copies;
    for (VekAppEntry entry : entries) {
        // A window of 0 means that there is nobody to ask, and closeApps then ends the program by
        // name.
        entry.window = withWindows && !entry.mainFormProp.isEmpty() ? findWindowByProp(entry.mainFormProp) : 0;
        copies.append(entry);
    }
    return copies;
}

// False comes back for an empty argument list and for a refused "-tryexitvek". An unknown mode or
// a missing name list returns true with nothing closed.
bool VekAppRegistry::killApps(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return false;
    const QString mode = arguments.first().toLower();
    const QList<VekAppEntry> all = m_entries.values();
    QList<VekAppEntry> chosen;

    if (mode == QLatin1String("-uninstall") || mode == QLatin1String("-closeallapp")) {
        chosen = all;
    } else if (mode == QLatin1String("-closeallappexcept") || mode == QLatin1String("-closeappexcept")) {
        if (arguments.size() < 2)
            return true;
        // Names are split at semicolons without trimming and compared in any case:
        // "vek.exe;Volscan.exe" spares Vek.exe and Volscan.exe.
        const QStringList kept = arguments.at(1).split(QLatin1Char(';'));
        for (const VekAppEntry &entry : all) {
            if (!kept.contains(entry.procName, Qt::CaseInsensitive))
                chosen.append(entry);
        }
    } else if (mode == QLatin1String("-closeapp")) {
        if (arguments.size() < 2)
            return true;
        for (const QString &name : arguments.at(1).split(QLatin1Char(';'))) {
            // An exact key lookup, unlike the except modes: "Vek.exe" is found, "vek.exe" is not.
            // The empty piece after a trailing semicolon is not found either.
            const auto found = m_entries.constFind(name);
            if (found == m_entries.constEnd()) {
                // Ending any program a local message names would make the
                // main program a tool for ending the user's other programs.
                qWarning() << "KillApp: not a companion program, left running:" << name;
                continue;
            }
            chosen.append(found.value());
        }
    } else if (mode == QLatin1String("-exitvek")) {
        // Rows without a window property, such as Volscan.exe, are left running in this mode.
        for (const VekAppEntry &entry : all) {
            if (!entry.mainFormProp.isEmpty())
                chosen.append(entry);
        }
    } else if (mode == QLatin1String("-tryexitvek")) {
        if (!canCloseAll())
            return false;
        // Without windows closeApps sends no close request and ends each program by name; the
        // programs have already had their say in canCloseAll.
        closeApps(workingCopies(all, false));
        return true;
    } else {
        return true;
    }
    closeApps(workingCopies(chosen, true));
    return true;
}

void VekAppRegistry::closeApps(QList<VekAppEntry> entries)
{
    // Sorted from high to low and then walked from the back, so the lowest priority goes first:
    // 10000, 0, 0 closes both zeros before the 10000.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const VekAppEntry &a, const VekAppEntry &b) { return a.priority > b.priority; });
    const int waitMs = answerWaitMs();
    for (int i = entries.size() - 1; i >= 0; --i) {
        const VekAppEntry &entry = entries.at(i);
        if (!entry.canBeKilledDirectly && entry.window) {
            qint64 answer = 0;
            // Any answer in time counts as accepting the request, whatever its value; only a
            // failed send falls through to ending the program by name.
            if (sendToCompanion(entry.window, CloseRequest, waitMs, &answer))
                continue;
        }
        killFirstProcessByName(entry.procName);
    }
}

bool VekAppRegistry::canCloseAll()
{
    const int waitMs = answerWaitMs();
    for (const VekAppEntry &entry : qAsConst(m_entries)) {
        // Programs that may be ended directly, or that show no window, have no say in the
        // decision.
        if (entry.mainFormProp.isEmpty() || entry.canBeKilledDirectly)
            continue;
        const PlatformWindowHandle window = findWindowByProp(entry.mainFormProp);
        if (!window)
            continue;
        // Starts as a refusal; only a successful send that brings back 0 lets the loop go on. Each
        // window can take up to waitMs, one after the other.
        qint64 answer = 1;
        if (!sendToCompanion(window, MayExitQuery, waitMs, &answer) || answer != 0)
            return false;
    }
    return true;
}
