/*
 * Holds the widget set-up and mouse rules for title bars as free functions that keep no state. The
 * caller stores the press point and the dragging flag: startDrag() fills the point on an accepted
 * press, and drag() takes both back on each move.
 */
#include "CommonFunc/ZelkTitleBarParts.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

#include "Controls/TvTitleBarDrag.h"

namespace ZelkTitleBarParts {

QLabel *makeIconLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("QLabel {background: transparent;}"));
    label->hide();
    return label;
}

QString darkTitleStyle()
{
    return QStringLiteral("font-family: '微软雅黑'; font-size: 14px; color: rgb(85,85,85); background: transparent");
}

QLabel *makeDarkTitleLabel(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    label->setStyleSheet(darkTitleStyle());
    return label;
}

// On false, pressX and pressY are left untouched, so an earlier point stays valid for the caller.
bool startDrag(QFrame *bar, int closeWidth, const QMouseEvent *event, int &pressX, int &pressY)
{
    if (event->button() != Qt::LeftButton || !TvTitleBarDrag::inDragArea(bar, closeWidth, event->pos()))
        return false;
    pressX = event->pos().x();
    pressY = event->pos().y();
    return true;
}

void drag(QFrame *bar, const QMouseEvent *event, bool dragging, int pressX, int pressY)
{
    // buttons() is the full set held down, so the comparison fails, and the window stays put, once
    // a second button is pressed along with the left one.
    if (event->buttons() == Qt::LeftButton && dragging)
        TvTitleBarDrag::dragWindow(bar, event->pos(), QPoint(pressX, pressY));
}

void setBarCursor(QWidget *bar, bool useDefaultCursor, int shape)
{
    // shape must hold a Qt::CursorShape value, as it is cast unchecked. With useDefaultCursor set,
    // the widget's cursor is never touched.
    if (!useDefaultCursor)
        bar->setCursor(Qt::CursorShape(shape));
}

} // namespace ZelkTitleBarParts
