#pragma once

#include "Controls/TvDlgTitleFrame.h"

// Title bar of the program's dialogs, drawn from the current skin's image.
class TvCustomDlgTitleWidget : public TvDlgTitleFrame
{
    Q_OBJECT
public:
    explicit TvCustomDlgTitleWidget(QWidget *parent = nullptr);

public slots:
    void slotChangeSkin(QString strSkinFileName);

protected:
    void resizeEvent(QResizeEvent *event) override;
};
