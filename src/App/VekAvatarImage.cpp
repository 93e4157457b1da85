/*
 * Finds the picture file for a login record and reads image files by trying formats in turn. A
 * usable avatar file wins over the built-in role picture.
 */
#include "App/VekAvatarImage.h"

#include "Common/login/VekLoginRecord.h"

#include <QFileInfo>

static void initShellResources()
{
    Q_INIT_RESOURCE(VekShellResources);
}

namespace VekAvatarImage {

void ensureResources()
{
    // Registers the resources on the first call only; the comma expression just gives the static a
    // value.
    static const bool done = (initShellResources(), true);
    Q_UNUSED(done)
}

QString fileFor(const VekLoginRecord &record)
{
    ensureResources();
    // A path whose file has since gone falls through to the role's picture.
    if (!record.avatarFile.isEmpty() && QFileInfo::exists(record.avatarFile))
        return record.avatarFile;
    switch (record.role) {
    case VekLoginRecord::Boss:
        return QStringLiteral(":/Resources/Resources/userlog_boss.png");
    case VekLoginRecord::Manager:
        return QStringLiteral(":/Resources/Resources/userlog_manager.png");
    case VekLoginRecord::Employee:
        return QStringLiteral(":/Resources/Resources/userlog_empol.png");
    default:
        return QStringLiteral(":/Resources/Resources/userlog.png");
    }
}

QImage load(const QString &path)
{
    QImage image;
    for (const char *format : {"png", "jpg", "bmp"}) {
        if (image.load(path, format))
            return image;
    }
    // Null tells the caller that none of the three formats could read the file.
    return QImage();
}

} // namespace VekAvatarImage
