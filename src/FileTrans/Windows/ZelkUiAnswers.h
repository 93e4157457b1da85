#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Stands in for the user at the plug-in's modal questions. Only programs
// that link the engine themselves install one (the tests and their agent);
// the plug-in never does, so its users always see the real boxes.
class ZelkUiAnswerer
{
public:
    virtual ~ZelkUiAnswerer() = default;

    // True, with *answer set, to answer without showing anything: a number
    // for a box, a text or an array of texts for a file dialog (anything
    // else: none chosen). False shows the real box.
    virtual bool answer(const QString &kind, const QString &title, const QString &text, QJsonValue *answer) = 0;
    // Every question with the answer it got, from the box or from answer().
    virtual void answered(const QString &kind, const QString &title, const QString &text, const QJsonValue &answer)
    {
        Q_UNUSED(kind) Q_UNUSED(title) Q_UNUSED(text) Q_UNUSED(answer)
    }
};

// The one way the plug-in asks the user anything modal: the real box, or
// the installed answerer.
class ZelkUiAnswers
{
public:
    // Not owned; null returns to the real boxes. The answerer must outlive
    // its installation.
    static void setAnswerer(ZelkUiAnswerer *answerer);

    // kind names the box ("information", "question", ...); show runs the
    // real box and returns its result.
    static int ask(const QString &kind, const QString &title, const QString &text,
                   const std::function<int()> &show);

    // A file or folder dialog, asked with an empty text.
    static QStringList askPaths(const QString &kind, const QString &title, const std::function<QStringList()> &show);
    static QString askPath(const QString &kind, const QString &title, const std::function<QString()> &show);

    // The information box of the shared-functions library, OK only.
    static int information(QWidget *parent, const QString &title, const QString &text);
    // The same box with the lines as a list; asked as one information box
    // whose text is the lines joined by "\n".
    static int informationLines(QWidget *parent, const QString &title, const QStringList &lines);

private:
    ZelkUiAnswers() = delete;
};
