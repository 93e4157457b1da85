#pragma once

#include "Common/plugin/ZelkFileTransferIntf.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"
#include "FileTrans/Windows/ZelkTransModuleActions.h"

#include <QList>
#include <QSharedPointer>
#include <QStringList>
#include <QUrl>

#include <atomic>

class QTimer;
class TCPConnection;
class UDPConnection;
class ZelkGetOrganizationThread;
class ZelkChooseFileForm;
class ZelkReceiveJob;
class ZelkOrgForm;
class ZelkTransHistoryForm;
class ZelkNetworkWatch;
struct VekLoginRecord;

// The plug-in's module object: owns the local-network presence and the
// server link for its whole life and answers the main program's calls. It
// answers for the lower floors too: their notices become boxes, and
// receptions without a window get their questions answered here.
class ZelkFileTransfer : public ZelkFileTransferIntf, public ZelkTransModuleActions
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

    // Files dropped on a colleague: a new window sends them to him at once;
    // an open window only takes the files.
    // holder: the organisation load the record belongs to (the window keeps
    // it alive through a reload).
    void sendFilesToEmployee(ST_EmployeeInfo *employee, const QList<QUrl> &urls,
                             const QSharedPointer<ZelkOrganizationLoad> &holder = {}) override;
    QList<ZelkChooseFileForm *> sendWindows() const { return m_sendWindows; }
    ZelkTransHistoryForm *historyWindow() const { return m_historyWindow; }
    ZelkOrgForm *organizationWindow() const { return m_orgWindow; }
    // Each offer opens its receive window (on by default); test agents
    // that answer offers themselves turn it off before startService.
    void setReceiveWindows(bool on) { m_receiveWindows = on; }

    TCPConnection *tcpConnection() const { return m_tcp; }
    UDPConnection *udpConnection() const { return m_udp; }
    ZelkGetOrganizationThread *organizationThread() const override { return m_orgThread; }
    // The colleagues of the last organisation load.
    const QList<ST_EmployeeInfo *> &colleagues() const { return m_employees; }

    // The local user's identity from the current login record; false, with
    // the record untouched, without a login library or record.
    // Kept while a module exists and forgotten on a network change. These
    // forward to ZelkLocalIdentity, which the lower floors ask themselves.
    static bool currentEmployeeInfo(ST_EmployeeInfoTansfer &employee);
    static void forgetLocalIdentity();
    static bool currentLoginRecord(VekLoginRecord *record);
    // Shows the server link's notices as information boxes while it lives.
    static void showNoticesOf(TCPConnection *connection);

private slots:
    void slotOrgFinshed();
    void slotDestroyFileWindow(ZelkChooseFileForm *window);
    void slotCloseFileWindow(ZelkChooseFileForm *window);
    void slotWaitFinshed();
    void slotKickOut();
    void slotReceiveJob(ZelkReceiveJob *job);
    void slotOfferNotTaken(const QString &text);

private:
    Q_DISABLE_COPY(ZelkFileTransfer)

    // The open window takes the files, or a new one is made (null when the
    // connections are missing); created tells which.
    ZelkChooseFileForm *sendWindowFor(const QList<QUrl> &urls, bool *created);
    static void cacheLocalIdentity(bool on);
    // Starts a load of the organisation unless one runs; false when one runs.
    bool startOrganizationLoad();
    // The offers not taken, in one box at a time.
    void showOffersNotTaken();

    QList<ZelkChooseFileForm *> m_sendWindows;
    ZelkTransHistoryForm *m_historyWindow = nullptr;
    ZelkOrgForm *m_orgWindow = nullptr;
    bool m_sendWindowClosing = false;
    QTimer *m_waitTimer = nullptr;
    QList<QUrl> m_keptUrls;
    bool m_receiveWindows = true;
    ZelkNetworkWatch *m_networkWatch = nullptr;
    bool m_listening = false;
    // Offers refused on their face, waiting for their box, and how many
    // more only the log holds; a box is up or about to come while
    // m_notTakenShown.
    QStringList m_offersNotTaken;
    int m_offersNotShown = 0;
    bool m_notTakenShown = false;

    UDPConnection *m_udp = nullptr;
    TCPConnection *m_tcp = nullptr;
    ZelkGetOrganizationThread *m_orgThread = nullptr;
    bool m_organizationLoaded = false;
    // From the start of a load until its report arrives.
    bool m_orgLoading = false;
    std::atomic<bool> m_kickedOut{false};
    QList<ST_EmployeeInfo *> m_employees;
    // Keeps the records of m_employees alive.
    QSharedPointer<ZelkOrganizationLoad> m_organization;
};
