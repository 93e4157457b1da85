/*
 * Routes modal questions either to an installed answerer or to the real box or dialog, supplied by
 * the caller as a callback. The answerer is tried first, the callback runs if it declines, and the
 * final result is then reported back to it. Message boxes and path dialogs share this sequence but
 * read the JSON answer differently.
 */
#include "FileTrans/Windows/ZelkUiAnswers.h"

#include "CommonFunc/MessageBox/TvMessageBox.h"

#include <QJsonArray>

#include <atomic>

namespace {

std::atomic<ZelkUiAnswerer *> s_answerer{nullptr};

} // namespace

void ZelkUiAnswers::setAnswerer(ZelkUiAnswerer *answerer)
{
    s_answerer.store(answerer);
}

int ZelkUiAnswers::ask(const QString &kind, const QString &title, const QString &text,
                       const std::function<int()> &show)
{
    // Loaded once, so answer() and answered() reach the same object even if setAnswerer is called
    // while the box is open.
    ZelkUiAnswerer *answerer = s_answerer.load();
    QJsonValue value;
    // An answer that is not a whole number also becomes -1, the value for a closed box.
    int answer = -1;
    if (answerer && answerer->answer(kind, title, text, &value))
        answer = value.toInt(-1);
    else
        answer = show();
    if (answerer)
        answerer->answered(kind, title, text, answer);
    return answer;
}

QStringList ZelkUiAnswers::askPaths(const QString &kind, const QString &title,
                                   const std::function<QStringList()> &show)
{
    ZelkUiAnswerer *answerer = s_answerer.load();
    QJsonValue value;
    QStringList paths;
    if (!answerer || !answerer->answer(kind, title, QString(), &value)) {
        paths = show();
    } else if (value.isString()) {
        paths << value.toString();
    } else {
        // Entries that are not strings are skipped; a value that is no array gives an empty list.
        for (const QJsonValue &item : value.toArray()) {
            if (item.isString())
                paths << item.toString();
        }
    }
    if (answerer)
        answerer->answered(kind, title, QString(), QJsonArray::fromStringList(paths));
    return paths;
}

QString ZelkUiAnswers::askPath(const QString &kind, const QString &title, const std::function<QString()> &show)
{
    const QStringList paths = askPaths(kind, title, [&] {
        const QString path = show();
        // A cancelled dialog's empty path becomes an empty list, so answered() reports no paths
        // instead of one blank path.
        return path.isEmpty() ? QStringList() : QStringList{path};
    });
    return paths.value(0);
}

int ZelkUiAnswers::information(QWidget *parent, const QString &title, const QString &text)
{
    return ask(QStringLiteral("information"), title, text,
               [&] { return showInformationBox(parent, title, text, TvMessageBox::OkOnly); });
}

int ZelkUiAnswers::informationLines(QWidget *parent, const QString &title, const QStringList &lines)
{
    return ask(QStringLiteral("information"), title, lines.join(QLatin1Char('\n')),
               [&] { return showInformationLines(parent, title, lines); });
}
