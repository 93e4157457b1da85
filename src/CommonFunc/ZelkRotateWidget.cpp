/*
 * Plays a numbered image sequence: a timer advances an angle, and painting turns that angle into a
 * frame index. When the timer is stopped, the still image is drawn instead. The angle survives a
 * stop, so a restart goes on from the same frame.
 */
#include "CommonFunc/ZelkRotateWidget.h"

#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

ZelkRotateWidget::ZelkRotateWidget(QString imagePrefix, int frameCount, QWidget *parent)
    : QWidget(parent)
    , m_imagePrefix(std::move(imagePrefix))
    , m_timer(new QTimer(this))
{
    // Image 0 is the still one and the rest are animation: a frameCount of 8 gives seven frames, 1
    // to 7.
    m_stillImage = new QImage(m_imagePrefix + QStringLiteral("0.png"));
    for (int i = 1; i < frameCount; ++i)
        m_frames.append(new QImage(m_imagePrefix + QString::number(i) + QStringLiteral(".png")));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(m_timer, &QTimer::timeout, this, &ZelkRotateWidget::slotUpdateUi);
}

ZelkRotateWidget::~ZelkRotateWidget()
{
    delete m_stillImage;
    qDeleteAll(m_frames);
}

void ZelkRotateWidget::startRotate()
{
    if (m_fps < 1)
        m_fps = FallbackFps;
    m_timer->start(getTimerInterval());
}

bool ZelkRotateWidget::isRotating() const
{
    return m_timer->isActive();
}

void ZelkRotateWidget::stopRotate()
{
    m_timer->stop();
    update();
}

void ZelkRotateWidget::slotUpdateUi()
{
    update();
    m_angle += m_angleStep;
    if (m_angle >= 360.0)
        m_angle = 0.0;
    else if (m_angle < 0.0)
        m_angle = 360.0;
}

int ZelkRotateWidget::getTimerInterval()
{
    if (m_fps <= 0)
        m_fps = FallbackFps;
    // Whole milliseconds: 30 frames a second give 33. Above 1000 the division yields 0, hence the
    // lower bound of 1.
    return std::max(1000 / m_fps, 1);
}

int ZelkRotateWidget::getTotalFrames()
{
    if (m_angleStep <= 0.0)
        m_angleStep = 1.0;
    return std::max(int(std::floor(360.0 / m_angleStep)), 1);
}

void ZelkRotateWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without animation frames the still image stands in while running.
    const QImage *image = m_stillImage;
    // The modulo keeps the index in range: at angle 359 with seven frames, 359 % 7 picks index 2.
    if (m_timer->isActive() && !m_frames.isEmpty())
        image = m_frames.at(int(std::floor(m_angle)) % m_frames.size());
    if (image && !image->isNull())
        painter.drawImage(0, 0, *image);
}
