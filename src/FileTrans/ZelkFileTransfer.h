#pragma once

#include "Common/plugin/ZelkFileTransferIntf.h"
#include "FileTrans/ST_EmployeeInfo.h"
#include "FileTrans/ST_EmployeeInfoTansfer.h"

#include <QList>

#include <atomic>

class TCPConnection;
class UDPConnection;
struct VekLoginRecord;

// The plug-in's module object: owns the local-network presence and the
// server link for its whole life and answers the main program's calls.
class ZelkFileTransfer : public ZelkFileTransferIntf
{
    Q_OBJECT

public:
    ZelkFileTransfer();
    ~ZelkFileTransfer() override;

    void showSendFileWindow() override;
    void showSendFileWindow(const QList<QUrl> &urls) override;
    int startService() override;
    void showTransHistory() override;
    void reloadOrganization() override;
    bool isOrganizationLoaded() override { return m_organizationLoaded; }
    // Read from the main program's sign-in watch thread.
    bool isKickedOut() override { return m_kickedOut.load(); }
    void showOrganizationWindow(const QPoint &screenPoint) override;

    TCPConnection *tcpConnection() const { return m_tcp; }
    UDPConnection *udpConnection() const { return m_udp; }

    // The local user's identity from the current login record; false, with
    // the record untouched, without a login library or record.
    static bool currentEmployeeInfo(ST_EmployeeInfoTansfer &employee);
    static bool currentLoginRecord(VekLoginRecord *record);

private slots:
    void slotKickOut();

private:
    Q_DISABLE_COPY(ZelkFileTransfer)

    UDPConnection *m_udp = nullptr;
    TCPConnection *m_tcp = nullptr;
    bool m_organizationLoaded = false;
    std::atomic<bool> m_kickedOut{false};
    QList<ST_EmployeeInfo *> m_employees;
};
