/*
 * Keeps a dragged window reachable: dragWindow turns pointer movement into a new position, and
 * targetAllowed checks that against workArea before the move.
 */
#include "Controls/TvTitleBarDrag.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace TvTitleBarDrag {

QRect workArea(const QWidget *widget)
{
    QScreen *screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

bool inDragArea(const QWidget *bar, int closeWidth, const QPoint &pos)
{
    return pos.x() >= 0 && pos.x() < bar->width() - closeWidth && pos.y() >= 0 && pos.y() < bar->height();
}

bool targetAllowed(const QWidget *window, const QPoint &target)
{
    const QRect area = workArea(window);
    // Summed because QRect::bottom() is one less. With a bottom of 1040, a target y of 1019 passes
    // and 1020 does not.
    const int bottom = area.y() + area.height();
    return target.y() < bottom - 20 && target.x() > area.x() - window->width() / 2;
}

void dragWindow(QWidget *bar, const QPoint &pos, const QPoint &pressPoint)
{
    QWidget *w = bar->window();
    // The bar travels with its window, so this difference is just the distance still to go.
    const QPoint target = w->pos() + (pos - pressPoint);
    if (targetAllowed(w, target))
        w->move(target);
}

} // namespace TvTitleBarDrag
