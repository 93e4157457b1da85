/*
 * Turns raw mouse, timer and drag events into the label's signals. A left release starts the click
 * timer, and SlotTimerOut reports the click unless a double click stops that timer first. Entering
 * starts a separate hover timer, which leaving or a release ends.
 */
#include "Controls/ZelkClickLabel.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimerEvent>

ZelkClickLabel::ZelkClickLabel(QWidget *parent)
    : TvElidedLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAcceptDrops(true);
    m_clickTimer.setSingleShot(true);
    m_clickTimer.setInterval(ClickDelayMs);
    connect(&m_clickTimer, &QTimer::timeout, this, &ZelkClickLabel::SlotTimerOut);
    installEventFilter(this);
}

void ZelkClickLabel::setTextEl(const QString &text)
{
    m_fullText = text;
    setText(text);
}

void ZelkClickLabel::SlotTimerOut()
{
    emit clicked();
    emit clicked(objectName());
}

void ZelkClickLabel::mousePressEvent(QMouseEvent *event)
{
    TvElidedLabel::mousePressEvent(event);
    m_pressPos = event->globalPos();
}

void ZelkClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    stopHoverTimer();
    const int dragDistance = QApplication::startDragDistance();
    // Measured in global coordinates as across plus down: with a drag distance of 10, moving 6 and
    // 4 gives 10 and is no longer a click.
    const bool still = (event->globalPos() - m_pressPos).manhattanLength() < dragDistance;
    if (rect().contains(event->pos()) && still) {
        if (event->button() == Qt::LeftButton) {
            if (m_doubleClicked) {
                // The release that ends a double click is no single click.
                m_doubleClicked = false;
                return;
            }
            m_clickTimer.start();
            event->accept();
        } else if (event->button() == Qt::RightButton) {
            emit rightClicked();
        }
    }
    // Reached also when the release fell outside or after a move, so an old double click cannot
    // swallow the next single one.
    m_doubleClicked = false;
    if (!m_blockBaseEvents)
        TvElidedLabel::mouseReleaseEvent(event);
}

void ZelkClickLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends press, release, double click, release: the first release's click may still be
    // pending here, and the flag makes the second release start no new one.
    m_clickTimer.stop();
    m_doubleClicked = true;
    if (rect().contains(event->pos()) && event->button() == Qt::LeftButton)
        emit doubleclicked();
    if (!m_blockBaseEvents)
        TvElidedLabel::mouseDoubleClickEvent(event);
}

void ZelkClickLabel::enterEvent(QEvent *event)
{
    TvElidedLabel::enterEvent(event);
    stopHoverTimer();
    m_hoverTimerId = startTimer(HoverDelayMs);
    emit enter();
}

void ZelkClickLabel::leaveEvent(QEvent *event)
{
    stopHoverTimer();
    TvElidedLabel::leaveEvent(event);
    emit leave();
}

void ZelkClickLabel::stopHoverTimer()
{
    // Zero means no timer is running, so repeated calls do nothing.
    if (m_hoverTimerId != 0) {
        killTimer(m_hoverTimerId);
        m_hoverTimerId = 0;
    }
}

void ZelkClickLabel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_hoverTimerId) {
        // A QObject timer repeats until killed; ending it here gives one hovering report per
        // entry.
        stopHoverTimer();
        emit hovering();
        emit hovering(objectName());
        return;
    }
    TvElidedLabel::timerEvent(event);
}

void ZelkClickLabel::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data && (data->hasUrls() || data->hasText() || data->hasImage() || data->hasColor() || data->hasHtml()))
        event->acceptProposedAction();
    // Sent even when the data was not accepted.
    emit sigDragEnterEvent();
}

void ZelkClickLabel::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data && !data->urls().isEmpty())
        emit sigDropEvent(data->urls());
}
