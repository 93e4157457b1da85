#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QString>
#include <QTextEdit>

// A text edit that shows a hint in place while it is empty and unfocused.
class ZELKCOMMONFUNC_EXPORT ZelkTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit ZelkTextEdit(QWidget *parent = nullptr);
    virtual ~ZelkTextEdit();

    // Replaces the hint and shows it.
    void SetDefaultText(const QString &text);
    // The text; empty while the hint is shown (also when exactly the hint
    // text was typed).
    QString getText();
    void SetSimpleQss();

    static QString simpleQss();

signals:
    void sigFocusIn();
    void sigFocusOut();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkTextEdit)
    QString m_defaultText;
};
