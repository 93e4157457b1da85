#pragma once

#include <QLabel>

// Close mark of the new-feature tour: lights up under the mouse and
// reports a release of any mouse button.
class VekCloseLabel : public QLabel
{
    Q_OBJECT

public:
    explicit VekCloseLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Q_DISABLE_COPY(VekCloseLabel)
};
