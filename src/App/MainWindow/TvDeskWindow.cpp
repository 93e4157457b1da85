/*
 * Works out the sizes of the main window's parts from m_workArea, which each query reloads through
 * refresh() first.
 */
#include "App/MainWindow/TvDeskWindow.h"

#include <QGuiApplication>
#include <QScreen>

TvDeskWindow::TvDeskWindow(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TvDeskWindow::refresh()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    m_workArea = screen ? screen->availableGeometry() : QRect(0, 0, 0, 0);
}

QSize TvDeskWindow::workAreaSize()
{
    refresh();
    return m_workArea.size();
}

QSize TvDeskWindow::titleBarSize()
{
    refresh();
    return QSize(m_workArea.width(), TitleBarHeight);
}

QSize TvDeskWindow::panelSize()
{
    refresh();
    // An area of 1920 x 1040 gives 1680 x 885. Multiplying before dividing means the width is
    // truncated only once.
    return QSize(m_workArea.width() * 7 / 8, m_workArea.height() - 155);
}

QSize TvDeskWindow::taskBarSize()
{
    refresh();
    return QSize(m_workArea.width(), TaskBarHeight);
}

QSize TvDeskWindow::stripSize()
{
    refresh();
    return QSize(m_workArea.width(), StripHeight);
}
