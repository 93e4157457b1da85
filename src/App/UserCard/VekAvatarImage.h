#pragma once

#include <QImage>
#include <QString>

struct VekLoginRecord;

// The signed-in user's picture, as the title band and the user cards show it.
namespace VekAvatarImage {

// The record's avatar file when it is set and exists; otherwise the
// built-in picture of the record's role (boss, manager, employee, other).
QString fileFor(const VekLoginRecord &record);
// The image in the file, read as PNG, then JPEG, then BMP whatever its
// name says; a null image when none reads it.
QImage load(const QString &path);

// The image scaled to cover `size` with its proportions kept and cut to it
// around its centre (a wide strip shows its middle, not a squeezed strip);
// `round` leaves only the circle inside.
QImage cover(const QImage &image, const QSize &size, bool round = false);

// Makes the band's and the cards' pictures (":/Resources/Resources/...")
// available; they live in a static library. Safe to call often.
void ensureResources();

} // namespace VekAvatarImage
