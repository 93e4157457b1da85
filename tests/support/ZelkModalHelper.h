#pragma once

#include "ZelkTestWait.h"
#include <QString>

#include <functional>

class QAbstractButton;
class QWidget;

// Answering modal boxes in dialog tests, the same way everywhere: arrange
// the answer with whenShown before the call that runs the box, then press
// a button in it with clickIn.
namespace ZelkModal {

// Runs action on the application's modal widget once exec() has shown it.
// The action runs at most once; when no modal widget turns up within
// timeoutMs the test fails instead of hanging.
void whenShown(const std::function<void(QWidget *)> &action, int timeoutMs = ZelkTestHangMs);

// Presses a button of a box: "close" (the title bar's close button),
// "escape" (the Escape key) or the text of a button.
void clickIn(QWidget *box, const QString &what);

// The first button of box with exactly that text, or null.
QAbstractButton *buttonWithText(QWidget *box, const QString &text);

} // namespace ZelkModal
