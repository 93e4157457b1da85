/*
 * Puts the transfer windows' modal questions to the user and returns the chosen button as an int.
 * The three public functions differ in the button layout and in the kind string they pass; they
 * all go through one helper, which hands a box-building callback to ZelkUiAnswers. An installed
 * answerer can reply by kind, title and text, and then no box is built.
 */
#include "FileTrans/Windows/ZelkTransQuestions.h"

#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Base/ZelkConstants.h"
#include "Controls/TvSkinPaths.h"
#include "FileTrans/Windows/ZelkUiAnswers.h"

namespace ZelkTransQuestions {

namespace {

int run(QWidget *parent, const QString &kind, const QString &title, const QString &text, const QString &okText,
        const QString &cancelText, TvMessageBox::ButtonType type, const QString &acceptAllText,
        const QString &rejectAllText)
{
    // The box is constructed inside the callback, so an answered question creates no widget.
    // Capturing by reference works because ask runs the callback before it returns.
    return ZelkUiAnswers::ask(kind, title, text, [&] {
        TvMessageBox box(QMessageBox::Question, title, text, skinTitleBackgroundPath(),
                         skinImagePath(ZelkSkinImages::Close), 2, okText, cancelText, type, parent,
                         acceptAllText, rejectAllText);
        return box.exec();
    });
}

} // namespace

int askQuestion(QWidget *parent, const QString &title, const QString &text, const QString &okText,
                const QString &cancelText)
{
    return run(parent, QStringLiteral("question"), title, text, okText, cancelText, TvMessageBox::OkCancel,
               QString(), QString());
}

int askQuestionAll(QWidget *parent, const QString &title, const QString &text, const QString &okText,
                   const QString &cancelText, const QString &acceptAllText, const QString &rejectAllText)
{
    return run(parent, QStringLiteral("questionAll"), title, text, okText, cancelText,
               TvMessageBox::OkAcceptAllCancelRejectAll, acceptAllText, rejectAllText);
}

int askQuestionAcceptAll(QWidget *parent, const QString &title, const QString &text, const QString &okText,
                         const QString &cancelText, const QString &acceptAllText)
{
    // An answer from ZelkUiAnswers is not checked against the visible buttons, so a RejectAll (-2)
    // can arrive here and is returned as Closed (-1).
    const int answer = run(parent, QStringLiteral("questionAcceptAll"), title, text, okText, cancelText,
                           TvMessageBox::OkAcceptAllCancel, acceptAllText, QStringLiteral("Cancel all"));
    // The reject-all button is hidden in this layout; a rule cannot make it
    // an answer either.
    return answer == TvMessageBox::RejectAll ? TvMessageBox::Closed : answer;
}

} // namespace ZelkTransQuestions
