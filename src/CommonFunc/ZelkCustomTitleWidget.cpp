#include "CommonFunc/ZelkCustomTitleWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "CommonFunc/ZelkClickTitileLabel.h"
#include "CommonFunc/ZelkTitleBarParts.h"

ZelkCustomTitleWidget::ZelkCustomTitleWidget(const QString &title, const QString &, const QString &closeImage, int,
                                             int width, int height, QWidget *parent)
    : QFrame(parent)
{
    setFixedSize(width, height);
    m_closeLabel = new ZelkClickTitileLabel(this);
    m_closeLabel->setFocusPolicy(Qt::NoFocus);
    if (!closeImage.isEmpty())
        m_closeLabel->setBMPImage(closeImage, QString());
    m_closeLabel->setStyleSheet(QStringLiteral(
        "QLabel {border-radius:2px;border-style: hidden; border-color:#dddddd; border-width: 1px 1px 1px 1px;}"
        "QLabel:hover {border-radius:2px;border-style: solid; border-color:#dddddd; border-width: 1px 1px 1px 1px;}"));
    connect(m_closeLabel, &ZelkClickTitileLabel::clicked, this, &ZelkCustomTitleWidget::signalClickClose);

    m_iconLabel = ZelkTitleBarParts::makeIconLabel(this);
    m_titleLabel = ZelkTitleBarParts::makeDarkTitleLabel(title, this);
    m_titleLabel->setAttribute(Qt::WA_TranslucentBackground);

    m_layout = new QHBoxLayout(this);
    m_layout->addWidget(m_iconLabel);
    m_layout->addWidget(m_titleLabel);
    m_layout->addStretch();
    m_layout->addWidget(m_closeLabel, 0, Qt::AlignVCenter);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral(
        "color: white; background: #F6F6F6;border-top-right-radius:5px;border-top-left-radius:5px;"
        "border-style: solid; border-color:#cccccc; border-width: 1px 1px 1px 1px;"));
}

ZelkCustomTitleWidget::~ZelkCustomTitleWidget() = default;

void ZelkCustomTitleWidget::mousePressEvent(QMouseEvent *event)
{
    if (!ZelkTitleBarParts::startDrag(this, m_closeLabel->width(), event, m_pressX, m_pressY))
        return;
    m_dragging = true;
    ZelkTitleBarParts::setBarCursor(this, m_useDefaultCursor, Qt::ClosedHandCursor);
    emit sigClick();
    QFrame::mousePressEvent(event);
}

void ZelkCustomTitleWidget::mouseMoveEvent(QMouseEvent *event)
{
    ZelkTitleBarParts::drag(this, event, m_dragging, m_pressX, m_pressY);
    QFrame::mouseMoveEvent(event);
}

void ZelkCustomTitleWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    ZelkTitleBarParts::setBarCursor(this, m_useDefaultCursor, Qt::OpenHandCursor);
    QFrame::mouseReleaseEvent(event);
}

void ZelkCustomTitleWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_dragging = false;
    QFrame::mouseDoubleClickEvent(event);
    emit signalDblClick();
}

void ZelkCustomTitleWidget::enterEvent(QEvent *event)
{
    ZelkTitleBarParts::setBarCursor(this, m_useDefaultCursor, Qt::OpenHandCursor);
    QFrame::enterEvent(event);
}

void ZelkCustomTitleWidget::leaveEvent(QEvent *event)
{
    ZelkTitleBarParts::setBarCursor(this, m_useDefaultCursor, Qt::ArrowCursor);
    QFrame::leaveEvent(event);
}

void ZelkCustomTitleWidget::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
}

void ZelkCustomTitleWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
}
