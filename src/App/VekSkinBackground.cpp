/*
 * Picks the title background picture of the current skin, preferring the "皮肤背景1" variant when the
 * path contains testText and that file exists.
 */
#include "App/VekSkinBackground.h"

#include "Controls/TvSkinPaths.h"

#include <QFileInfo>

QString currentSkinBackground(const QString &testText)
{
    const QString path = skinTitleBackgroundPath();
    if (path.contains(testText)) {
        QString variant = path;
        variant.replace(QStringLiteral("皮肤背景"), QStringLiteral("皮肤背景1"));
        if (QFileInfo::exists(variant))
            return variant;
    }
    return path;
}
