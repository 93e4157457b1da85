#pragma once

#include <QDialog>

class VekOptionsBottomWidget;
class VekOptionsSettingBodyWidget;
class VekOptionsSettingTitleFrame;

// The options dialog "系统设置": title bar, the six pages in one scrolling
// body, and the bottom bar that fans restore, apply and confirm out to the
// pages. While the cloud-disk page moves its cache the dialog closes only
// when the user forces it, which cancels the move first; Escape and the
// window's own close ask the same way as the buttons.
class VekOptionsSettingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit VekOptionsSettingDialog(QWidget *parent = nullptr);

    // Page 0 to 5 scrolls to that page; any other index leaves the first.
    void showCategory(int page);

    VekOptionsSettingTitleFrame *titleFrame() const { return m_pTitle; }
    VekOptionsSettingBodyWidget *body() const { return m_pBody; }
    VekOptionsBottomWidget *bottom() const { return m_pBottom; }

public slots:
    void closeOptionDialog();
    void confirm();
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(VekOptionsSettingDialog)
    // True when no cache move runs or the user chose to stop it.
    bool mayClose();

    VekOptionsSettingTitleFrame *m_pTitle = nullptr;
    VekOptionsSettingBodyWidget *m_pBody = nullptr;
    VekOptionsBottomWidget *m_pBottom = nullptr;
};
