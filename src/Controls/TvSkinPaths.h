#pragma once

#include <QString>

// Title background image of the current skin (registry values Name and Path
// under the skin key), or the common skin's background when that file is
// missing.
QString skinTitleBackgroundPath();

// The application folder + a path of the common skin such as
// "/Skin/Common/关闭.png".
QString skinImagePath(const QString &relative);
