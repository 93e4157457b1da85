/*
 * Sends marked debug lines to Qt's message log when the registry value TraceLog is on. Both
 * traceLog forms ask isTraceLogOn first and put the mark before the text; the second also renders
 * a QVariant after it. The switch is read once per process, so a change takes effect at the next
 * start.
 */
#include "Common/log/VekDebugUtils.h"

#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

#include <QDebug>
#include <QMessageLogger>

namespace {

const QString kMark = QStringLiteral("**********VekTraceLog ");

} // namespace

bool VekDebugUtils::isTraceLogOn()
{
    // Read at first use rather than at load time, so the store's location
    // (an environment setting) is known by then.
    static const bool on = PlatformRegistry::value(ZelkRegPaths::Debug, QStringLiteral("TraceLog"), false).toBool();
    return on;
}

void VekDebugUtils::traceLog(const QString &text)
{
    if (!isTraceLogOn())
        return;
    QMessageLogger(__FILE__, __LINE__, "void __cdecl VekDebugUtils::traceLog(const class QString &)")
        .debug("%s", qUtf8Printable(kMark + text));
}

void VekDebugUtils::traceLog(const QString &text, const QVariant &value)
{
    if (!isTraceLogOn())
        return;
    QString rendered;
    // The cast to int lets the QMetaType ids serve as cases, including Long and Short, which
    // QVariant::Type does not name.
    switch (int(value.type())) {
    case QMetaType::QString:
        rendered = value.toString();
        break;
    case QMetaType::Bool:
        rendered = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        rendered = QString::number(value.toLongLong());
        break;
    // Unsigned types are converted apart from the signed ones, so values above the signed 64-bit
    // maximum keep their digits.
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        rendered = QString::number(value.toULongLong());
        break;
    default: {
        // The temporary QDebug ends with this statement, so its text is complete in rendered
        // before it is used below.
        QDebug(&rendered).nospace() << value;
        break;
    }
    }
    QMessageLogger(__FILE__, __LINE__,
                   "void __cdecl VekDebugUtils::traceLog(const class QString &,const class QVariant &)")
        .debug("%s", qUtf8Printable(kMark + text + QLatin1Char(' ') + rendered));
}
