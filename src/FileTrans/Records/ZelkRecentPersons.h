#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The colleagues this user last sent to or received from: "persons" in
// dataDirectory()/RecentPersons/<own employee id>/recents_person.ini, one
// "id[seconds since 1970];" per person in the order first remembered.
// Without a signed-in user there is no file: the list stays empty and
// nothing is written.
class ZelkRecentPersons
{
public:
    using Entry = QPair<QString, QString>; // employee id, time text

    // The signed-in user's file; empty without one.
    static QString defaultPath();
    // Reads the file at path (empty: no file); its folder is created when
    // the file does not exist.
    explicit ZelkRecentPersons(const QString &path = defaultPath());

    // The "persons" text as read: items split at ";", id before the first
    // "[", time between the first "[" and the first "]".
    static QList<Entry> parse(const QString &persons);
    static QString format(const QList<Entry> &entries);

    QString path() const { return m_path; }
    QList<Entry> entries() const { return m_entries; }
    // Stamps id with the time now (appended when new) and writes the file.
    void record(const QString &employeeId);

private:
    QString m_path;
    QList<Entry> m_entries;
};
