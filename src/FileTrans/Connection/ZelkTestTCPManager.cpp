/*
 * Runs a set of server connections on a thread of its own, built from id and name pairs that the
 * constructor copies before the thread starts. The destructor ends the event loop and waits for
 * run() to finish.
 */
#include "FileTrans/Connection/ZelkTestTCPManager.h"

#include "Common/system/ZelkConfigIni.h"
#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"

#include <QDebug>

#include <memory>
#include <vector>

ZelkTestTCPManager::ZelkTestTCPManager(const QMap<QString, ST_EmployeeInfo *> &colleagues, QObject *parent)
    : QThread(parent)
{
    for (auto it = colleagues.cbegin(); it != colleagues.cend(); ++it) {
        const ST_EmployeeInfo *e = it.value();
        // A null record becomes an empty pair, which run() logs and skips.
        m_colleagues.append(e ? qMakePair(e->employeeId, e->realName) : qMakePair(QString(), QString()));
    }
}

ZelkTestTCPManager::~ZelkTestTCPManager()
{
    // wait() must follow quit(): a QThread may not be destroyed while its thread still runs.
    quit();
    wait();
    qInfo() << "~ZelkTestTCPManager()";
}

bool ZelkTestTCPManager::isSwitchedOn()
{
#ifdef ZELK_FT_LOAD_TEST
    bool ok = false;
    return ZelkConfigIni::value(QStringLiteral("TestTCPSwitch"), 0, true).toInt(&ok) == 1 && ok;
#else
    return false;
#endif
}

void ZelkTestTCPManager::run()
{
    // Local to run(), so the connections are created and destroyed on this thread, the latter once
    // exec() has returned.
    std::vector<std::unique_ptr<TCPConnection>> connections;
    for (const auto &colleague : qAsConst(m_colleagues)) {
        ST_EmployeeInfoTansfer local;
        ZelkLocalIdentity::current(local);
        if (colleague.first.isEmpty()) {
            qInfo() << "TCP test login client NULL";
            continue;
        }
        if (colleague.first == local.employeeId)
            continue;
        ST_EmployeeInfoTansfer test;
        test.employeeId = colleague.first;
        test.realName = colleague.second;
        test.ipv4List = local.ipv4List;
        connections.emplace_back(new TCPConnection(test));
        ++m_connections;
    }
    exec();
}
