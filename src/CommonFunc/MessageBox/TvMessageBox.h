#pragma once

#include <QMessageBox>

#include "Base/ZelkCommonFuncGlobal.h"
#include "CommonFunc/ZelkBaseDialog.h"

class QLabel;
class ZelkBasicCustomButton;

// The program's modal message box: icon, title, word-wrapped text and one
// of four button layouts. exec() returns 1 (OK), 0 (Cancel), 2 (Accept
// all), -2 (Reject all) or -1 (the title bar's close button).
class ZELKCOMMONFUNC_EXPORT TvMessageBox : public ZelkBaseDialog
{
    Q_OBJECT
public:
    enum ButtonType {
        OkOnly = 0,
        OkCancel = 1,
        OkAcceptAllCancelRejectAll = 2,
        OkAcceptAllCancel = 3,
    };
    enum Result { RejectAll = -2, Closed = -1, Cancel = 0, Ok = 1, AcceptAll = 2 };

    TvMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text, const QString &titleBackground,
                 const QString &closeButtonPixmap, int closeButtonStates, const QString &okText,
                 const QString &cancelText, ButtonType type, QWidget *parent = nullptr,
                 const QString &acceptAllText = QString(), const QString &rejectAllText = QString());

    static int information(QWidget *parent, const QString &title, const QString &text, const QString &titleBackground,
                           const QString &closeButtonPixmap, int closeButtonStates, const QString &okText,
                           const QString &cancelText, ButtonType type = OkOnly);
    static int question(QWidget *parent, const QString &title, const QString &text, const QString &titleBackground,
                        const QString &closeButtonPixmap, int closeButtonStates, const QString &okText,
                        const QString &cancelText);
    static int warning(QWidget *parent, const QString &title, const QString &text, const QString &titleBackground,
                       const QString &closeButtonPixmap, int closeButtonStates, const QString &okText,
                       const QString &cancelText, ButtonType type = OkOnly);

    // Image of an icon below the application folder; empty for NoIcon.
    static QString iconImage(QMessageBox::Icon icon);

public slots:
    void slotAcceptAll();
    void slotRejectAll();
    void slotClose();

private:
    void centreParentInWorkArea(QWidget *parent);

    QLabel *m_iconLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    ZelkBasicCustomButton *m_okButton = nullptr;
    ZelkBasicCustomButton *m_cancelButton = nullptr;
    ZelkBasicCustomButton *m_acceptAllButton = nullptr;
    ZelkBasicCustomButton *m_rejectAllButton = nullptr;
};

// One-call forms with the skin's title background, the common close image
// and the texts "确定" and "取消".
ZELKCOMMONFUNC_EXPORT int showInformationBox(QWidget *parent, const QString &title, const QString &text,
                                             TvMessageBox::ButtonType type = TvMessageBox::OkOnly);
ZELKCOMMONFUNC_EXPORT int showWarningBox(QWidget *parent, const QString &title, const QString &text,
                                         const QString &okText = QString(), const QString &cancelText = QString(),
                                         TvMessageBox::ButtonType type = TvMessageBox::OkOnly);
ZELKCOMMONFUNC_EXPORT int showQuestionBox(QWidget *parent, const QString &title, const QString &text);
