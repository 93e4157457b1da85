#pragma once

#include <QMessageBox>
#include <QStringList>

#include "Base/ZelkCommonFuncGlobal.h"
#include "CommonFunc/ZelkBaseDialog.h"

class QHBoxLayout;
class QLabel;
class QTextEdit;
class ZelkBasicCustomButton;

// The program's modal message box: icon, title, word-wrapped text and one
// of four button layouts. exec() returns 1 (OK), 0 (Cancel), 2 (Accept
// all), -2 (Reject all) or -1 (the title bar's close button).
// A box of Lines shows a text of several lines as a list: the box grows to
// the list within the screen's work area, and the list scrolls beyond it.
// A text of one line keeps the fixed box either way.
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
    enum TextFit { FixedSize = 0, Lines = 1 };

    TvMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text, const QString &titleBackground,
                 const QString &closeButtonPixmap, int closeButtonStates, const QString &okText,
                 const QString &cancelText, ButtonType type, QWidget *parent = nullptr,
                 const QString &acceptAllText = QString(), const QString &rejectAllText = QString(),
                 TextFit fit = FixedSize);

    static int information(QWidget *parent, const QString &title, const QString &text, const QString &titleBackground,
                           const QString &closeButtonPixmap, int closeButtonStates, const QString &okText,
                           const QString &cancelText, ButtonType type = OkOnly, TextFit fit = FixedSize);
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
    // The list in place of the label, and the box's size around it.
    void layOutAsList(const QString &text, const QFont &font, QWidget *parent, QHBoxLayout *buttons);

    QLabel *m_iconLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QTextEdit *m_textList = nullptr;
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
// The information box of a list of lines (TvMessageBox::Lines), OK only.
ZELKCOMMONFUNC_EXPORT int showInformationLines(QWidget *parent, const QString &title, const QStringList &lines);
