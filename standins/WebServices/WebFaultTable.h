#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// Misbehaviour switched on per path prefix, by "--fault PATH=FAULT" or by a
// control line; each entry optionally for the next `count` requests only.
struct WebFault
{
    QString prefix;
    int status = 0;
    bool hasBody = false;
    QByteArray body;
    bool badJson = false;
    bool empty = false;
    int delayMs = 0;
    bool silent = false;
    qint64 resetAfter = -1; // body bytes before the reset; 0 = at once
    bool truncate = false;
    bool endless = false;
    bool noRange = false;
    qint64 rate = 0;
    bool close = false;
    bool mutate = false;
    int count = -1; // -1: until cleared

    QJsonObject toJson() const;
    // From a JSON object ({"path": ..., "status": 500, ...}); false with a
    // reason for unknown members or bad values.
    static bool fromJson(const QJsonObject &o, WebFault *out, QString *error);
    // From "PATH=FAULT", FAULT a JSON object or "key[:value],key[:value]...".
    static bool fromArgument(const QString &argument, WebFault *out, QString *error);
};

class WebFaultTable
{
public:
    // Replaces an entry of the same prefix.
    void add(const WebFault &fault);
    // Every entry, or only the one of this prefix.
    void clear(const QString &prefix = QString());
    // The entry of the longest matching prefix, counted as used; null
    // fault (empty prefix) when none applies.
    WebFault take(const QString &path);
    // The "mutate" state of a path without using up a count: a file's
    // validators must stay the same across the requests of one download.
    bool mutated(const QString &path) const;
    QList<WebFault> entries() const { return m_faults; }

private:
    int match(const QString &path) const;
    QList<WebFault> m_faults;
};
