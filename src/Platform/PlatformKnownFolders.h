#pragma once

#include <QString>

// The Windows known folders on their XDG counterparts. Each follows the
// XDG variables, so a test's own folders take their place.
namespace PlatformKnownFolders {

enum class Folder {
    AppData,       // roaming application data: $XDG_DATA_HOME
    LocalAppData,  // local application data: $XDG_DATA_HOME as well
    Desktop,
    Documents,
    Downloads,
    Temp,
    Home,
};

// The folder's path without a trailing "/"; empty when unknown.
QString path(Folder folder);

} // namespace PlatformKnownFolders
