#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class TvToolButtonWidget;

// The channel bar along the bottom of the main window (work-area width x
// 100): one button per channel of the channel list, centred in a row, by
// index in the list. A click on a page channel asks for its page (the
// channel list's page map); a switch the main window makes itself is shown
// here through showSwitchedChannel.
class VekSysTaskWidget : public QWidget
{
    Q_OBJECT

public:
    // The channel list must be loaded first.
    VekSysTaskWidget(const QString &versionText, QWidget *parent = nullptr);

    // Marks the button of that channel index selected and every other one
    // not; an index without a page (the channel model's map) changes nothing.
    void selectPageButton(int index);
    // Shows that button in its large form.
    void showButtonSelected(int index);
    // The main window has switched to the page of channel index: the bar
    // shows it as a click on its button would, without asking for the page.
    void showSwitchedChannel(int index);

    QList<TvToolButtonWidget *> buttons() const { return m_channelButtons; }

signals:
    void signalCloseMainForm();
    void signalChangeToPage(int page);
    void signalChangeToPageNew(int channelId);
    void sigChannelClicked(int index);

public slots:
    void slotOnChannelClicked(int index);
    void slotOnChannelClickedNew(int channelId);
    // The badge of the first channel with that id.
    void slotChangeChannelTipNum(int id, int number);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(VekSysTaskWidget)
    void chooseChannel(int index, bool askForPage);

    QString m_versionText;
    QList<TvToolButtonWidget *> m_channelButtons;
    bool m_dragging = false;
    QPoint m_pressPoint;
};
