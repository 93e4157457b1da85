/*
 * Swaps the current skin's picture path for its second picture, and falls back to the plain path
 * when the disk does not hold that one.
 */
#include "App/Settings/Skins/VekSkinBackground.h"

#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkins.h"

#include <QFileInfo>

QString currentSkinBackground(const QString &testText)
{
    const QString path = VekSkins::instance()->currentSkin()->strSkinFile;
    if (path.contains(testText)) {
        QString variant = path;
        // A path without the replaced text comes out unchanged, so the result is the same picture
        // either way.
        variant.replace(QStringLiteral("皮肤背景"), QStringLiteral("皮肤背景1"));
        if (QFileInfo::exists(variant))
            return variant;
    }
    return path;
}
