#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

// Work-area metrics of the main window and its bars. Every query reads the
// primary screen's available area anew, so a display change is seen at once.
class TvDeskWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TvDeskWindow(QWidget *parent = nullptr);

    void refresh();
    QSize workAreaSize();
    QSize titleBarSize();
    // Seven eighths of the width (truncated), the height less 155.
    QSize panelSize();
    QSize taskBarSize();
    QSize stripSize();

    static constexpr int TitleBarHeight = 25;
    static constexpr int TaskBarHeight = 100;
    static constexpr int StripHeight = 10;

private:
    Q_DISABLE_COPY(TvDeskWindow)
    QRect m_workArea;
};
