#pragma once

#include <QString>

namespace PlatformPaths {

// The folder of the running program, where skins and data files lie beside
// it ("Core/Bin" in the install tree). $ZELK_APP_DIR overrides it so that
// tests and tools can point the programs at another tree.
QString applicationDir();

// Windows data spells folders in any letter case ("../bin" for "Bin"). The
// path ("/" or "\" separated, "." and ".." allowed) cleaned, with each part
// that does not exist as written replaced by the one entry of its folder
// whose name differs only in letter case (the first in name order when
// several do). Parts that match nothing are kept as written, so the result
// names a missing file just as the input did.
QString resolveIgnoringCase(const QString &path);

} // namespace PlatformPaths
