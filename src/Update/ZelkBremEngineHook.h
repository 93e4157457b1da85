#pragma once

#include <QString>

// Loads the test-automation engine into the updater before main when it is
// installed: "BremEngine.dll", then "BremEngine1.dll" (mapped to the
// library file names here) beside the executable, then BremEngine1 in the
// "Path" of the engine's registry key for this program. A candidate is
// loaded only when it is a regular file owned by this user or root that
// nobody else may change. Texts go to stderr as "debug: ...". The library
// stays loaded until the program ends. True when the engine is loaded.
bool bremEngineHook();
bool bremEngineHook(const QString &executableFolder, const QString &executableBaseName);

// The rule for a candidate (see above).
bool bremEngineFileUsable(const QString &path);
