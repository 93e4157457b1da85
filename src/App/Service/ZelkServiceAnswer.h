#pragma once

#include <QJsonDocument>
#include <QString>

// Answers of the web services as the service workers judge them.
namespace ZelkServiceAnswer {

// No answer, or the services' failure text "Error" in any letter case.
bool failed(const QString &answer);
// The answer without line feeds, parsed; a parse failure is traced with
// "JsonPars Error:" and gives a null document.
QJsonDocument parse(const QString &answer);

} // namespace ZelkServiceAnswer
