#include "Controls/TvSkinPaths.h"

#include <QFileInfo>

#include "Platform/PlatformPaths.h"
#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

QString skinTitleBackgroundPath()
{
    const QString name = PlatformRegistry::value(ZelkRegPaths::Skin, ZelkSkinValues::Name).toString();
    const QString folder = PlatformRegistry::value(ZelkRegPaths::Skin, ZelkSkinValues::Path).toString();
    // The stored path may use either separator; "/" is the native one here.
    QString path = folder + QLatin1Char('/') + name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    // With no skin recorded the path is a lone separator: a folder, no image.
    if (QFileInfo(path).isFile())
        return path;
    return skinImagePath(ZelkSkinImages::TitleBackground);
}

QString skinImagePath(const QString &relative)
{
    return PlatformPaths::applicationDir() + relative;
}
