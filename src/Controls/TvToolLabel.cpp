#include "Controls/TvToolLabel.h"

#include <QImage>
#include <QPainter>

TvToolLabel::TvToolLabel(QWidget *parent) : QLabel(parent) {}

void TvToolLabel::setImageSize(int w, int h)
{
    m_drawRect = QRect((width() - w) / 2, (height() - h) / 2, w, h);
    // A button gets its text before its picture: no path, no file to open.
    const QImage image = m_imagePath.isEmpty() ? QImage() : QImage(m_imagePath);
    m_pixmap = image.isNull() ? QPixmap()
                              : QPixmap::fromImage(image.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_drawWidth = w;
    m_drawHeight = h;
    update();
}

void TvToolLabel::paintEvent(QPaintEvent *event)
{
    if (!m_pixmap.isNull()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The scaled image keeps its aspect; centre it in the drawing area.
        QRect target(QPoint(0, 0), m_pixmap.size());
        target.moveCenter(m_drawRect.center());
        painter.drawPixmap(target, m_pixmap);
    }
    QLabel::paintEvent(event);
}
