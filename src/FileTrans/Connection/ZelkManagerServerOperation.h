#pragma once

#include "FileTrans/Records/ZelkOrganizationLoad.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

// Client of the organisation web service and parser of its reply (also of
// the cached copy). Parsing keeps no state of its own, so one object can
// serve several loads.
class ZelkManagerServerOperation : public QObject
{
    Q_OBJECT

public:
    // Replies above this count as failed: an organisation of any real size
    // is far below it, and a runaway body must not reach the cache.
    static constexpr qint64 MaxReplyBytes = 16 * 1024 * 1024;

    // Company id and name from the current login record.
    explicit ZelkManagerServerOperation(QObject *parent = nullptr);
    ZelkManagerServerOperation(const QString &companyId, const QString &companyName, QObject *parent = nullptr);

    // Asks the web service for the tree and parses it. reply receives the
    // text to cache, empty when the request failed or was too large.
    QSharedPointer<ZelkOrganizationLoad> loadOrganizationlistServerInfo(QString &reply);
    // Never null; isParsed() tells whether the text held an organisation.
    QSharedPointer<ZelkOrganizationLoad> parseOrganization(const QString &reply) const;

    QString companyId() const { return m_companyId; }
    QString companyName() const { return m_companyName; }

private:
    Q_DISABLE_COPY(ZelkManagerServerOperation)

    QMap<QString, QString> m_headers;
    QString m_companyId;
    QString m_companyName;
};
