#pragma once

#include <QLabel>

// Common base of the clickable labels; no behaviour of its own.
class TvElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TvElidedLabel(QWidget *parent = nullptr);
};
