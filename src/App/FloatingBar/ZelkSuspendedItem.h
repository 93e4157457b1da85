#pragma once

#include <QString>
#include <QWidget>

class TvNewLabel;
class ZelkClickLabel;

// One channel button of the floating toolbar: the channel's picture, a red
// count badge at its top-right corner and a name bubble above it while the
// cursor rests on it.
class ZelkSuspendedItem : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ItemSize = 46;
    static constexpr int LogoSize = 36;
    static constexpr int BadgeSize = 12;

    ZelkSuspendedItem(const QString &name, QWidget *parent);
    ~ZelkSuspendedItem() override;

    void setId(int id) { m_id = id; }
    int id() const { return m_id; }
    QString name() const { return m_name; }

    // "0" empties the badge; any other text shows it in red.
    void setTipNum(const QString &text);
    QString tipNum() const;

    ZelkClickLabel *logo() const { return m_logo; }
    TvNewLabel *badge() const { return m_badge; }
    QWidget *bubble() const { return m_bubble; }

signals:
    void sigClicked(int id);

public slots:
    void slotClicked();
    void slotEnter();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkSuspendedItem)
    void placeBubble();

    int m_id = 0;
    QWidget *m_bubble = nullptr;
    QString m_name;
    ZelkClickLabel *m_logo = nullptr;
    ZelkClickLabel *m_bubbleText = nullptr;
    QWidget *m_bar = nullptr;
    TvNewLabel *m_badge = nullptr;
};
