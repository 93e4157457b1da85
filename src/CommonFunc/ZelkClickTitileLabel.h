/*
 * Declares a QLabel that turns mouse events into picture changes and a clicked() signal.
 */
#pragma once

#include <QLabel>

#include "Base/ZelkCommonFuncGlobal.h"

// Clickable image label with a normal and a hover picture.
class ZELKCOMMONFUNC_EXPORT ZelkClickTitileLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ZelkClickTitileLabel(QWidget *parent = nullptr);
    ~ZelkClickTitileLabel() override;

    void setBMPImage(QString normal, QString hover);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

    // Paths, loaded again at each swap; an empty one skips the swap on that side.
    QString m_normalImage;
    QString m_hoverImage;
};
