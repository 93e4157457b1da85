/*
 * Remembers when the user last dealt with each colleague, as text under one key of an ini file.
 * The constructor reads the file once through parse; after that the list in memory leads, and
 * record rewrites the whole value through format.
 */
#include "FileTrans/Records/ZelkRecentPersons.h"

#include "FileTrans/Records/ZelkFileTransConstants.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"

#include "Interfaces/VekLoginRecord.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString PersonsKey = QStringLiteral("persons");
}

QString ZelkRecentPersons::defaultPath()
{
    VekLoginRecord record;
    if (!ZelkLocalIdentity::loginRecord(&record) || record.employeeId.isEmpty())
        return QString();
    return dataDirectory() + QStringLiteral("/RecentPersons/") + record.employeeId + QLatin1Char('/')
           + ZelkFileTransConstants::RecentPersonsFileName;
}

ZelkRecentPersons::ZelkRecentPersons(const QString &path)
    : m_path(path)
{
    // An empty path gives a list that lives in memory only; record then skips the writing too.
    if (m_path.isEmpty())
        return;
    if (!QFileInfo::exists(m_path))
        QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile probe(m_path);
    // Opening for reading and writing also creates a missing file. If it cannot be opened, the
    // list stays empty.
    if (!probe.open(QIODevice::ReadWrite))
        return;
    probe.close();
    QSettings settings(m_path, QSettings::IniFormat);
    m_entries = parse(settings.value(PersonsKey).toString());
}

QList<ZelkRecentPersons::Entry> ZelkRecentPersons::parse(const QString &persons)
{
    QList<Entry> out;
    for (const QString &part : persons.trimmed().split(QLatin1Char(';'))) {
        if (part.isEmpty())
            continue;
        const int open = part.indexOf(QLatin1Char('['));
        // "12[1700000000];34" gives 12 with its time and 34 with an empty one. Without a "]" after
        // the "[", the rest of the item is the time.
        const int close = part.indexOf(QLatin1Char(']'));
        const QString id = open < 0 ? part : part.left(open);
        QString time;
        if (open >= 0)
            time = close > open ? part.mid(open + 1, close - open - 1) : part.mid(open + 1);
        out.append(qMakePair(id, time));
    }
    return out;
}

QString ZelkRecentPersons::format(const QList<Entry> &entries)
{
    QString text;
    // Every item ends in ";", and parse skips the empty part this leaves at the end.
    for (const Entry &entry : entries)
        text += QStringLiteral("%1[%2]").arg(entry.first, entry.second) + QLatin1Char(';');
    return text;
}

void ZelkRecentPersons::record(const QString &employeeId)
{
    const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
    bool found = false;
    for (Entry &entry : m_entries) {
        if (entry.first == employeeId) {
            // Updated in place, so a known person keeps his position.
            entry.second = now;
            found = true;
            break;
        }
    }
    if (!found)
        m_entries.append(qMakePair(employeeId, now));
    if (m_path.isEmpty())
        return;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(PersonsKey, format(m_entries));
    settings.sync();
}
