/*
 * Maps a folder to a Qt standard location and returns its writable path, which need not exist yet.
 */
#include "Platform/PlatformKnownFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace PlatformKnownFolders {

QString path(Folder folder)
{
    QStandardPaths::StandardLocation location = QStandardPaths::GenericDataLocation;
    switch (folder) {
    case Folder::AppData:
    // The generic location has no organisation or application name appended, so different programs
    // get the same folder.
    case Folder::LocalAppData: location = QStandardPaths::GenericDataLocation; break;
    case Folder::Desktop: location = QStandardPaths::DesktopLocation; break;
    case Folder::Documents: location = QStandardPaths::DocumentsLocation; break;
    case Folder::Downloads: location = QStandardPaths::DownloadLocation; break;
    case Folder::Temp: location = QStandardPaths::TempLocation; break;
    case Folder::Home: location = QStandardPaths::HomeLocation; break;
    }
    const QString p = QStandardPaths::writableLocation(location);
    // cleanPath drops a trailing "/" and redundant parts.
    return p.isEmpty() ? p : QDir::cleanPath(p);
}

} // namespace PlatformKnownFolders
