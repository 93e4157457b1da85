#include "App/UserCard/ZelkShownWithin.h"

#include <QFontMetrics>
#include <QLabel>

void zelkShowWithin(QLabel *label, const QString &text, int width)
{
    // The font a sheet gives the label counts.
    label->ensurePolished();
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}
