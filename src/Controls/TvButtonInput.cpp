/*
 * Hover and key handling that works on the caller's widget and flag, so nothing is stored here.
 */
#include "Controls/TvButtonInput.h"

#include <QCursor>
#include <QKeyEvent>
#include <QWidget>

namespace TvButtonInput {

void enter(QWidget *button, bool &hovering, bool changeCursor, const QCursor &hoverCursor)
{
    // Set on a disabled button too, which gets neither the hover cursor nor a repaint.
    hovering = true;
    if (button->isEnabled()) {
        if (changeCursor)
            button->setCursor(hoverCursor);
        button->update();
    }
}

void leave(QWidget *button, bool &hovering)
{
    hovering = false;
    button->setCursor(Qt::ArrowCursor);
    button->update();
}

bool swallowKey(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space)
        return false;
    event->accept();
    return true;
}

} // namespace TvButtonInput
