#pragma once

#include <QWidget>

class QPushButton;

// Bottom bar of the options dialog: "恢复所有默认值", "确定", "取消", "应用".
class VekOptionsBottomWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VekOptionsBottomWidget(QWidget *parent = nullptr);

signals:
    void Restore();
    void Confirm();
    void Cancle();
    void Apply();

private:
    Q_DISABLE_COPY(VekOptionsBottomWidget)
};
