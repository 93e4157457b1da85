#pragma once

#include <QString>

class QWidget;

// The question boxes of the transfer windows: the program's message box
// with the question icon, answered through ZelkUiAnswers.
namespace ZelkTransQuestions {

// OK / Cancel: 1, 0; -1 closed from the title bar.
int askQuestion(QWidget *parent, const QString &title, const QString &text, const QString &okText,
                const QString &cancelText);
// OK, accept all, Cancel, reject all: 1, 2, 0, -2; -1 closed.
int askQuestionAll(QWidget *parent, const QString &title, const QString &text, const QString &okText,
                   const QString &cancelText, const QString &acceptAllText, const QString &rejectAllText);
// OK, accept all, Cancel: 1, 2, 0; -1 closed. Never -2.
int askQuestionAcceptAll(QWidget *parent, const QString &title, const QString &text, const QString &okText,
                         const QString &cancelText, const QString &acceptAllText);

} // namespace ZelkTransQuestions

using ZelkTransQuestions::askQuestion;
using ZelkTransQuestions::askQuestionAcceptAll;
using ZelkTransQuestions::askQuestionAll;
