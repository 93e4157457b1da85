#pragma once

#include <QString>

class QFrame;
class QLabel;
class QMouseEvent;
class QWidget;

// Pieces and event rules the two exported title bars share. Internal.
namespace ZelkTitleBarParts {

QLabel *makeIconLabel(QWidget *parent);
// Title label of the full constructors: dark 14-pixel text.
QLabel *makeDarkTitleLabel(const QString &title, QWidget *parent);
QString darkTitleStyle();

// Left press inside the drag area: remembers the point and starts the drag.
bool startDrag(QFrame *bar, int closeWidth, const QMouseEvent *event, int &pressX, int &pressY);
// Moves the window while exactly the left button is held.
void drag(QFrame *bar, const QMouseEvent *event, bool dragging, int pressX, int pressY);
void setBarCursor(QWidget *bar, bool useDefaultCursor, int shape);

} // namespace ZelkTitleBarParts
