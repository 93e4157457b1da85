/*
 * Writes timed JSON records to a file and ignores them while none is open, so a caller can write
 * without asking first.
 */
#include "MessageServerTrace.h"

#include <QJsonDocument>

MessageServerTrace::MessageServerTrace()
{
    m_clock.start();
}

bool MessageServerTrace::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error = QStringLiteral("cannot write the trace %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void MessageServerTrace::write(QJsonObject record)
{
    if (!m_file.isOpen())
        return;
    // Replaces an "ms" the caller may have set.
    record.insert(QStringLiteral("ms"), double(m_clock.elapsed()));
    m_file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
    m_file.write("\n");
    // Flushed after each record, so that a reader can follow the file and a crash does not lose
    // the last lines.
    m_file.flush();
}
