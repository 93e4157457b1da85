#pragma once

#include <QLabel>

// A clickable badge (pointing-hand cursor): a left-button release inside
// it reports a click.
class TvNewLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TvNewLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Q_DISABLE_COPY(TvNewLabel)
};
