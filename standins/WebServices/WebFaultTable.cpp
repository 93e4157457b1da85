/*
 * Turns fault definitions, given as JSON or as a short command-line text, into records, and picks
 * the one that applies to a request path. fromArgument rewrites its text as a JSON object and
 * hands it to fromJson, so both forms pass the same checks. The table holds one entry per prefix,
 * because add removes an equal one first. take and mutated both go through match and so agree on
 * the entry for a path, but only take uses up a count.
 */
#include "WebFaultTable.h"

#include <QJsonDocument>

QJsonObject WebFault::toJson() const
{
    // Writes only what differs from the defaults, under the member names fromJson reads, so the
    // result can be read back. Reset and count are tested with >= 0 because -1 is their unset
    // value and a reset after 0 bytes is a real setting.
    QJsonObject o;
    o.insert(QStringLiteral("path"), prefix);
    if (status)
        o.insert(QStringLiteral("status"), status);
    if (hasBody)
        o.insert(QStringLiteral("body"), QString::fromUtf8(body));
    if (badJson)
        o.insert(QStringLiteral("badjson"), true);
    if (empty)
        o.insert(QStringLiteral("empty"), true);
    if (delayMs)
        o.insert(QStringLiteral("delay"), delayMs);
    if (silent)
        o.insert(QStringLiteral("silent"), true);
    if (resetAfter >= 0)
        o.insert(QStringLiteral("reset"), double(resetAfter));
    if (truncate)
        o.insert(QStringLiteral("truncate"), true);
    if (endless)
        o.insert(QStringLiteral("endless"), true);
    if (noRange)
        o.insert(QStringLiteral("norange"), true);
    if (rate)
        o.insert(QStringLiteral("rate"), double(rate));
    if (close)
        o.insert(QStringLiteral("close"), true);
    if (mutate)
        o.insert(QStringLiteral("mutate"), true);
    if (count >= 0)
        o.insert(QStringLiteral("count"), count);
    return o;
}

bool WebFault::fromJson(const QJsonObject &o, WebFault *out, QString *error)
{
    WebFault f;
    f.prefix = o.value(QLatin1String("path")).toString();
    if (!f.prefix.startsWith('/')) {
        *error = QStringLiteral("a fault needs a \"path\" prefix starting with /");
        return false;
    }
    // 9.0e15 lies below 2^53, so whole numbers up to it are exact in a double and the cast to
    // qint64 cannot overflow. A fraction is cut off: 2.7 is stored as 2.
    auto number = [&](const QString &key, qint64 min, qint64 *value) {
        const QJsonValue v = o.value(key);
        // A bare switch ("reset": true) means its smallest value.
        if (v.isBool() && v.toBool()) {
            *value = min;
            return true;
        }
        if (!v.isDouble() || v.toDouble() < double(min) || v.toDouble() > 9.0e15) {
            *error = QStringLiteral("\"%1\" needs a number from %2").arg(key).arg(min);
            return false;
        }
        *value = qint64(v.toDouble());
        return true;
    };
    auto flag = [&](const QString &key, bool *value) {
        const QJsonValue v = o.value(key);
        if (!v.isBool()) {
            *error = QStringLiteral("\"%1\" is a switch (true or false)").arg(key);
            return false;
        }
        *value = v.toBool();
        return true;
    };
    // Values go into the local f, and *out is written only after the last key has passed, so a
    // failed call leaves the caller's fault as it was.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        qint64 n = 0;
        bool ok = true;
        if (key == QLatin1String("path") || key == QLatin1String("cmd")) {
            continue;
        } else if (key == QLatin1String("status")) {
            ok = number(key, 100, &n) && n <= 599;
            f.status = int(n);
            // number may have set a more exact text already, which is kept. The same test means
            // that error has to come in empty for the range text to appear.
            if (!ok && error->isEmpty())
                *error = QStringLiteral("\"status\" must be from 100 to 599");
        } else if (key == QLatin1String("body")) {
            if (!it.value().isString()) {
                *error = QStringLiteral("\"body\" is a text");
                return false;
            }
            f.hasBody = true;
            f.body = it.value().toString().toUtf8();
        } else if (key == QLatin1String("badjson")) {
            ok = flag(key, &f.badJson);
        } else if (key == QLatin1String("empty")) {
            ok = flag(key, &f.empty);
        } else if (key == QLatin1String("delay")) {
            ok = number(key, 0, &n) && n <= 3600000;
            f.delayMs = int(n);
        } else if (key == QLatin1String("silent")) {
            ok = flag(key, &f.silent);
        } else if (key == QLatin1String("reset")) {
            ok = number(key, 0, &n);
            f.resetAfter = n;
        } else if (key == QLatin1String("truncate")) {
            ok = flag(key, &f.truncate);
        } else if (key == QLatin1String("endless")) {
            ok = flag(key, &f.endless);
        } else if (key == QLatin1String("norange")) {
            ok = flag(key, &f.noRange);
        } else if (key == QLatin1String("rate")) {
            ok = number(key, 1, &n);
            f.rate = n;
        } else if (key == QLatin1String("close")) {
            ok = flag(key, &f.close);
        } else if (key == QLatin1String("mutate")) {
            ok = flag(key, &f.mutate);
        } else if (key == QLatin1String("count")) {
            ok = number(key, 1, &n) && n <= 1000000000;
            f.count = int(n);
        } else {
            *error = QStringLiteral("unknown fault \"%1\"").arg(key);
            return false;
        }
        if (!ok) {
            if (error->isEmpty())
                *error = QStringLiteral("bad value of \"%1\"").arg(key);
            return false;
        }
    }
    *out = f;
    return true;
}

