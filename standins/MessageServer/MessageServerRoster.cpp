/*
 * Loads employee ids from saved organisation replies and answers sign-in questions from a map of
 * company to id set. load checks the whole reply before it touches the map, so a refused file
 * changes nothing, and a second file for the same company adds to its ids. Once one file is
 * loaded, a company without a roster is refused.
 */
#include "MessageServerRoster.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool MessageServerRoster::load(const QString &company, const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("roster %1: cannot read %2: %3").arg(company, path, file.errorString());
        return false;
    }
    QByteArray text = file.readAll();
    // A raw line feed inside a string is invalid JSON and would fail the parse; between tokens it
    // is only white space, so all can go.
    text.replace('\n', QByteArray());
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    const QJsonObject root = doc.object();
    const QJsonValue list = root.value(QStringLiteral("rightBackJson")).toObject().value(QStringLiteral("employeeList"));
    // success must be the boolean true; the text "true" or the number 1 does not match.
    if (doc.isNull() || root.value(QStringLiteral("success")) != QJsonValue(true) || !list.isArray()
        || list.toArray().isEmpty()) {
        *error = QStringLiteral("roster %1: %2 is not an organisation reply with employees").arg(company, path);
        return false;
    }
    // This creates the entry even if no employee has an id; the company is then known but nobody
    // may sign in for it.
    QSet<QString> &ids = m_employees[company];
    for (const QJsonValue &e : list.toArray()) {
        const QString id = e.toObject().value(QStringLiteral("employeeId")).toString();
        if (!id.isEmpty())
            ids.insert(id);
    }
    return true;
}

bool MessageServerRoster::allows(const QString &company, const QString &employeeId) const
{
    if (m_employees.isEmpty())
        return true;
    const auto it = m_employees.constFind(company);
    return it != m_employees.constEnd() && it->contains(employeeId);
}
