/*
 * Applies a new skin image if its file exists, and again on each resize because the painting
 * depends on the width.
 */
#include "Controls/TvCustomDlgTitleWidget.h"

TvCustomDlgTitleWidget::TvCustomDlgTitleWidget(QWidget *parent)
    : TvDlgTitleFrame(parent)
{
}

void TvCustomDlgTitleWidget::slotChangeSkin(QString strSkinFileName)
{
    if (setBackgroundPath(strSkinFileName))
        updateBackground();
}

void TvCustomDlgTitleWidget::resizeEvent(QResizeEvent *event)
{
    updateBackground();
    TvDlgTitleFrame::resizeEvent(event);
}
