/*
 * Finds an icon for a file extension by looking up the MIME types of a made-up file name and
 * trying their icons in the current theme. The first icon found wins; a refused extension or a
 * theme without a match ends at the generic file icon.
 */
#include "CommonFunc/ZelkFileSystemIcon.h"

#include <QMimeDatabase>

namespace {

bool isPlainExtension(const QString &extension)
{
    if (extension.isEmpty() || extension.size() > ZelkFileSystemIcon::MaxExtensionLength)
        return false;
    for (const QChar c : extension) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f
            || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

ZelkFileSystemIcon::ZelkFileSystemIcon() = default;

ZelkFileSystemIcon::~ZelkFileSystemIcon() = default;

QIcon ZelkFileSystemIcon::fileExtensionIcon(const QString &extension) const
{
    if (isPlainExtension(extension)) {
        const QList<QMimeType> types =
            QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
        for (const QMimeType &type : types) {
            // The exact icon is tried before the broader one: for "txt" that is text-plain, then
            // text-x-generic.
            QIcon icon = QIcon::fromTheme(type.iconName());
            if (icon.isNull())
                icon = QIcon::fromTheme(type.genericIconName());
            if (!icon.isNull())
                return icon;
        }
    }
    return icon(QFileIconProvider::File);
}
