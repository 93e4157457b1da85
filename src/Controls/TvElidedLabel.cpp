/*
 * Only hands the parent to QLabel; no text is shortened here.
 */
#include "Controls/TvElidedLabel.h"

TvElidedLabel::TvElidedLabel(QWidget *parent)
    : QLabel(parent)
{
}
