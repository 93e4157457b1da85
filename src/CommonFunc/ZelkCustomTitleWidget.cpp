/*
 * Builds a title bar of fixed size whose close control is an image label. The constructor creates
 * the children and has ZelkTitleBarBody lay them out; after that the mouse handlers pass their
 * events to the same template, the press together with the close label's width.
 */
#include "CommonFunc/ZelkCustomTitleWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "CommonFunc/ZelkClickTitileLabel.h"
#include "CommonFunc/ZelkTitleBarBody.h"

using Body = ZelkTitleBarBody<ZelkCustomTitleWidget>;

// The second string and the number after closeImage are ignored.
ZelkCustomTitleWidget::ZelkCustomTitleWidget(const QString &title, const QString &, const QString &closeImage, int,
                                             int width, int height, QWidget *parent)
    : QFrame(parent)
{
    setFixedSize(width, height);
    m_closeLabel = new ZelkClickTitileLabel(this);
    // No hover picture is given, so the image stays the same under the mouse; the border in the
    // sheet below marks the hover instead.
    if (!closeImage.isEmpty())
        m_closeLabel->setBMPImage(closeImage, QString());
    m_closeLabel->setStyleSheet(QStringLiteral(
        "QLabel {border-radius:2px;border-style: hidden; border-color:#dddddd; border-width: 1px 1px 1px 1px;}"
        "QLabel:hover {border-radius:2px;border-style: solid; border-color:#dddddd; border-width: 1px 1px 1px 1px;}"));
    m_iconLabel = Body::makeIconLabel(this);
    m_titleLabel = Body::makeDarkTitleLabel(title, this);
    m_titleLabel->setAttribute(Qt::WA_TranslucentBackground);
    // Needs the three children above, and has to precede the margins because m_layout is still
    // null here.
    Body::layOut(this, m_closeLabel, Qt::AlignVCenter);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Without a selector these rules also reach the children, but the close label's own sheet wins
    // for its border.
    setStyleSheet(QStringLiteral(
        "color: white; background: #F6F6F6;border-top-right-radius:5px;border-top-left-radius:5px;"
        "border-style: solid; border-color:#cccccc; border-width: 1px 1px 1px 1px;"));
}

ZelkCustomTitleWidget::~ZelkCustomTitleWidget() = default;

void ZelkCustomTitleWidget::mousePressEvent(QMouseEvent *event)
{
    Body::mousePress(this, event, m_closeLabel->width());
}

void ZelkCustomTitleWidget::mouseMoveEvent(QMouseEvent *event)
{
    Body::mouseMove(this, event);
}

void ZelkCustomTitleWidget::mouseReleaseEvent(QMouseEvent *event)
{
    Body::mouseRelease(this, event);
}

void ZelkCustomTitleWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    Body::mouseDoubleClick(this, event);
}

void ZelkCustomTitleWidget::enterEvent(QEvent *event)
{
    Body::enter(this, event);
}

void ZelkCustomTitleWidget::leaveEvent(QEvent *event)
{
    Body::leave(this, event);
}

void ZelkCustomTitleWidget::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
}

void ZelkCustomTitleWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
}
