#pragma once

#include "Controls/TvDlgTitleFrame.h"

// Title bar of the program's dialogs, drawn from the current skin's image.
class TvCustomDlgTitleWidget : public TvDlgTitleFrame
{
    Q_OBJECT
public:
    explicit TvCustomDlgTitleWidget(QWidget *parent = nullptr);

    void setSkin(const QString &backgroundPath, const QString &closeStripPath, int stateCount);
    QString backgroundPath() const { return m_backgroundPath; }

public slots:
    void slotChangeSkin(QString strSkinFileName);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateBackground();

    QString m_backgroundPath;
};