bool WebFault::fromArgument(const QString &argument, WebFault *out, QString *error)
{
    // The first = ends the path, so a prefix given this way cannot contain one. An index of 0
    // would mean an empty path.
    const int eq = argument.indexOf('=');
    if (eq <= 0) {
        *error = QStringLiteral("--fault needs PATH=FAULT");
        return false;
    }
    const QString definition = argument.mid(eq + 1);
    QJsonObject o;
    if (definition.startsWith('{')) {
        o = QJsonDocument::fromJson(definition.toUtf8()).object();
        // Invalid JSON and {} both end up as an empty object here, and both are refused.
        if (o.isEmpty()) {
            *error = QStringLiteral("--fault: FAULT is not a JSON object");
            return false;
        }
    } else {
        // "status:503,count:2,close" becomes {"status": 503, "count": 2, "close": true}. Commas
        // split first, so a body with a comma needs the JSON form; a second colon stays in the
        // value.
        for (const QString &item : definition.split(',', Qt::SkipEmptyParts)) {
            const int colon = item.indexOf(':');
            const QString key = colon < 0 ? item : item.left(colon);
            if (colon < 0) {
                o.insert(key, true);
                continue;
            }
            const QString value = item.mid(colon + 1);
            bool isNumber = false;
            const double n = value.toDouble(&isNumber);
            // A body stays text even when it looks like a number, since fromJson accepts only a
            // string for it.
            if (key == QLatin1String("body") || !isNumber)
                o.insert(key, value);
            else
                o.insert(key, n);
        }
    }
    // Set last, so the path before the = wins over a "path" inside the JSON.
    o.insert(QStringLiteral("path"), argument.left(eq));
    return fromJson(o, out, error);
}

void WebFaultTable::add(const WebFault &fault)
{
    clear(fault.prefix);
    m_faults.append(fault);
}

void WebFaultTable::clear(const QString &prefix)
{
    if (prefix.isEmpty()) {
        m_faults.clear();
        return;
    }
    // Runs backwards, so that removing an entry does not shift the ones still to be looked at.
    for (int i = m_faults.size() - 1; i >= 0; --i) {
        if (m_faults[i].prefix == prefix)
            m_faults.removeAt(i);
    }
}

int WebFaultTable::match(const QString &path) const
{
    int best = -1;
    for (int i = 0; i < m_faults.size(); ++i) {
        // Plain text comparison, not by path segment: "/a" also matches "/ab". With "/" and
        // "/files/" in the table, "/files/x" gets the second.
        if (path.startsWith(m_faults[i].prefix) && (best < 0 || m_faults[i].prefix.size() > m_faults[best].prefix.size()))
            best = i;
    }
    return best;
}

WebFault WebFaultTable::take(const QString &path)
{
    const int i = match(path);
    if (i < 0)
        return WebFault();
    // Copied before the count drops, as the entry may be removed. With count 2 the first call
    // leaves 1 and the second removes the entry; -1 is not counted down.
    const WebFault f = m_faults[i];
    if (m_faults[i].count > 0 && --m_faults[i].count == 0)
        m_faults.removeAt(i);
    return f;
}

bool WebFaultTable::mutated(const QString &path) const
{
    const int i = match(path);
    return i >= 0 && m_faults[i].mutate;
}
