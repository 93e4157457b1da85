#include "Platform/PlatformPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

namespace PlatformPaths {

QString applicationDir()
{
    const QString overridden = qEnvironmentVariable("ZELK_APP_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(QDir(overridden).absolutePath());
    return QCoreApplication::applicationDirPath();
}

QString resolveIgnoringCase(const QString &path)
{
    QString cleaned = path;
    cleaned.replace(QLatin1Char('\\'), QLatin1Char('/'));
    cleaned = QDir::cleanPath(cleaned);
    if (cleaned.isEmpty() || QFileInfo::exists(cleaned))
        return cleaned;

    const bool absolute = cleaned.startsWith(QLatin1Char('/'));
    const QStringList parts = cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    bool lost = false; // once a part is missing, nothing below it can exist
    for (const QString &part : parts) {
        const QString folder = current.isEmpty() ? QStringLiteral(".") : current;
        QString chosen = part;
        if (!lost && part != QLatin1String("..") && !QFileInfo::exists(QDir(folder).filePath(part))) {
            const QStringList entries =
                QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Name);
            lost = true;
            for (const QString &entry : entries) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    chosen = entry;
                    lost = false;
                    break;
                }
            }
        }
        if (current.isEmpty())
            current = chosen;
        else if (current.endsWith(QLatin1Char('/')))
            current += chosen;
        else
            current += QLatin1Char('/') + chosen;
    }
    return current;
}

} // namespace PlatformPaths
