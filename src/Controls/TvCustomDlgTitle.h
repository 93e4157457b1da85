#pragma once

#include "Controls/TvDlgTitleFrame.h"

// Title bar of the update dialogs: flat blue unless a skin picture is set.
class TvCustomDlgTitle : public TvDlgTitleFrame
{
    Q_OBJECT
public:
    explicit TvCustomDlgTitle(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyStyle();
};
