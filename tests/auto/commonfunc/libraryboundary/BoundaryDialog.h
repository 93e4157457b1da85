#pragma once

#include "CommonFunc/ZelkBaseDialog.h"

// A subclass of the base dialog with its own meta-object, built into a
// separate plug-in.
class BoundaryDialog : public ZelkBaseDialog
{
    Q_OBJECT
    // Read through the meta-object: the test binary knows this class only
    // through the plug-in it loads.
    Q_PROPERTY(int closeSignals READ closeSignals)
public:
    explicit BoundaryDialog(QWidget *parent = nullptr);

    // Counts the base class's close signal as seen from this binary.
    int closeSignals() const { return m_closeSignals; }

signals:
    void sigOwnSignal(const QString &text);

public slots:
    void slotEmitOwn(const QString &text) { emit sigOwnSignal(text); }

private:
    int m_closeSignals = 0;
};

extern "C" {
using CreateBoundaryDialog = QDialog *(*)(QWidget *parent);
}
