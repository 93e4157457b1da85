/*
 * Builds a small dialog on ZelkBaseDialog inside the plug-in, counts the base class's close signal
 * there, and hands new dialogs out through a factory with a C name.
 */
#include "BoundaryDialog.h"

#include <QVBoxLayout>
#include <QLabel>

BoundaryDialog::BoundaryDialog(QWidget *parent)
    : ZelkBaseDialog(QSize(360, 220), parent)
{
    SetTitleText(QStringLiteral("插件对话框"));
    auto *layout = new QVBoxLayout(m_pContentWidget);
    layout->addWidget(new QLabel(QStringLiteral("内容"), m_pContentWidget));
    connect(this, &ZelkBaseDialog::signalClickClose, this, [this] { ++m_closeSignals; });
}

extern "C" Q_DECL_EXPORT QDialog *createBoundaryDialog(QWidget *parent)
{
    return new BoundaryDialog(parent);
}
