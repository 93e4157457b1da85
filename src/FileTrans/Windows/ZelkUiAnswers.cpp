#include "FileTrans/Windows/ZelkUiAnswers.h"

#include "CommonFunc/MessageBox/TvMessageBox.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// False without a rules file; otherwise the value of the first matching
// rule (undefined when none matches).
bool ruleFor(const QString &question, QJsonValue *value)
{
    const QString rulesPath = qEnvironmentVariable("ZELK_UI_ANSWERS");
    if (rulesPath.isEmpty())
        return false;
    *value = QJsonValue(QJsonValue::Undefined);
    QFile file(rulesPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("ZelkUiAnswers: rules file cannot be read");
        return true;
    }
    const QJsonObject rules = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        const QRegularExpression pattern(it.key());
        if (pattern.isValid() && pattern.match(question).hasMatch()) {
            *value = it.value();
            break;
        }
    }
    return true;
}

bool answerFromRules(const QString &question, int *answer)
{
    QJsonValue value;
    if (!ruleFor(question, &value))
        return false;
    // "show": the real box all the same (for pictures of it).
    if (value.toString() == QLatin1String("show"))
        return false;
    *answer = value.toInt(-1);
    return true;
}

void logAnswer(const QString &kind, const QString &title, const QString &text, const QJsonValue &answer)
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

} // namespace

int ZelkUiAnswers::ask(const QString &kind, const QString &title, const QString &text,
                       const std::function<int()> &show)
{
    int answer = -1;
    if (!answerFromRules(title + QLatin1Char('\n') + text, &answer))
        answer = show();
    logAnswer(kind, title, text, answer);
    return answer;
}

QStringList ZelkUiAnswers::askPaths(const QString &kind, const QString &title,
                                   const std::function<QStringList()> &show)
{
    QJsonValue value;
    QStringList paths;
    if (!ruleFor(title + QLatin1Char('\n'), &value)) {
        paths = show();
    } else if (value.isString()) {
        paths << value.toString();
    } else {
        for (const QJsonValue &item : value.toArray()) {
            if (item.isString())
                paths << item.toString();
        }
    }
    logAnswer(kind, title, QString(), QJsonArray::fromStringList(paths));
    return paths;
}

QString ZelkUiAnswers::askPath(const QString &kind, const QString &title, const std::function<QString()> &show)
{
    const QStringList paths = askPaths(kind, title, [&] {
        const QString path = show();
        return path.isEmpty() ? QStringList() : QStringList{path};
    });
    return paths.value(0);
}

int ZelkUiAnswers::information(QWidget *parent, const QString &title, const QString &text)
{
    return ask(QStringLiteral("information"), title, text,
               [&] { return showInformationBox(parent, title, text, TvMessageBox::OkOnly); });
}
