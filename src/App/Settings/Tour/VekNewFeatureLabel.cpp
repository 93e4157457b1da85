/*
 * Draws a page dot from one of two pictures and emits clicked on hover, without a press.
 */
#include "App/Settings/Tour/VekNewFeatureLabel.h"

#include <QPixmap>

VekNewFeatureLabel::VekNewFeatureLabel(const QString &name, QWidget *parent)
    : QLabel(parent)
    , m_strName(name)
{
    setOn(false);
}

void VekNewFeatureLabel::setOn(bool on)
{
    // A missing picture gives a null pixmap of size 0 x 0.
    const QPixmap picture(m_strName + (on ? QStringLiteral("_on.png") : QStringLiteral("_off.png")));
    setPixmap(picture);
    // With a null pixmap the dot shrinks to nothing, so the mouse cannot enter it.
    setFixedSize(picture.size());
}

void VekNewFeatureLabel::enterEvent(QEvent *event)
{
    QLabel::enterEvent(event);
    emit clicked(this);
}
