/*
 * Builds a title bar from an icon, a title and a close button, and leaves the mouse handling to
 * ZelkTitleBarBody, which ZelkCustomTitleWidget uses too. Each constructor creates the children
 * first and then calls finishLayout, and m_layout may be used only after that. setTitlePos and
 * setTipText look up their place in the layout from the icon or the title, so widgets inserted
 * elsewhere do not upset them.
 */
#include "CommonFunc/ZelkCustomDlgTitleWidget.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "CommonFunc/ZelkCustomButton.h"
#include "CommonFunc/ZelkTitleBarBody.h"

using Body = ZelkTitleBarBody<ZelkCustomDlgTitleWidget>;

ZelkCustomDlgTitleWidget::ZelkCustomDlgTitleWidget(QWidget *parent)
    : QFrame(parent)
{
    setFixedHeight(30);
    setAutoFillBackground(true);
    m_closeButton = new ZelkCustomButton(this);
    m_iconLabel = Body::makeIconLabel(this);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent"));
    m_titleLabel->setFont(QFont(QStringLiteral("微软雅黑"), 9, QFont::Normal));
    // The children must exist by now, and the margins can only be set afterwards because m_layout
    // is null until this call.
    finishLayout(Qt::Alignment());
    m_layout->setContentsMargins(6, 0, 0, 0);
}

// The second string has no effect. With an image given, a closeStates of zero or less makes the
// close button split it into four frames.
ZelkCustomDlgTitleWidget::ZelkCustomDlgTitleWidget(const QString &title, const QString &, const QString &closeImage,
                                                   int closeStates, QWidget *parent)
    : QFrame(parent)
{
    setFixedHeight(30);
    m_closeButton = new ZelkCustomButton(closeImage, closeStates, this);
    m_iconLabel = Body::makeIconLabel(this);
    m_titleLabel = Body::makeDarkTitleLabel(title, this);
    finishLayout(Qt::AlignVCenter);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // A sheet without a selector also reaches the child widgets, except where their own sheets set
    // the same properties.
    setStyleSheet(QStringLiteral(
        "color: white; background: #F6F6F6;border-top-right-radius:5px;border-top-left-radius:5px;"
        "border-style: solid; border-color:#cccccc; border-width: 1px 0px 1px 1px;"));
}

ZelkCustomDlgTitleWidget::~ZelkCustomDlgTitleWidget() = default;

void ZelkCustomDlgTitleWidget::finishLayout(Qt::Alignment closeAlignment)
{
    Body::layOut(this, m_closeButton, closeAlignment);
}

void ZelkCustomDlgTitleWidget::setTitleText(const QString &text)
{
    // The label keeps the text as given, while the property below gets a trimmed copy.
    m_titleLabel->setText(text);
    // The window's title in task switchers, for windows that name none.
    setProperty("zelkWindowTitle", text.trimmed());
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
    // Each call inserts a further spacer and leaves earlier ones in place: 10 and then 5 add 15
    // pixels after the icon.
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
    // A negative index appends the widget at the end of the layout.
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

// Accepts its arguments and changes nothing.
void ZelkCustomDlgTitleWidget::setTitleImage(const QString &, const QString &, int)
{
}

void ZelkCustomDlgTitleWidget::slotChangeSkin(const QString &strSkinFileName)
{
    // A path that names no existing file is ignored and the previous one stays. Only the path is
    // stored; nothing is repainted here.
    if (QFileInfo(strSkinFileName).isFile())
        m_skinFile = strSkinFileName;
}

void ZelkCustomDlgTitleWidget::mousePressEvent(QMouseEvent *event)
{
    // The width is read at each press, so a size set later through setCloseBtnSize is respected.
    Body::mousePress(this, event, m_closeButton->width());
}

void ZelkCustomDlgTitleWidget::mouseMoveEvent(QMouseEvent *event)
{
    Body::mouseMove(this, event);
}

void ZelkCustomDlgTitleWidget::mouseReleaseEvent(QMouseEvent *event)
{
    Body::mouseRelease(this, event);
}

void ZelkCustomDlgTitleWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    Body::mouseDoubleClick(this, event);
}

void ZelkCustomDlgTitleWidget::enterEvent(QEvent *event)
{
    Body::enter(this, event);
}

void ZelkCustomDlgTitleWidget::leaveEvent(QEvent *event)
{
    Body::leave(this, event);
}

void ZelkCustomDlgTitleWidget::paintEvent(QPaintEvent *event)
{
    // The line covers the bottom pixel row, y = 29 at the default height. The block ends the
    // painter before QFrame::paintEvent runs, since a widget may have only one active painter at a
    // time.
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
