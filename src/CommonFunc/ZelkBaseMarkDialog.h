#pragma once

#include <QPixmap>
#include <QWidget>

#include "Base/ZelkCommonFuncGlobal.h"

// Frameless popup shaped by an outline image. It reports losing the focus
// while the mouse is outside; whoever listens decides whether to close it.
class ZELKCOMMONFUNC_EXPORT ZelkBaseMarkDialog : public QWidget
{
    Q_OBJECT
public:
    explicit ZelkBaseMarkDialog(QWidget *parent = nullptr);
    ~ZelkBaseMarkDialog() override;

signals:
    void sigCloseFoucsOut();

protected:
    void setOutlinesPixmap(QString path, QSize size);

    void showEvent(QShowEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QString m_outlinePath;
    QSize m_outlineSize{-1, -1};
    QPixmap m_outlinePixmap;
    bool m_mouseInside = false;
};
