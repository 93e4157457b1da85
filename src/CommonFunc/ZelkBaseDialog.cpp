#include "CommonFunc/ZelkBaseDialog.h"

#include <QLabel>
#include <QPushButton>

#include "CommonFunc/ZelkBaseDialogFrame.h"
#include "CommonFunc/ZelkBaseDialogTitle.h"

ZelkBaseDialog::ZelkBaseDialog(QSize size, QWidget *parent)
    : QDialog(parent)
{
    m_pbaseWdgt = ZelkBaseDialogFrame::buildFrame(this, size);
    createTitleWidget();
    ZelkBaseDialogFrame::Widgets w;
    w.base = m_pbaseWdgt;
    w.title = m_pTitleWidget;
    w.titleLabel = m_pLabelTitle;
    ZelkBaseDialogFrame::buildBody(this, w);
    m_pContentWidget = w.content;
    SetSimpleQSS();
}

ZelkBaseDialog::~ZelkBaseDialog() = default;

void ZelkBaseDialog::createTitleWidget()
{
    ZelkBaseDialogFrame::Widgets w;
    w.base = m_pbaseWdgt;
    ZelkBaseDialogFrame::buildTitle(this, w);
    m_pTitleWidget = w.title;
    m_pLabelIcon = w.icon;
    m_pLabelTitle = w.titleLabel;
    m_pBtnClose = w.close;
    connect(m_pBtnClose, &QPushButton::clicked, this, &ZelkBaseDialog::slotClose);
}

void ZelkBaseDialog::SetTitleText(QString text)
{
    m_pLabelTitle->setText(text);
    setWindowTitle(text);
}

void ZelkBaseDialog::SetTitleHeight(int height)
{
    m_pTitleWidget->setFixedHeight(height);
}

void ZelkBaseDialog::SetSimpleQSS()
{
    m_pbaseWdgt->setStyleSheet(ZelkBaseDialogFrame::styleSheet());
}

void ZelkBaseDialog::slotClose()
{
    // done() before the signal: a modal exec() returns -1.
    done(-1);
    emit signalClickClose();
}
