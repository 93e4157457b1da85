#pragma once

#include <QTextEdit>

// Multi-line edit that shows a grey hint while nothing was typed: the hint
// goes when the user clicks in and comes back when the edit loses the
// focus empty.
class ZelkFocusTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit ZelkFocusTextEdit(QWidget *parent = nullptr);

    // Keeps the text as the hint and shows it.
    void setHintText(const QString &hint);
    QString hintText() const { return m_hint; }
    // The typed text; empty while the hint shows.
    QString enteredText() const;
    bool showsHint() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkFocusTextEdit)

    QString m_hint;
};
