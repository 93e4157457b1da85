#pragma once

#include <QString>

// The current skin's background image for the main window and its bars:
// the picture of VekSkins' current skin. When the path holds testText and
// the variant with "皮肤背景" replaced by "皮肤背景1" exists, the variant is
// used (skins ship a second picture for the taller areas).
QString currentSkinBackground(const QString &testText);
