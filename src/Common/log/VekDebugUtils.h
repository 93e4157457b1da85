#pragma once

#include <QString>
#include <QVariant>

// Marked debug lines that reach the program log only while the registry
// switch TraceLog (the Debug key) is on. The switch is read once per run.
class VekDebugUtils
{
public:
    static void traceLog(const QString &text);
    static void traceLog(const QString &text, const QVariant &value);

    static bool isTraceLogOn();
};
