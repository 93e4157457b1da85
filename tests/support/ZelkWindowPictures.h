#pragma once

#include "Controls/TvCustomButton.h"

#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

// The pictures a window's visible widgets name in their sheets that do not
// load, and picture buttons that came without their picture: a picture in
// the wrong folder shows as a gap on screen, not as a failure, unless a
// screenshot check asks. `count` gets the number of pictures looked at.
inline QStringList zelkMissingPictures(QWidget *window, int *count)
{
    QStringList missing;
    static const QRegularExpression url(QStringLiteral("url\\(\\s*['\"]?([^'\")]+)['\"]?\\s*\\)"));
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : widgets) {
        if (widget != window && !widget->isVisibleTo(window))
            continue;
        auto it = url.globalMatch(widget->styleSheet());
        while (it.hasNext()) {
            const QString path = it.next().captured(1).trimmed();
            ++*count;
            if (QImage(path).isNull() && !missing.contains(path))
                missing << path;
        }
        if (auto *button = qobject_cast<TvCustomButton *>(widget)) {
            ++*count;
            if (button->stateCount() == 0 && button->text().isEmpty() && button->icon().isNull())
                missing << (button->objectName().isEmpty() ? QStringLiteral("a picture button")
                                                           : button->objectName())
                               + QStringLiteral(" without its picture");
        }
    }
    return missing;
}
