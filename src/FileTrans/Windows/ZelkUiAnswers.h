#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The one way the plug-in asks the user anything modal. Normally it shows
// the real box. When $ZELK_UI_ANSWERS names a JSON object of rules
// {"regular expression": answer, ...}, the question (title + "\n" + text)
// is answered by the first rule that matches it, in the file's key order,
// without showing anything; no match answers -1 (closed from the title
// bar), and the answer "show" shows the real box after all. Each answered
// question is appended to $ZELK_UI_LOG as a JSON line
// {"kind","title","text","answer"}. File dialogs are asked the same way
// with an empty text.
class ZelkUiAnswers
{
public:
    // kind names the box ("information", "question", ...); show runs the
    // real box and returns its result.
    static int ask(const QString &kind, const QString &title, const QString &text,
                   const std::function<int()> &show);

    // A file or folder dialog: a rule whose value is a text answers that
    // path, an array of texts several paths, anything else none (the
    // dialog cancelled). Logged as a question with the paths as answer.
    static QStringList askPaths(const QString &kind, const QString &title, const std::function<QStringList()> &show);
    static QString askPath(const QString &kind, const QString &title, const std::function<QString()> &show);

    // The information box of the shared-functions library, OK only.
    static int information(QWidget *parent, const QString &title, const QString &text);

private:
    ZelkUiAnswers() = delete;
};
