/*
 * Implements a popup window that takes its size, picture and shape from one image.
 * setOutlinesPixmap prepares the scaled pixmap, paintEvent draws it and cuts the window to its
 * mask, and the enter and leave events keep the flag that decides whether losing the focus is
 * signalled.
 */
#include "CommonFunc/ZelkBaseMarkDialog.h"

#include <QBitmap>
#include <QPainter>

ZelkBaseMarkDialog::ZelkBaseMarkDialog(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocus(Qt::OtherFocusReason);
}

ZelkBaseMarkDialog::~ZelkBaseMarkDialog() = default;

void ZelkBaseMarkDialog::setOutlinesPixmap(QString path, QSize size)
{
    m_outlinePath = path;
    m_outlineSize = size;
    QPixmap image(path);
    // An image that cannot be loaded leaves this pixmap null; the window still gets its size, but
    // paintEvent then draws nothing and leaves the mask alone.
    m_outlinePixmap = image.isNull() ? QPixmap()
                                     : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    setFixedSize(size);
    update();
}

void ZelkBaseMarkDialog::showEvent(QShowEvent *event)
{
    setFocus(Qt::OtherFocusReason);
    QWidget::showEvent(event);
}

void ZelkBaseMarkDialog::enterEvent(QEvent *event)
{
    m_mouseInside = true;
    QWidget::enterEvent(event);
}

void ZelkBaseMarkDialog::leaveEvent(QEvent *event)
{
    m_mouseInside = false;
    QWidget::leaveEvent(event);
}

void ZelkBaseMarkDialog::focusOutEvent(QFocusEvent *event)
{
    // A click on a child control can take the focus while the mouse is still inside, and that must
    // not count as leaving the popup.
    if (!m_mouseInside)
        emit sigCloseFoucsOut();
    QWidget::focusOutEvent(event);
}

void ZelkBaseMarkDialog::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
}

void ZelkBaseMarkDialog::paintEvent(QPaintEvent *event)
{
    if (!m_outlinePixmap.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_outlinePixmap);
        const QBitmap bits = m_outlinePixmap.mask();
        // Setting an equal mask again would only schedule another paint.
        if (!bits.isNull() && QRegion(bits) != mask())
            setMask(bits);
    }
    QWidget::paintEvent(event);
}
