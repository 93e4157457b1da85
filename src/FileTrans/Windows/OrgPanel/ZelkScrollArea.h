#pragma once

#include <QList>
#include <QScrollArea>
#include <QUrl>

// The organisation panel's scroll area: takes drops (which go nowhere but
// its signal) so a drag can pass over the list between tiles.
class ZelkScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit ZelkScrollArea(QWidget *parent = nullptr);

signals:
    void sigDropEvent(QList<QUrl> urls);
    void sigDropMoveEvent(QPoint pos);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkScrollArea)
};
