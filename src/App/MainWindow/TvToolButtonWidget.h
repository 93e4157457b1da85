#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;
class TvNewLabel;
class TvToolLabel;

// One channel's button on the task bar: 100 x 100, icon above the name, a
// red badge for counts the page reports.
class TvToolButtonWidget : public QFrame
{
    Q_OBJECT

public:
    explicit TvToolButtonWidget(QWidget *parent = nullptr);

    void setIcon(const QString &path);
    void setText(const QString &text);
    QString text() const;
    void setChannelId(int id) { m_channelId = id; }
    int channelId() const { return m_channelId; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // "0" hides the badge; any other text is shown on it.
    void setTipNumber(const QString &text);
    QString tipNumber() const;
    void showLarge();
    void showSmall();
    // The badge and the icon, for the bar's tests and the floating bar.
    TvNewLabel *badge() const { return m_badge; }
    TvToolLabel *iconLabel() const { return m_iconLabel; }

signals:
    void clicked();
    void clickedNew(int channelId);

public slots:
    // The badge was clicked: the channel's "new" request, then a click.
    void slotToolsNew();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(TvToolButtonWidget)
    void showIcon(int size);
    QPixmap letterIcon(int size) const;

    bool m_hovered = false;
    bool m_selected = false;
    QLabel *m_textLabel = nullptr;
    TvToolLabel *m_iconLabel = nullptr;
    TvNewLabel *m_badge = nullptr;
    QString m_iconPath;
    int m_channelId = 0;
};
