#pragma once

#include <QString>
#include <QStringList>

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

// The whole run of the program from main.
int runUpdater(int argc, char *argv[]);
