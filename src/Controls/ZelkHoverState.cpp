#include "Controls/ZelkHoverState.h"

#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Lives as the popup's child, so it ends with the popup.
class HideWatcher : public QObject
{
public:
    HideWatcher(QWidget *popup, QWidget *widget) : QObject(popup), m_widget(widget) { popup->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched == parent())
            ZelkHoverState::settle(m_widget);
        return false;
    }

private:
    QPointer<QWidget> m_widget;
};

} // namespace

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
        w->setAttribute(Qt::WA_UnderMouse, over);
        // Even when the state is already right: a leave that came while the
        // popup was up cleared it without the hover event that repaints.
        w->update();
    }
}

void settleWhenHidden(QWidget *popup, QWidget *widget)
{
    if (popup && widget)
        new HideWatcher(popup, widget);
}

} // namespace ZelkHoverState
