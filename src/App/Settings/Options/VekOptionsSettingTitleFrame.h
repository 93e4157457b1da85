#pragma once

#include <QFrame>

class TvCustomButton;

// Title bar of the options dialog: icon, "系统设置", close button, the
// current skin's picture as background; dragging it moves the dialog.
class VekOptionsSettingTitleFrame : public QFrame
{
    Q_OBJECT

public:
    explicit VekOptionsSettingTitleFrame(QWidget *parent = nullptr);

    TvCustomButton *closeButton() const { return m_pCloseButton; }

signals:
    void ClickClose();

public slots:
    void EnterClose();
    void LeaveClose();
    void ChangeSkin(const QString &);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Q_DISABLE_COPY(VekOptionsSettingTitleFrame)
    TvCustomButton *m_pCloseButton = nullptr;
    int m_nPressX = 0;
    int m_nPressY = 0;
    bool m_bDragging = false;
};
