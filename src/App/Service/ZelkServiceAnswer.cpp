/*
 * Sorts service answers before their content is used: failed() singles out empty and "Error"
 * replies, while parse() turns malformed JSON into a null document, so a caller has to check both
 * results.
 */
#include "App/Service/ZelkServiceAnswer.h"

#include "Common/log/VekDebugUtils.h"

#include <QJsonParseError>

namespace ZelkServiceAnswer {

bool failed(const QString &answer)
{
    return answer.isEmpty() || answer.compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0;
}

QJsonDocument parse(const QString &answer)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QString(answer).remove(QLatin1Char('\n')).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        VekDebugUtils::traceLog(QStringLiteral("JsonPars Error:"), answer);
        return QJsonDocument();
    }
    return doc;
}

} // namespace ZelkServiceAnswer
