#include "Controls/TvCustomDlgTitle.h"

TvCustomDlgTitle::TvCustomDlgTitle(QWidget *parent)
    : TvDlgTitleFrame(parent)
{
    applyStyle();
}

void TvCustomDlgTitle::applyStyle()
{
    if (updateBackground())
        return;
    // The text after the brace is outside any rule; the style engine skips it.
    setStyleSheet(QStringLiteral("TvCustomDlgTitle {background-color:#3091F2;}")
                  + QStringLiteral("no-repeat center top notransparent;"));
}

void TvCustomDlgTitle::resizeEvent(QResizeEvent *event)
{
    applyStyle();
    TvDlgTitleFrame::resizeEvent(event);
}
