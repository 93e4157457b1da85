#pragma once

#include <QPushButton>

#include "Base/ZelkCommonFuncGlobal.h"

// The style-sheet push button of every dialog's OK and Cancel buttons.
class ZELKCOMMONFUNC_EXPORT ZelkBasicCustomButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ZelkBasicCustomButton(QWidget *parent = nullptr);
    ~ZelkBasicCustomButton() override;

    // The default-button look.
    void setPressed();
    void setBtnImage(const QString &path, int stateCount);

    static QString normalStyle();
    static QString pressedStyle();

signals:
    void enterLabel();
    void leaveLabel();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
