/*
 * Derives the installation's folders from the application folder by text alone, then narrows names
 * that come from outside to places below Channels. The overloads without an argument feed
 * applicationDir() into those that take one. channelDir() and channelVersionDir() refuse bad input
 * with an empty string, so callers must test for that before using the result. noLinkBelow() is
 * the one function here that looks at the disk.
 */
#include "Common/system/ZelkInstallFolders.h"

#include "Platform/PlatformPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace ZelkInstallFolders {

namespace {

QString clean(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

} // namespace

QString applicationDir()
{
    return PlatformPaths::applicationDir();
}

QString installationRoot()
{
    return installationRoot(applicationDir());
}

QString installationRoot(const QString &applicationDir)
{
    // For "/opt/x/Core/Bin" this gives "/opt", and channelsDir() gives "/opt/x/Channels". The ".."
    // steps are taken in the text, so links in the path are not resolved.
    return clean(applicationDir + QStringLiteral("/../../.."));
}

QString channelsDir()
{
    return channelsDir(applicationDir());
}

QString channelsDir(const QString &applicationDir)
{
    return clean(applicationDir + QStringLiteral("/../../Channels"));
}

QString channelDir(const QString &applicationDir, const QString &baseName)
{
    if (!isPlainFileName(baseName))
        return QString();
    return channelsDir(applicationDir) + QLatin1Char('/') + baseName;
}

QString channelVersionDir(const QString &applicationDir, const QString &path, const QString &version)
{
    static const QRegularExpression versionPattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (version == QLatin1String(".") || version == QLatin1String("..") || !versionPattern.match(version).hasMatch())
        return QString();
    QString relative = path;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    const QStringList parts = relative.split(QLatin1Char('/'));
    // Split parts may be empty, so "a//b" and a trailing separator are refused here too, as is a
    // second leading separator.
    for (const QString &part : parts) {
        if (!isPlainFileName(part) || part.contains(QLatin1Char(':')))
            return QString();
    }
    const QString root = installationRoot(applicationDir);
    // With the application folder "/opt/x/Core/Bin", the path "\x\Channels\Chat" and version "1.2"
    // give "/opt/x/Channels/Chat/1.2", while "x/Core" gives "/opt/x/Core/1.2", which the next test
    // refuses.
    const QString folder = QDir::cleanPath(root + QLatin1Char('/') + parts.join(QLatin1Char('/')) + QLatin1Char('/') + version);
    // Channel packages belong below Channels; a path naming any other
    // folder of the root would let the list replace a user's folder.
    if (!folder.startsWith(channelsDir(applicationDir) + QLatin1Char('/')))
        return QString();
    return folder;
}

bool noLinkBelow(const QString &base, const QString &path)
{
    const QString cleanBase = QDir::cleanPath(base);
    const QString cleanPath = QDir::cleanPath(path);
    // The added "/" keeps a sibling such as "/a/bc" from counting as below "/a/b".
    if (cleanPath != cleanBase && !cleanPath.startsWith(cleanBase + QLatin1Char('/')))
        return false;
    QString current = cleanBase;
    const QStringList parts = cleanPath.mid(cleanBase.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QFileInfo info(current);
        // Tested before exists(), which follows links and reports false for a dangling one; in the
        // other order such a link would end the loop as a mere missing part.
        if (info.isSymLink())
            return false;
        // Nothing can exist below a missing part, so the remaining parts need no look.
        if (!info.exists())
            break;
    }
    return true;
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace ZelkInstallFolders
