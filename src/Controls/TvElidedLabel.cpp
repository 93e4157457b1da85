#include "TvElidedLabel.h"

TvElidedLabel::TvElidedLabel(QWidget *parent)
    : QLabel(parent)
{
}
