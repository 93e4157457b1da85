#pragma once

#include <QList>
#include <QTableWidget>
#include <QUrl>

// The send window's file table: hands dropped files on as urls (it adds no
// rows itself) and reports clicks and context-menu requests.
class ZelkTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    explicit ZelkTableWidget(QWidget *parent = nullptr);

signals:
    void sigDropEvent(QList<QUrl> urls);
    void sigClickMenu();
    // 0 left press, 1 right press or any double click.
    void sigClick(int button);
    void sigClickRelease();
    void sigRightClickBlank();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkTableWidget)
};
