#include "Common/login/VekLoginLibrary.h"

#include "Platform/PlatformNames.h"
#include "Platform/PlatformRegistry.h"
#include "Common/login/VekLoginExports.h"
#include "Common/login/VekLoginOptionIntf.h"
#include "Common/login/VekLoginRecordLock.h"
#include "Common/login/VekLoginRecord.h"
#include "Base/ZelkConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex &cacheLock()
{
    static QMutex lock;
    return lock;
}

QString existingFile(const QDir &dir, const QString &name)
{
    const QFileInfo info(dir.filePath(name));
    return info.isFile() ? info.absoluteFilePath() : QString();
}

// A registry text becomes a folder name only when it is one plain name.
bool isPlainFolderName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0));
}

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

QString VekLoginLibrary::fileName()
{
    return PlatformNames::libraryFileName(QStringLiteral("VekLogin.dll"));
}

QString VekLoginLibrary::dllPath()
{
    return dllPath(QCoreApplication::applicationDirPath());
}

QString VekLoginLibrary::dllPath(const QString &applicationDir)
{
    if (applicationDir.isEmpty())
        return QString();
    const QString name = fileName();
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

    if (!dir.cdUp() || !dir.cdUp() || !dir.cd(QStringLiteral("Core")))
        return QString();

    QString version = PlatformRegistry::value(ZelkRegPaths::Root, QStringLiteral("Version")).toString();
    if (version.isEmpty())
        version = QStringLiteral("1");
    if (!isPlainFolderName(version))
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

QString VekLoginLibrary::cachedDllPath()
{
    static QString cached;
    QMutexLocker locker(&cacheLock());
    if (cached.isEmpty())
        cached = dllPath();
    return cached;
}

VekLoginOptionIntf *VekLoginLibrary::loginOptionIntf()
{
    const QString path = cachedDllPath();
    if (path.isEmpty())
        return nullptr;
    auto getter = reinterpret_cast<VekGetLoginOptionIntfFunc>(
        QLibrary::resolve(path, VekLoginExports::GetLoginOptionIntf));
    return getter ? getter() : nullptr;
}

bool VekLoginLibrary::copyCurrentUser(VekLoginRecord *out)
{
    if (!out)
        return false;
    QMutexLocker locker(vekLoginRecordLock());
    VekLoginOptionIntf *intf = loginOptionIntf();
    if (!intf)
        return false;
    const VekLoginRecord *record = intf->currentUser();
    if (!record)
        return false;
    *out = *record;
    return true;
}
