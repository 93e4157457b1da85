/*
 * Supplies empty default handlers, so a page overrides only what it needs.
 */
#include "CommonFunc/VekMsgFrame.h"

VekMsgFrame::VekMsgFrame(QWidget *parent) : QWidget(parent) {}

VekMsgFrame::~VekMsgFrame() = default;

void VekMsgFrame::onMsg(const QString &) {}

void VekMsgFrame::onParam(const QString &) {}

void VekMsgFrame::slotChangeSkin() {}
