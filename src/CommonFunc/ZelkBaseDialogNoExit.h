/*
 * Declares a QDialog that reports a close click as signalClickClose, so the code using the dialog
 * has to connect that signal and decide what happens next. The friend template ZelkBaseDialogBody
 * may reach the private and protected members.
 */
#pragma once

#include <QDialog>

#include "Base/ZelkCommonFuncGlobal.h"

class QLabel;
class QPushButton;
class ZelkBaseDialogTitle;
template <class> class ZelkBaseDialogBody;

// The base dialog whose title close button only reports the click; the
// dialog stays open.
class ZELKCOMMONFUNC_EXPORT ZelkBaseDialogNoExit : public QDialog
{
    Q_OBJECT
public:
    ZelkBaseDialogNoExit(QSize size, QWidget *parent = nullptr);
    ~ZelkBaseDialogNoExit() override;

    void SetTitleText(QString text);
    void SetTitleHeight(int height);
    void SetSimpleQSS();

signals:
    void signalClickClose();

public slots:
    void slotClose();

private:
    void createTitleWidget();
    friend class ZelkBaseDialogBody<ZelkBaseDialogNoExit>;

protected:
    // These pointers start null, so code that runs before they are assigned must not dereference
    // them.
    QWidget *m_pbaseWdgt = nullptr;
    ZelkBaseDialogTitle *m_pTitleWidget = nullptr;
    QWidget *m_pContentWidget = nullptr;
    QLabel *m_pLabelIcon = nullptr;
    QLabel *m_pLabelTitle = nullptr;
    QPushButton *m_pBtnClose = nullptr;
};
