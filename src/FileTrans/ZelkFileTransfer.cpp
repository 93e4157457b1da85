/*
 * Ties together the UDP and TCP connections, the listener for incoming transfers and the thread
 * that loads the organisation. The constructor obtains the connections and wires the signals;
 * startService then prepares the history database, opens the listener and starts the load. When a
 * load finishes, its records are taken over and the colleagues' status is requested through the
 * TCP connection. The window calls only log a notice.
 */
#include "FileTrans/ZelkFileTransfer.h"

#include "Common/login/VekLoginLibrary.h"
#include "Common/login/VekLoginRecord.h"
#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/TCPServiceServerListen.h"
#include "FileTrans/Connection/UDPConnection.h"
#include "FileTrans/ZelkFileTransUtils.h"
#include "FileTrans/ZelkGetOrganizationThread.h"
#include "FileTrans/ZelkFileTransferOptionIntf.h"
#include "FileTrans/ZelkTransHistoryDBManager.h"
#include "FileTrans/ZelkTransStatusInfo.h"

#include <QDebug>
#include <QMetaType>

namespace {

// The windows come with the transfer windows; until then each operation
// says so once.
void notYet(bool &said, const char *what)
{
    if (said)
        return;
    said = true;
    qInfo() << "file transfer:" << what << "is not available in this build";
}

} // namespace

ZelkFileTransfer::ZelkFileTransfer()
{
    m_udp = UDPConnection::getInstance();
    m_tcp = TCPConnection::getInstance(this);
    // The employee record is a process-wide singleton, so entries from an earlier module object
    // would otherwise remain.
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
    m_orgThread = new ZelkGetOrganizationThread;
    connect(m_orgThread, &ZelkGetOrganizationThread::sigChecked, this, &ZelkFileTransfer::slotOrgFinshed);
    connect(m_tcp, &TCPConnection::sigKickout, this, &ZelkFileTransfer::slotKickOut);
}

ZelkFileTransfer::~ZelkFileTransfer()
{
    TCPConnection::releaseInstance();
    m_tcp = nullptr;
    UDPConnection::releaseInstance();
    m_udp = nullptr;
    TCPServiceServerListen::releaseInstance();
    // Waits for a load in progress; its signals go nowhere after this.
    delete m_orgThread;
    m_orgThread = nullptr;
    // The list holds plain pointers, so it is emptied before the organisation handles are
    // released, which may free the records.
    m_employees.clear();
    m_organization.reset();
    m_askedOrganization.reset();
}

bool ZelkFileTransfer::currentLoginRecord(VekLoginRecord *record)
{
    return VekLoginLibrary::copyCurrentUser(record);
}

bool ZelkFileTransfer::currentEmployeeInfo(ST_EmployeeInfoTansfer &employee)
{
    VekLoginRecord record;
    if (!currentLoginRecord(&record))
        return false;
    employee.employeeId = record.employeeId;
    // The field names differ between the two records: organizationId fills cloudId, and
    // cloudAccountId fills customerId.
    employee.cloudId = record.organizationId;
    employee.customerId = record.cloudAccountId;
    employee.loginCode = record.loginCode;
    employee.realName = record.userName;
    employee.ipv4List = getIPv4IP();
    return true;
}

void ZelkFileTransfer::showSendFileWindow()
{
    showSendFileWindow(QList<QUrl>());
}

void ZelkFileTransfer::showSendFileWindow(const QList<QUrl> &)
{
    // Each window function has its own flag, so each logs once per process; the overload without
    // files shares this one.
    static bool said = false;
    notYet(said, "the send-files window");
}

int ZelkFileTransfer::startService()
{
    // Queued signals can carry this type between threads only once it is registered, so this comes
    // before the listener and the load start.
    qRegisterMetaType<ZelkTransStatusInfo>("ZelkTransStatusInfo");
    m_kickedOut.store(false);
    ZelkTransHistoryDBManager().CreateDB();
    TCPServiceServerListen::createInstance(m_tcp);
    if (!m_orgThread->isRunning())
        m_orgThread->start();
    m_organizationLoaded = false;
    return 0;
}

void ZelkFileTransfer::showTransHistory()
{
    static bool said = false;
    notYet(said, "the transfer history");
}

void ZelkFileTransfer::reloadOrganization()
{
    // While a load is running the request is dropped and the loaded flag keeps its value. The
    // previous records stay in use until the new load reports.
    if (m_orgThread && !m_orgThread->isRunning()) {
        m_orgThread->start();
        m_organizationLoaded = false;
    }
}

void ZelkFileTransfer::slotOrgFinshed()
{
    m_employees = m_orgThread->employeeList();
    // List and organisation are replaced together, so the handle kept here matches the load the
    // pointers came from.
    m_organization = m_orgThread->organization();
    m_organizationLoaded = true;
    // An empty organisation still counts as loaded, but no status request is sent.
    if (m_employees.isEmpty())
        return;
    // Remembers the organisation only when the request was accepted, so m_askedOrganization can
    // differ from m_organization after a load before sign-in.
    if (m_tcp->GetEmployeeStatusAndIP(m_employees))
        m_askedOrganization = m_organization;
    else
        qInfo() << "organisation loaded before sign-in: colleagues' status asked later";
}

void ZelkFileTransfer::showOrganizationWindow(const QPoint &)
{
    static bool said = false;
    notYet(said, "the organisation window");
}

void ZelkFileTransfer::slotKickOut()
{
    // Stays set until startService clears it.
    m_kickedOut.store(true);
}
