#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class VekMutexUtils;

// The updater's modes, picked by the first mode word found among the
// arguments (hasCommandLineSwitch), in this order.
enum class ZelkUpdateMode {
    CheckForceInstall,
    Install,
    ShowWizardStart,
    ShowWizard,
    ForceInstall,
    Silent,
};

ZelkUpdateMode updaterMode(const QStringList &arguments);

// Holds the updater's single-instance mutex in mutex unless another
// updater holds it: made and judged in one step, so of two updaters started
// together exactly one goes on. beforeClaim runs right before that step
// (where a rival may slip in; tests put one there).
bool claimUpdaterInstance(VekMutexUtils &mutex, const std::function<void()> &beforeClaim = {});

// The whole run of the program from main.
int runUpdater(int argc, char *argv[]);
