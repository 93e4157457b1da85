/*
 * Finds the program's folder and maps paths with the wrong letter case onto what is on disk. The
 * two functions share no state. The folder is looked up anew on each call, and the path walk reads
 * directories only for parts that are missing as written.
 */
#include "Platform/PlatformPaths.h"

#include "Platform/core/PlatformExecutablePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

namespace PlatformPaths {

QString applicationDir()
{
    // A variable set to an empty string counts as unset.
    const QString overridden = qEnvironmentVariable("ZELK_APP_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(QDir(overridden).absolutePath());
    // Before the application object exists (a program's first steps) the
    // kernel still knows where the program lies.
    if (!QCoreApplication::instance())
        return QDir::cleanPath(QFile::decodeName(PlatformExecutablePath::executableFolder().c_str()));
    return QCoreApplication::applicationDirPath();
}

QString resolveIgnoringCase(const QString &path)
{
    QString cleaned = path;
    cleaned.replace(QLatin1Char('\\'), QLatin1Char('/'));
    cleaned = QDir::cleanPath(cleaned);
    // The common case ends here: a path that exists as written needs no directory listing.
    if (cleaned.isEmpty() || QFileInfo::exists(cleaned))
        return cleaned;

    const bool absolute = cleaned.startsWith(QLatin1Char('/'));
    const QStringList parts = cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    bool lost = false; // once a part is missing, nothing below it can exist
    for (const QString &part : parts) {
        const QString folder = current.isEmpty() ? QStringLiteral(".") : current;
        QString chosen = part;
        // ".." is taken as it stands. With "../bin" on disk as "../Bin", the first round leaves
        // "..", the second lists ".." and picks "Bin".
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
        // The root already ends in "/", so "/" and "usr" join to "/usr", not "//usr".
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
