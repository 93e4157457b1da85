/*
 * Shows a hint by putting it into the document as ordinary text, so the hint and the user's input
 * are told apart only by comparing with m_defaultText. Gaining focus clears the hint, losing focus
 * with an empty document puts it back, and getText() reports it as empty.
 */
#include "CommonFunc/ZelkTextEdit.h"

ZelkTextEdit::ZelkTextEdit(QWidget *parent)
    : QTextEdit(parent)
    , m_defaultText(QStringLiteral("说点什么吧（可选）"))
{
    setPlainText(m_defaultText);
}

ZelkTextEdit::~ZelkTextEdit() = default;

void ZelkTextEdit::SetDefaultText(const QString &text)
{
    // m_defaultText has to change together with the document; otherwise getText() would return the
    // hint as input. Text already typed is overwritten.
    m_defaultText = text;
    setPlainText(m_defaultText);
}

QString ZelkTextEdit::getText()
{
    const QString text = toPlainText();
    return text == m_defaultText ? QString() : text;
}

QString ZelkTextEdit::simpleQss()
{
    return QStringLiteral(
        ".ZelkTextEdit { border: 1px solid #e3eaf2;border-radius: 3px;  font-family: '微软雅黑'; font-size: 12px; "
        "color:rgb(154,154,154); padding:5px;}.ZelkTextEdit[focus='true'] { color:rgb(65, 65,65);} ");
}

void ZelkTextEdit::SetSimpleQss()
{
    setStyleSheet(simpleQss());
}

void ZelkTextEdit::focusInEvent(QFocusEvent *event)
{
    // The hint goes before sigFocusIn is emitted, so directly connected slots already see an empty
    // edit.
    if (toPlainText() == m_defaultText)
        clear();
    emit sigFocusIn();
    QTextEdit::focusInEvent(event);
    // Re-applied so that the [focus='true'] rule takes effect.
    setStyleSheet(styleSheet());
}

void ZelkTextEdit::focusOutEvent(QFocusEvent *event)
{
    // Only a truly empty document gets the hint back; a single space counts as input and stays.
    if (toPlainText().isEmpty())
        setPlainText(m_defaultText);
    emit sigFocusOut();
    QTextEdit::focusOutEvent(event);
    setStyleSheet(styleSheet());
}
