#pragma once

#include "Common/system/VekThread.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_OrganizationNode.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

#include <memory>

class ZelkManagerServerOperation;

// Fetches the organisation tree on a worker thread, keeps the last good
// reply as a per-user cache and falls back to it when the service fails.
// Can be started again for a reload; each load builds a new tree.
class ZelkGetOrganizationThread : public VekThread
{
    Q_OBJECT

public:
    explicit ZelkGetOrganizationThread(QObject *parent = nullptr);
    ~ZelkGetOrganizationThread() override;

    // The employees of the last load from the web service (empty after a
    // load that fell back to the cache). Read after sigChecked.
    QList<ST_EmployeeInfo *> employeeList() const;
    // The last delivered load (holds the tree and the records); null when
    // none was delivered.
    QSharedPointer<ZelkOrganizationLoad> organization() const;

    // The tree of the cache file; null when there is none.
    QSharedPointer<ZelkOrganizationLoad> LoadOrganizationlistBufferInfo();
    void writeCache(const QString &reply);
    // Empty when the employee id cannot name a folder.
    QString cacheFilePath() const;

signals:
    void sigServerOrganization(ST_OrganizationNode *root);
    void sigChecked();

protected:
    void doRun() override;

private:
    Q_DISABLE_COPY(ZelkGetOrganizationThread)

    ZelkManagerServerOperation *operation();

    QString m_employeeId;
    mutable QMutex m_mutex;
    QSharedPointer<ZelkOrganizationLoad> m_load;
    QList<ST_EmployeeInfo *> m_employeeList;
    std::unique_ptr<ZelkManagerServerOperation> m_operation;
};
