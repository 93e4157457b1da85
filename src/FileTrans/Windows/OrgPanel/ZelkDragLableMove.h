#pragma once

#include <QLabel>
#include <QList>
#include <QUrl>

// An arrow strip above or below the organisation panel's list: reports
// while a drag or a pressed mouse rests on it, so the list can scroll.
class ZelkDragLableMove : public QLabel
{
    Q_OBJECT

public:
    explicit ZelkDragLableMove(QWidget *parent = nullptr);

signals:
    void sigDropEvent(QList<QUrl> urls);
    void sigDropMoveEvent(QPoint pos);
    void sigDropEnter(bool flag);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkDragLableMove)

    void highlight(bool on);
};
