/*
 * Builds the same dialog through the shared template, but its close button only announces the
 * click.
 */
#include "CommonFunc/ZelkBaseDialogNoExit.h"

#include "CommonFunc/ZelkBaseDialogBody.h"

using Body = ZelkBaseDialogBody<ZelkBaseDialogNoExit>;

ZelkBaseDialogNoExit::ZelkBaseDialogNoExit(QSize size, QWidget *parent)
    : QDialog(parent)
{
    Body::construct(this, size);
}

ZelkBaseDialogNoExit::~ZelkBaseDialogNoExit() = default;

void ZelkBaseDialogNoExit::createTitleWidget()
{
    Body::createTitleWidget(this);
}

void ZelkBaseDialogNoExit::SetTitleText(QString text)
{
    Body::setTitleText(this, text);
}

void ZelkBaseDialogNoExit::SetTitleHeight(int height)
{
    Body::setTitleHeight(this, height);
}

void ZelkBaseDialogNoExit::SetSimpleQSS()
{
    Body::setSimpleQss(this);
}

void ZelkBaseDialogNoExit::slotClose()
{
    // No done() here: the dialog stays open unless a receiver of the signal ends it, so a modal
    // exec() keeps running.
    emit signalClickClose();
}
