#pragma once

#include <QPushButton>

// Push button of the transfer forms: the pointing hand while hovered, and
// signals for entering and leaving.
class ZelkFileCustomButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ZelkFileCustomButton(QWidget *parent = nullptr);

signals:
    void enterLabel();
    void leaveLabel();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkFileCustomButton)
};
