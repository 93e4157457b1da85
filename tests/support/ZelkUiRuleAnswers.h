#pragma once

#include "FileTrans/Windows/ZelkUiAnswers.h"

#include "ZelkTestWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

// The plug-in's questions answered by rules, for tests and the test agent
// (the plug-in itself reads no such file). $ZELK_UI_ANSWERS names a JSON
// object {"regular expression": answer, ...}: the question (title + "\n" +
// text; a file dialog's text is empty) takes the answer of the first rule
// that matches it, in the file's key order; no match answers -1 (closed
// from the title bar; no path for a dialog), and the answer "show" shows
// the real box after all. An answer {"after": "/path"} is a user who takes
// his time: the question stays open (its event loop running, as a box's
// does) while "/path.asked" holds its text, until "/path" appears with the
// answer (the file not empty). Without the variable every box shows. Each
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
        if (answer->isObject())
            *answer = heldAnswer(answer->toObject().value(QStringLiteral("after")).toString(), question);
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

private:
    static QJsonValue heldAnswer(const QString &path, const QString &question)
    {
        QFile asked(path + QStringLiteral(".asked"));
        if (path.isEmpty() || !asked.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QJsonValue(QJsonValue::Undefined);
        asked.write(question.toUtf8());
        asked.close();
        QEventLoop loop;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            // Not empty: the writer may still be at it.
            if (QFileInfo(path).size() > 0 || waited.elapsed() > ZelkTestHangMs)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
        QFile given(path);
        if (!given.open(QIODevice::ReadOnly))
            return QJsonValue(QJsonValue::Undefined);
        bool ok = false;
        const int number = given.readAll().trimmed().toInt(&ok);
        return ok ? QJsonValue(number) : QJsonValue(QJsonValue::Undefined);
    }
};
