/*
 * Gives the answer to a user prompt either from a rules file or from the real dialog, and can log
 * the outcome. Two environment variables steer it, and both are read again at each prompt:
 * ZELK_UI_ANSWERS names the rules, ZELK_UI_LOG the log.
 */
#include "FileTrans/ZelkUiAnswers.h"

#include "CommonFunc/MessageBox/TvMessageBox.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The result tells whether rules are in force, not whether one matched. Once a rules path is set,
// an unreadable file, broken JSON or no match yields -1 and no dialog appears.
bool answerFromRules(const QString &question, int *answer)
{
    const QString rulesPath = qEnvironmentVariable("ZELK_UI_ANSWERS");
    if (rulesPath.isEmpty())
        return false;
    *answer = -1;
    QFile file(rulesPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("ZelkUiAnswers: rules file cannot be read");
        return true;
    }
    const QJsonObject rules = QJsonDocument::fromJson(file.readAll()).object();
    // QJsonObject iterates in sorted key order, so the first match goes by key and not by place in
    // the file: "A.*" is tried before "Delete".
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        const QRegularExpression pattern(it.key());
        if (pattern.isValid() && pattern.match(question).hasMatch()) {
            *answer = it.value().toInt(-1);
            break;
        }
    }
    return true;
}

void logAnswer(const QString &kind, const QString &title, const QString &text, int answer)
{
    const QString logPath = qEnvironmentVariable("ZELK_UI_LOG");
    if (logPath.isEmpty())
        return;
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // Compact JSON escapes line breaks inside the texts, so each answer stays on one line of the
    // log.
    const QJsonObject line{{QStringLiteral("kind"), kind},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("answer"), answer}};
    log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace

int ZelkUiAnswers::ask(const QString &kind, const QString &title, const QString &text,
                       const std::function<int()> &show)
{
    int answer = -1;
    // Title and text are searched as one string, "Delete\nSure?" for example; a dot does not match
    // the line break by default.
    if (!answerFromRules(title + QLatin1Char('\n') + text, &answer))
        answer = show();
    logAnswer(kind, title, text, answer);
    return answer;
}

int ZelkUiAnswers::information(QWidget *parent, const QString &title, const QString &text)
{
    return ask(QStringLiteral("information"), title, text,
               [&] { return showInformationBox(parent, title, text, TvMessageBox::OkOnly); });
}
