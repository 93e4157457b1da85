/*
 * Makes a QLabel act as an image button that swaps pictures as the mouse enters and leaves.
 */
#include "CommonFunc/ZelkClickTitileLabel.h"

#include <QMouseEvent>

ZelkClickTitileLabel::ZelkClickTitileLabel(QWidget *parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

ZelkClickTitileLabel::~ZelkClickTitileLabel() = default;

void ZelkClickTitileLabel::setBMPImage(QString normal, QString hover)
{
    m_normalImage = normal;
    m_hoverImage = hover;
    // An empty normal path leaves the current picture in place.
    if (!normal.isEmpty())
        setPixmap(QPixmap(normal));
}

void ZelkClickTitileLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the label that was pressed even after the mouse has left it, so the
    // position test lets a user drag away to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit clicked();
}

void ZelkClickTitileLabel::enterEvent(QEvent *event)
{
    if (!m_hoverImage.isEmpty())
        setPixmap(QPixmap(m_hoverImage));
    setCursor(Qt::PointingHandCursor);
    QLabel::enterEvent(event);
}

void ZelkClickTitileLabel::leaveEvent(QEvent *event)
{
    if (!m_normalImage.isEmpty())
        setPixmap(QPixmap(m_normalImage));
    setCursor(Qt::ArrowCursor);
    QLabel::leaveEvent(event);
}
