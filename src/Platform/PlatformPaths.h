#pragma once

#include <QString>

namespace PlatformPaths {

// The folder of the running program, where skins and data files lie beside
// it ("Core/Bin" in the install tree). $ZELK_APP_DIR overrides it so that
// tests and tools can point the programs at another tree.
QString applicationDir();

} // namespace PlatformPaths
