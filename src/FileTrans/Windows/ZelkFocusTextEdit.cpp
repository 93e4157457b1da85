/*
 * The hint is ordinary document text, so whether it shows is decided by comparing the content with
 * m_hint, not by a flag. A click removes it before the base class places the cursor, and losing
 * the focus while empty puts it back.
 */
#include "FileTrans/Windows/ZelkFocusTextEdit.h"

namespace {
const QString Grey = QStringLiteral("color:#999999");
}

ZelkFocusTextEdit::ZelkFocusTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setStyleSheet(Grey);
}

void ZelkFocusTextEdit::setHintText(const QString &hint)
{
    m_hint = hint;
    setPlainText(hint);
    setStyleSheet(Grey);
}

bool ZelkFocusTextEdit::showsHint() const
{
    // Case is ignored, so typing the hint's own words counts as nothing entered. Without a hint
    // this is false even for an empty edit.
    return !m_hint.isEmpty() && toPlainText().compare(m_hint, Qt::CaseInsensitive) == 0;
}

QString ZelkFocusTextEdit::enteredText() const
{
    return showsHint() ? QString() : toPlainText();
}

void ZelkFocusTextEdit::mousePressEvent(QMouseEvent *event)
{
    if (showsHint()) {
        clear();
        document()->setDefaultStyleSheet(Grey);
        setStyleSheet(QStringLiteral("color:black"));
    }
    QTextEdit::mousePressEvent(event);
}

void ZelkFocusTextEdit::focusInEvent(QFocusEvent *event)
{
    if (showsHint())
        setStyleSheet(Grey);
    QTextEdit::focusInEvent(event);
}

void ZelkFocusTextEdit::focusOutEvent(QFocusEvent *event)
{
    if (toPlainText().isEmpty()) {
        setPlainText(m_hint);
        setStyleSheet(Grey);
    }
    QTextEdit::focusOutEvent(event);
}
