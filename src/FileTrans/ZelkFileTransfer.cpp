#include "FileTrans/ZelkFileTransfer.h"

#include "Common/login/VekLoginLibrary.h"
#include "Common/login/VekLoginRecord.h"
#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/TCPServiceServerListen.h"
#include "FileTrans/Connection/UDPConnection.h"
#include "FileTrans/ZelkFileTransUtils.h"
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
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
    connect(m_tcp, &TCPConnection::sigKickout, this, &ZelkFileTransfer::slotKickOut);
}

ZelkFileTransfer::~ZelkFileTransfer()
{
    TCPConnection::releaseInstance();
    m_tcp = nullptr;
    UDPConnection::releaseInstance();
    m_udp = nullptr;
    TCPServiceServerListen::releaseInstance();
    m_employees.clear();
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
    static bool said = false;
    notYet(said, "the send-files window");
}

int ZelkFileTransfer::startService()
{
    qRegisterMetaType<ZelkTransStatusInfo>("ZelkTransStatusInfo");
    m_organizationLoaded = false;
    m_kickedOut.store(false);
    ZelkTransHistoryDBManager().CreateDB();
    TCPServiceServerListen::createInstance(m_tcp);
    return 0;
}

void ZelkFileTransfer::showTransHistory()
{
    static bool said = false;
    notYet(said, "the transfer history");
}

void ZelkFileTransfer::reloadOrganization()
{
    static bool said = false;
    notYet(said, "the organisation fetch");
}

void ZelkFileTransfer::showOrganizationWindow(const QPoint &)
{
    static bool said = false;
    notYet(said, "the organisation window");
}

void ZelkFileTransfer::slotKickOut()
{
    m_kickedOut.store(true);
}
