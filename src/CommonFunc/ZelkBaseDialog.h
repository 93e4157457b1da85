#pragma once

#include <QDialog>

#include "Base/ZelkCommonFuncGlobal.h"

class QLabel;
class QPushButton;
class ZelkBaseDialogTitle;
template <class> class ZelkBaseDialogBody;

// Frameless, rounded dialog with a draggable title bar and a white content
// area. Subclasses in every deliverable put their layout on m_pContentWidget.
// The title's close button ends a modal exec() with -1.
class ZELKCOMMONFUNC_EXPORT ZelkBaseDialog : public QDialog
{
    Q_OBJECT
public:
    ZelkBaseDialog(QSize size, QWidget *parent = nullptr);
    ~ZelkBaseDialog() override;

    void SetTitleText(QString text);
    void SetTitleHeight(int height);
    void SetSimpleQSS();

signals:
    void signalClickClose();

public slots:
    void slotClose();

private:
    void createTitleWidget();
    friend class ZelkBaseDialogBody<ZelkBaseDialog>;

protected:
    QWidget *m_pbaseWdgt = nullptr;
    ZelkBaseDialogTitle *m_pTitleWidget = nullptr;
    QWidget *m_pContentWidget = nullptr;
    QLabel *m_pLabelIcon = nullptr;
    QLabel *m_pLabelTitle = nullptr;
    QPushButton *m_pBtnClose = nullptr;
};
