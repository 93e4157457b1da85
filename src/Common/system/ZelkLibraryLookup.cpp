/*
 * Searches a fixed sequence of folders for one library file, starting with the application folder,
 * and returns the absolute path of the first hit. find() works from its argument, the registry and
 * the disk and changes no member, so it needs no lock. cachedPath() runs it under the mutex and
 * stores the result, and an empty result leads to a new search on the next call.
 */
#include "Common/system/ZelkLibraryLookup.h"

#include "Common/system/ZelkInstallFolders.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

QString existingFile(const QDir &dir, const QString &name)
{
    const QFileInfo info(dir.filePath(name));
    return info.isFile() ? info.absoluteFilePath() : QString();
}

// Compares canonical paths, so links and ".." cannot make an outside folder look inside. A path
// that does not exist has no canonical form and counts as outside.
bool isInside(const QString &root, const QString &path)
{
    const QString r = QFileInfo(root).canonicalFilePath();
    const QString p = QFileInfo(path).canonicalFilePath();
    if (r.isEmpty() || p.isEmpty())
        return false;
    if (p == r)
        return true;
    return p.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
}

} // namespace

ZelkLibraryLookup::ZelkLibraryLookup(const QString &windowsFileName)
    : m_fileName(PlatformNames::libraryFileName(windowsFileName))
{
}

QString ZelkLibraryLookup::find(const QString &applicationDir) const
{
    if (applicationDir.isEmpty())
        return QString();
    const QString &name = m_fileName;
    const QString appDir = QFileInfo(applicationDir).absoluteFilePath();
    QDir dir(appDir);

    QString found = existingFile(dir, name);
    if (!found.isEmpty())
        return found;

    if (!dir.cdUp())
        return QString();
    if (dir.exists(QStringLiteral("Service"))) {
        found = existingFile(QDir(dir.filePath(QStringLiteral("Service"))), name);
        if (!found.isEmpty())
            return found;
    }

    // dir already stands one level up, so two more steps make three: from "/opt/x/Core/Bin" the
    // search moves to "/opt/Core". A folder missing on this way ends the search with an empty
    // path.
    if (!dir.cdUp() || !dir.cdUp() || !dir.cd(QStringLiteral("Core")))
        return QString();

    QString version = PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Version")).toString();
    if (version.isEmpty())
        version = QStringLiteral("1");
    // The version becomes a single folder name in both registry-based places, so a separator or
    // ".." in it must not get through.
    if (!ZelkInstallFolders::isPlainFileName(version))
        return QString();
    if (!dir.cd(version) || !dir.cd(QStringLiteral("Service")))
        return QString();
    found = existingFile(dir, name);
    if (!found.isEmpty())
        return found;

    const QString root = PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Path")).toString();
    if (root.isEmpty() || !QFileInfo(root).isDir() || !isInside(root, appDir))
        return QString();
    const QDir service(QDir(root).filePath(QStringLiteral("Core/%1/Service").arg(version)));
    if (!service.exists())
        return QString();
    return existingFile(service, name);
}

QString ZelkLibraryLookup::cachedPath()
{
    // Held during the search as well, so threads arriving together wait for one search instead of
    // racing to write m_cached.
    QMutexLocker locker(&m_lock);
    if (m_cached.isEmpty())
        m_cached = find(QCoreApplication::applicationDirPath());
    return m_cached;
}
