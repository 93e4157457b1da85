#pragma once

#include <QWidget>

class QCheckBox;

// The options dialog's page "提示设置": whether to be reminded after login
// to synchronise privileges received locally ("UploadPrivilegeTip").
class VekTipOptionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VekTipOptionWidget(QWidget *parent = nullptr);

public slots:
    void onApply();
    // Checks the box again: restore brings every option back to its default.
    void onRestore();

private:
    Q_DISABLE_COPY(VekTipOptionWidget)
    QCheckBox *m_pUploadPrivilegeTip = nullptr;
};
