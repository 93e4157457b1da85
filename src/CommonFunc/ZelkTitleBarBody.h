#pragma once

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "Controls/TvTitleBarDrag.h"

// The one body of the two exported title bars, which differ in their close
// control and their painting. Each class keeps its state as its own members,
// in the order its export fixes; both befriend this template so that it can
// use them. Internal.
template <class Bar>
class ZelkTitleBarBody
{
public:
    // Hidden until a picture is set.
    static QLabel *makeIconLabel(Bar *bar)
    {
        auto *label = new QLabel(bar);
        label->setStyleSheet(QStringLiteral("QLabel {background: transparent;}"));
        label->hide();
        return label;
    }

    // Title label of the full constructors: dark 14-pixel text.
    static QLabel *makeDarkTitleLabel(const QString &title, Bar *bar)
    {
        auto *label = new QLabel(title, bar);
        label->setStyleSheet(
            QStringLiteral("font-family: '微软雅黑'; font-size: 14px; color: rgb(85,85,85); background: transparent"));
        return label;
    }

    // Icon, title, stretch and the close control, whose click the bar
    // reports as signalClickClose.
    template <class Close>
    static void layOut(Bar *bar, Close *close, Qt::Alignment closeAlignment)
    {
        close->setFocusPolicy(Qt::NoFocus);
        QObject::connect(close, &Close::clicked, bar, &Bar::signalClickClose);
        bar->m_layout = new QHBoxLayout(bar);
        bar->m_layout->addWidget(bar->m_iconLabel);
        bar->m_layout->addWidget(bar->m_titleLabel);
        bar->m_layout->addStretch();
        bar->m_layout->addWidget(close, 0, closeAlignment);
    }

    // Only a left press left of the close control starts a drag; any other
    // press is not passed on.
    static void mousePress(Bar *bar, QMouseEvent *event, int closeWidth)
    {
        if (event->button() != Qt::LeftButton || !TvTitleBarDrag::inDragArea(bar, closeWidth, event->pos()))
            return;
        bar->m_pressX = event->pos().x();
        bar->m_pressY = event->pos().y();
        bar->m_dragging = true;
        setBarCursor(bar, Qt::ClosedHandCursor);
        emit bar->sigClick();
        bar->QFrame::mousePressEvent(event);
    }

    // The window follows while exactly the left button is held.
    static void mouseMove(Bar *bar, QMouseEvent *event)
    {
        if (event->buttons() == Qt::LeftButton && bar->m_dragging)
            TvTitleBarDrag::dragWindow(bar, event->pos(), QPoint(bar->m_pressX, bar->m_pressY));
        bar->QFrame::mouseMoveEvent(event);
    }

    static void mouseRelease(Bar *bar, QMouseEvent *event)
    {
        bar->m_dragging = false;
        setBarCursor(bar, Qt::OpenHandCursor);
        bar->QFrame::mouseReleaseEvent(event);
    }

    static void mouseDoubleClick(Bar *bar, QMouseEvent *event)
    {
        bar->m_dragging = false;
        bar->QFrame::mouseDoubleClickEvent(event);
        emit bar->signalDblClick();
    }

    static void enter(Bar *bar, QEvent *event)
    {
        setBarCursor(bar, Qt::OpenHandCursor);
        bar->QFrame::enterEvent(event);
    }

    static void leave(Bar *bar, QEvent *event)
    {
        setBarCursor(bar, Qt::ArrowCursor);
        bar->QFrame::leaveEvent(event);
    }

private:
    static void setBarCursor(Bar *bar, Qt::CursorShape shape)
    {
        if (!bar->m_useDefaultCursor)
            bar->setCursor(shape);
    }
};
