#pragma once

#include "FileTrans/Records/ST_EmployeeInfo.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QThread>

#include <atomic>

// Load test of the message server: signs in one extra connection for each
// colleague (but the local user), all living on this thread's event loop.
// Only builds with ZELK_FT_LOAD_TEST let the "TestTCPSwitch" setting start it.
class ZelkTestTCPManager : public QThread
{
    Q_OBJECT

public:
    // Takes copies of the ids and names; the records need not outlive it.
    explicit ZelkTestTCPManager(const QMap<QString, ST_EmployeeInfo *> &colleagues, QObject *parent = nullptr);
    ~ZelkTestTCPManager() override;

    // "TestTCPSwitch" = 1 in config.ini, in a build made for load tests.
    static bool isSwitchedOn();

    // Connections created by run().
    int connectionCount() const { return m_connections.load(); }

protected:
    void run() override;

private:
    Q_DISABLE_COPY(ZelkTestTCPManager)

    QList<QPair<QString, QString>> m_colleagues; // employee id, real name; key order
    std::atomic<int> m_connections{0};
};
