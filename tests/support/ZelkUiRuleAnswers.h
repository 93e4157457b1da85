#pragma once

#include "FileTrans/Windows/ZelkUiAnswers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

// The plug-in's questions answered by rules, for tests and the test agent
// (the plug-in itself reads no such file). $ZELK_UI_ANSWERS names a JSON
// object {"regular expression": answer, ...}: the question (title + "\n" +
// text; a file dialog's text is empty) takes the answer of the first rule
// that matches it, in the file's key order; no match answers -1 (closed
// from the title bar; no path for a dialog), and the answer "show" shows
// the real box after all. Without the variable every box shows. Each
// question is appended to $ZELK_UI_LOG as a JSON line
// {"kind","title","text","answer"}. Both are read at every question, so a
// test may change them between questions.
class ZelkUiRuleAnswers : public ZelkUiAnswerer
{
public:
    // Answers the questions of this process from now on.
    static void install()
    {
        static ZelkUiRuleAnswers rules;
        ZelkUiAnswers::setAnswerer(&rules);
    }

    bool answer(const QString &, const QString &title, const QString &text, QJsonValue *answer) override
    {
        const QString rulesPath = qEnvironmentVariable("ZELK_UI_ANSWERS");
        if (rulesPath.isEmpty())
            return false;
        *answer = QJsonValue(QJsonValue::Undefined);
        QFile file(rulesPath);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("ZelkUiRuleAnswers: rules file cannot be read");
            return true;
        }
        const QString question = title + QLatin1Char('\n') + text;
        const QJsonObject rules = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            const QRegularExpression pattern(it.key());
            if (pattern.isValid() && pattern.match(question).hasMatch()) {
                *answer = it.value();
                break;
            }
        }
        return answer->toString() != QLatin1String("show");
    }

    void answered(const QString &kind, const QString &title, const QString &text, const QJsonValue &answer) override
    {
        const QString logPath = qEnvironmentVariable("ZELK_UI_LOG");
        if (logPath.isEmpty())
            return;
        QFile log(logPath);
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QJsonObject line{{QStringLiteral("kind"), kind},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("text"), text},
                               {QStringLiteral("answer"), answer}};
        log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }
};
