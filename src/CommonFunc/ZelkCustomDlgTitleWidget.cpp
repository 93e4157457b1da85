#include "CommonFunc/ZelkCustomDlgTitleWidget.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "CommonFunc/ZelkCustomButton.h"
#include "CommonFunc/ZelkTitleBarParts.h"

ZelkCustomDlgTitleWidget::ZelkCustomDlgTitleWidget(QWidget *parent)
    : QFrame(parent)
{
    setFixedHeight(30);
    setAutoFillBackground(true);
    m_closeButton = new ZelkCustomButton(this);
    m_iconLabel = ZelkTitleBarParts::makeIconLabel(this);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent"));
    m_titleLabel->setFont(QFont(QStringLiteral("微软雅黑"), 9, QFont::Normal));
    finishLayout(Qt::Alignment());
    m_layout->setContentsMargins(6, 0, 0, 0);
}

ZelkCustomDlgTitleWidget::ZelkCustomDlgTitleWidget(const QString &title, const QString &, const QString &closeImage,
                                                   int closeStates, QWidget *parent)
    : QFrame(parent)
{
    setFixedHeight(30);
    m_closeButton = new ZelkCustomButton(closeImage, closeStates, this);
    m_iconLabel = ZelkTitleBarParts::makeIconLabel(this);
    m_titleLabel = ZelkTitleBarParts::makeDarkTitleLabel(title, this);
    finishLayout(Qt::AlignVCenter);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral(
        "color: white; background: #F6F6F6;border-top-right-radius:5px;border-top-left-radius:5px;"
        "border-style: solid; border-color:#cccccc; border-width: 1px 0px 1px 1px;"));
}

ZelkCustomDlgTitleWidget::~ZelkCustomDlgTitleWidget() = default;

void ZelkCustomDlgTitleWidget::finishLayout(Qt::Alignment closeAlignment)
{
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_closeButton, &QPushButton::clicked, this, &ZelkCustomDlgTitleWidget::signalClickClose);
    m_layout = new QHBoxLayout(this);
    m_layout->addWidget(m_iconLabel);
    m_layout->addWidget(m_titleLabel);
    m_layout->addStretch();
    m_layout->addWidget(m_closeButton, 0, closeAlignment);
}

void ZelkCustomDlgTitleWidget::setTitleText(const QString &text)
{
    m_titleLabel->setText(text);
}

void ZelkCustomDlgTitleWidget::setTitleFont(const QFont &font)
{
    m_titleLabel->setFont(font);
}

void ZelkCustomDlgTitleWidget::setTitleIcon(const QPixmap &pixmap)
{
    m_iconLabel->setPixmap(pixmap);
    m_iconLabel->show();
}

void ZelkCustomDlgTitleWidget::setTitlePos(int spacing)
{
    m_layout->insertSpacing(m_layout->indexOf(m_iconLabel) + 1, spacing);
}

void ZelkCustomDlgTitleWidget::setSpace(int spacing)
{
    m_layout->setSpacing(spacing);
}

void ZelkCustomDlgTitleWidget::setCloseBtnSize(int w, int h)
{
    m_closeButton->setFixedSize(w, h);
}

void ZelkCustomDlgTitleWidget::setDrawShadowFlag(bool draw)
{
    m_drawShadow = draw;
    update();
}

void ZelkCustomDlgTitleWidget::setUseDefalutCursorShapeFlag(bool useDefault)
{
    m_useDefaultCursor = useDefault;
}

void ZelkCustomDlgTitleWidget::insertWidget(QWidget *widget, int index, int stretch, Qt::Alignment alignment)
{
    m_layout->insertWidget(index, widget, stretch, alignment);
}

void ZelkCustomDlgTitleWidget::setTipText(const QString &text)
{
    // The tip sits right after the title; it joins the layout on first use.
    if (!m_tipLabel) {
        m_tipLabel = new QLabel(this);
        m_tipLabel->setStyleSheet(QStringLiteral("background: transparent"));
        m_layout->insertWidget(m_layout->indexOf(m_titleLabel) + 1, m_tipLabel);
    }
    m_tipLabel->setText(text);
    m_tipLabel->show();
}

void ZelkCustomDlgTitleWidget::setTitleImage(const QString &, const QString &, int)
{
}

void ZelkCustomDlgTitleWidget::slotChangeSkin(const QString &strSkinFileName)
{
    if (QFileInfo(strSkinFileName).isFile())
        m_skinFile = strSkinFileName;
}

void ZelkCustomDlgTitleWidget::mousePressEvent(QMouseEvent *event)
{
    if (!ZelkTitleBarParts::startDrag(this, m_closeButton->width(), event, m_pressX, m_pressY))
        return;
    m_dragging = true;
    ZelkTitleBarParts::setBarCursor(this, m_useDefaultCursor, Qt::ClosedHandCursor);
    emit sigClick();
    QFrame::mousePressEvent(event);
}

void ZelkCustomDlgTitleWidget::mouseMoveEvent(QMouseEvent *event)
{
    ZelkTitleBarParts::drag(this, event, m_dragging, m_pressX, m_pressY);
    QFrame::mouseMoveEvent(event);
}

void ZelkCustomDlgTitleWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    ZelkTitleBarParts::setBarCursor(this, m_useDefaultCursor, Qt::OpenHandCursor);
    QFrame::mouseReleaseEvent(event);
}

void ZelkCustomDlgTitleWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_dragging = false;
    QFrame::mouseDoubleClickEvent(event);
    emit signalDblClick();
}

void ZelkCustomDlgTitleWidget::enterEvent(QEvent *event)
{
    ZelkTitleBarParts::setBarCursor(this, m_useDefaultCursor, Qt::OpenHandCursor);
    QFrame::enterEvent(event);
}

void ZelkCustomDlgTitleWidget::leaveEvent(QEvent *event)
{
    ZelkTitleBarParts::setBarCursor(this, m_useDefaultCursor, Qt::ArrowCursor);
    QFrame::leaveEvent(event);
}

void ZelkCustomDlgTitleWidget::paintEvent(QPaintEvent *event)
{
    if (m_drawShadow) {
        QPainter painter(this);
        painter.setPen(QColor(0, 0, 0, 40));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
    QFrame::paintEvent(event);
}

void ZelkCustomDlgTitleWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
}
