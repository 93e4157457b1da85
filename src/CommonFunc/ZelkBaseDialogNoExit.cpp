#include "CommonFunc/ZelkBaseDialogNoExit.h"

#include <QLabel>
#include <QPushButton>

#include "CommonFunc/ZelkBaseDialogFrame.h"
#include "CommonFunc/ZelkBaseDialogTitle.h"

ZelkBaseDialogNoExit::ZelkBaseDialogNoExit(QSize size, QWidget *parent)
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

ZelkBaseDialogNoExit::~ZelkBaseDialogNoExit() = default;

void ZelkBaseDialogNoExit::createTitleWidget()
{
    ZelkBaseDialogFrame::Widgets w;
    w.base = m_pbaseWdgt;
    ZelkBaseDialogFrame::buildTitle(this, w);
    m_pTitleWidget = w.title;
    m_pLabelIcon = w.icon;
    m_pLabelTitle = w.titleLabel;
    m_pBtnClose = w.close;
    connect(m_pBtnClose, &QPushButton::clicked, this, &ZelkBaseDialogNoExit::slotClose);
}

void ZelkBaseDialogNoExit::SetTitleText(QString text)
{
    m_pLabelTitle->setText(text);
    setWindowTitle(text);
}

void ZelkBaseDialogNoExit::SetTitleHeight(int height)
{
    m_pTitleWidget->setFixedHeight(height);
}

void ZelkBaseDialogNoExit::SetSimpleQSS()
{
    m_pbaseWdgt->setStyleSheet(ZelkBaseDialogFrame::styleSheet());
}

void ZelkBaseDialogNoExit::slotClose()
{
    emit signalClickClose();
}
