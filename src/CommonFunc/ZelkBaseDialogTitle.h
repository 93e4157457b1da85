#pragma once

#include <QWidget>

// Title bar of the base dialogs: drags the dialog it belongs to, keeping
// itself inside the work area. Internal to the library.
class ZelkBaseDialogTitle : public QWidget
{
    Q_OBJECT
public:
    ZelkBaseDialogTitle(QWidget *dialog, QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_pressOffsetX = 0;
    int m_pressOffsetY = 0;
    QWidget *m_dialog = nullptr;
};
