/*
 * Forwards construction, title and style work to the shared template, which fills this dialog's
 * members, and ends the dialog from the title's close button.
 */
#include "CommonFunc/ZelkBaseDialog.h"

#include "CommonFunc/ZelkBaseDialogBody.h"

using Body = ZelkBaseDialogBody<ZelkBaseDialog>;

ZelkBaseDialog::ZelkBaseDialog(QSize size, QWidget *parent)
    : QDialog(parent)
{
    Body::construct(this, size);
}

ZelkBaseDialog::~ZelkBaseDialog() = default;

// Called back by Body::construct, before SetTitleText needs the label made here.
void ZelkBaseDialog::createTitleWidget()
{
    Body::createTitleWidget(this);
}

void ZelkBaseDialog::SetTitleText(QString text)
{
    Body::setTitleText(this, text);
}

void ZelkBaseDialog::SetTitleHeight(int height)
{
    Body::setTitleHeight(this, height);
}

void ZelkBaseDialog::SetSimpleQSS()
{
    Body::setSimpleQss(this);
}

void ZelkBaseDialog::slotClose()
{
    // done() before the signal: a modal exec() returns -1.
    done(-1);
    emit signalClickClose();
}
