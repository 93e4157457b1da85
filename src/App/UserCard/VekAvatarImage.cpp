/*
 * Chooses, reads and shapes avatar pictures. fileFor() picks a path, load() turns a path into an
 * image, and cover() fits that image to a label; each can be used alone, and failure travels on as
 * a null image.
 */
#include "App/UserCard/VekAvatarImage.h"

#include "Interfaces/VekLoginRecord.h"

#include <QBrush>
#include <QFileInfo>
#include <QPainter>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initShellResources()
{
    Q_INIT_RESOURCE(VekShellResources);
}

namespace VekAvatarImage {

void ensureResources()
{
    // The static's initialiser runs once, so later calls cost next to nothing.
    static const bool done = (initShellResources(), true);
    Q_UNUSED(done)
}

QString fileFor(const VekLoginRecord &record)
{
    ensureResources();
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
    return QImage();
}

QImage cover(const QImage &image, const QSize &size, bool round)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    // For a 200x100 image and a 60x60 size, scaling gives 120x60 and the cut starts at x = (120 -
    // 60) / 2 = 30, y = 0.
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage cut = scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2,
                                   size.width(), size.height());
    if (!round)
        return cut;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    // Filling an ellipse with the picture as brush gives a smooth edge, which a clip region would
    // not.
    painter.setBrush(QBrush(cut));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(QPoint(0, 0), size));
    return out;
}

} // namespace VekAvatarImage
