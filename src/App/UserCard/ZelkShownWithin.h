#pragma once

class QLabel;
class QString;

// Shows text in label, shortened with an ellipsis when wider than width in
// the label's font; the whole text is then the label's tooltip.
void zelkShowWithin(QLabel *label, const QString &text, int width);
