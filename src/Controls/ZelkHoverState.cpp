#include "Controls/ZelkHoverState.h"

#include <QCursor>
#include <QWidget>

namespace ZelkHoverState {

void settle(QWidget *widget)
{
    if (!widget)
        return;
    QList<QWidget *> widgets = widget->findChildren<QWidget *>();
    widgets.prepend(widget);
    const QPoint pointer = QCursor::pos();
    for (QWidget *w : widgets) {
        const bool over = w->isVisible() && w->rect().contains(w->mapFromGlobal(pointer));
        if (w->testAttribute(Qt::WA_UnderMouse) != over) {
            w->setAttribute(Qt::WA_UnderMouse, over);
            w->update();
        }
    }
}

} // namespace ZelkHoverState
