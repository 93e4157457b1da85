#pragma once

#include <QList>
#include <QPoint>
#include <QTimer>
#include <QUrl>

#include "Controls/TvElidedLabel.h"

// Tile label: tells a single click (reported 200 ms after its release) from
// a double click, reports hovering after 400 ms and accepts dropped links.
class ZelkClickLabel : public TvElidedLabel
{
    Q_OBJECT
public:
    static constexpr int ClickDelayMs = 200;
    static constexpr int HoverDelayMs = 400;

    explicit ZelkClickLabel(QWidget *parent = nullptr);

    void setBlockBaseMouseEvents(bool block) { m_blockBaseEvents = block; }
    QString fullText() const { return m_fullText; }
    // The pending single click; tests drive it without waiting.
    QTimer *clickTimer() { return &m_clickTimer; }

public slots:
    void setTextEl(const QString &text);
    void SlotTimerOut();

signals:
    void clicked();
    void clicked(const QString &objName);
    void rightClicked();
    void doubleclicked();
    void hovering();
    void hovering(const QString &objName);
    void enter();
    void leave();
    void sigDragEnterEvent();
    void sigDropEvent(const QList<QUrl> &urls);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void stopHoverTimer();

    int m_hoverTimerId = 0;
    QString m_fullText;
    QPoint m_pressPos;
    QTimer m_clickTimer;
    bool m_doubleClicked = false;
    bool m_blockBaseEvents = true;
};
