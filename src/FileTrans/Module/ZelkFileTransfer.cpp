#include "FileTrans/Module/ZelkFileTransfer.h"

#include "Controls/ZelkLook.h"
#include "Controls/ZelkWindowPlacement.h"
#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/UDPConnection.h"
#include "FileTrans/Connection/ZelkColleagueLookup.h"
#include "FileTrans/Connection/ZelkGetOrganizationThread.h"
#include "FileTrans/Connection/ZelkNetworkWatch.h"
#include "FileTrans/Connection/ZelkRelayConnection.h"
#include "FileTrans/Engine/TCPServiceServerListen.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"
#include "FileTrans/Records/ZelkTransStatusInfo.h"
#include "FileTrans/Windows/OrgPanel/ZelkOrgForm.h"
#include "FileTrans/Windows/ZelkChooseFileForm.h"
#include "FileTrans/Windows/ZelkRecieveFileForm.h"
#include "FileTrans/Windows/ZelkTransHistoryForm.h"
#include "FileTrans/Windows/ZelkUiAnswers.h"

#include <QDebug>
#include <QMetaType>
#include <QPointer>
#include <QTimer>

namespace {

// A reception's questions while it has no window: an installed
// ZelkUiAnswerer answers them, else the job's own default answer holds (no
// box without a window).
int unattendedAnswer(ZelkReceiveJob::Question question, const QString &text)
{
    static const char *const kinds[] = {"questionAll", "questionAcceptAll", "question", "information"};
    return ZelkUiAnswers::ask(QString::fromLatin1(kinds[question]), QStringLiteral("文件传输"), text,
                              [question] { return ZelkReceiveJob::defaultAnswer(question); });
}

} // namespace

ZelkFileTransfer::ZelkFileTransfer()
{
    // The plug-in's windows take the one look (already there inside Zelk).
    ZelkLook::applyToApplication();
    // The identity (login record and addresses) is asked for at every
    // verification, announcement and history row: once, then again only
    // when an address comes or goes.
    m_networkWatch = new ZelkNetworkWatch(this);
    if (m_networkWatch->isActive()) {
        cacheLocalIdentity(true);
        connect(m_networkWatch, &ZelkNetworkWatch::sigChanged, this, [] { forgetLocalIdentity(); });
    }
    m_udp = UDPConnection::getInstance();
    m_tcp = TCPConnection::getInstance(this);
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
    m_orgThread = new ZelkGetOrganizationThread;
    connect(m_orgThread, &ZelkGetOrganizationThread::sigChecked, this, &ZelkFileTransfer::slotOrgFinshed);
    connect(m_tcp, &TCPConnection::sigKickout, this, &ZelkFileTransfer::slotKickOut);
    showNoticesOf(m_tcp);
}

void ZelkFileTransfer::showNoticesOf(TCPConnection *connection)
{
    connect(connection, &TCPConnection::sigNotice, connection,
            [](const QString &title, const QString &text) { ZelkUiAnswers::information(nullptr, title, text); });
}

ZelkFileTransfer::~ZelkFileTransfer()
{
    // Windows first: each waits for its Send to end.
    qDeleteAll(m_sendWindows);
    m_sendWindows.clear();
    delete m_historyWindow;
    m_historyWindow = nullptr;
    delete m_orgWindow;
    m_orgWindow = nullptr;
    TCPConnection::releaseInstance();
    m_tcp = nullptr;
    UDPConnection::releaseInstance();
    m_udp = nullptr;
    TCPServiceServerListen::releaseInstance();
    // Waits for a load in progress; its signals go nowhere after this.
    delete m_orgThread;
    m_orgThread = nullptr;
    m_employees.clear();
    m_organization.reset();
    cacheLocalIdentity(false);
}

bool ZelkFileTransfer::currentLoginRecord(VekLoginRecord *record)
{
    return ZelkLocalIdentity::loginRecord(record);
}

bool ZelkFileTransfer::currentEmployeeInfo(ST_EmployeeInfoTansfer &employee)
{
    return ZelkLocalIdentity::current(employee);
}

void ZelkFileTransfer::forgetLocalIdentity()
{
    ZelkLocalIdentity::forget();
}

void ZelkFileTransfer::cacheLocalIdentity(bool on)
{
    ZelkLocalIdentity::setCaching(on);
}

void ZelkFileTransfer::showSendFileWindow()
{
    showSendFileWindow(QList<QUrl>());
}

void ZelkFileTransfer::showSendFileWindow(const QList<QUrl> &urls)
{
    bool created = false;
    sendWindowFor(urls, &created);
}

ZelkChooseFileForm *ZelkFileTransfer::sendWindowFor(const QList<QUrl> &urls, bool *created)
{
    *created = false;
    // The send window takes over from the panel (it only hides).
    if (m_orgWindow && m_orgWindow->isVisible())
        m_orgWindow->close();
    if (m_sendWindows.size() == 1) {
        ZelkChooseFileForm *window = m_sendWindows.first();
        window->addFileUrls(urls);
        m_keptUrls = urls;
        if (m_sendWindowClosing) {
            // A fresh window takes the files once the closing one is gone.
            if (!m_waitTimer) {
                m_waitTimer = new QTimer(this);
                connect(m_waitTimer, &QTimer::timeout, this, &ZelkFileTransfer::slotWaitFinshed);
            }
            if (!m_waitTimer->isActive())
                m_waitTimer->start(10);
        } else {
            ZelkWindowPlacement::bringToFront(window);
        }
        return window;
    }
    if (!m_tcp || !m_udp)
        return nullptr;
    auto *window = new ZelkChooseFileForm(m_tcp, m_udp, this);
    window->addFileUrls(urls);
    window->show();
    connect(window, &ZelkChooseFileForm::sigDestroyFileWindow, this, &ZelkFileTransfer::slotDestroyFileWindow);
    connect(window, &ZelkChooseFileForm::sigCloseFileWindow, this, &ZelkFileTransfer::slotCloseFileWindow);
    m_sendWindows.append(window);
    m_sendWindowClosing = false;
    *created = true;
    return window;
}

void ZelkFileTransfer::sendFilesToEmployee(ST_EmployeeInfo *employee, const QList<QUrl> &urls,
                                           const QSharedPointer<ZelkOrganizationLoad> &holder)
{
    if (!employee)
        return;
    if (m_sendWindows.size() == 1) {
        bool created = false;
        sendWindowFor(urls, &created);
        return;
    }
    bool created = false;
    ZelkChooseFileForm *window = sendWindowFor(QList<QUrl>(), &created);
    if (!window)
        return;
    window->setRecipientAndFiles(employee, urls, holder);
    if (!urls.isEmpty())
        window->on_btn_Send_clicked();
}

void ZelkFileTransfer::slotCloseFileWindow(ZelkChooseFileForm *)
{
    m_sendWindowClosing = true;
}

void ZelkFileTransfer::slotDestroyFileWindow(ZelkChooseFileForm *window)
{
    if (!m_sendWindows.removeOne(window))
        return;
    window->deleteLater();
    m_sendWindowClosing = false;
}

void ZelkFileTransfer::slotWaitFinshed()
{
    if (m_sendWindowClosing) {
        m_waitTimer->start(10);
        return;
    }
    m_waitTimer->stop();
    m_waitTimer->deleteLater();
    m_waitTimer = nullptr;
    showSendFileWindow(m_keptUrls);
}

void ZelkFileTransfer::slotReceiveJob(ZelkReceiveJob *job)
{
    job->setFallbackAsker([](ZelkReceiveJob::Question question, const QString &text, QString *) {
        return unattendedAnswer(question, text);
    });
    if (m_receiveWindows)
        ZelkRecieveFileForm::open(job);
}

void ZelkFileTransfer::slotOfferNotTaken(const QString &text)
{
    // A few lines at most wait for the next box: a peer that keeps
    // offering such names fills the log, not the screen. The box counts
    // the rest; the log keeps them at its default level.
    constexpr int MaxWaiting = 10;
    if (m_offersNotTaken.size() < MaxWaiting) {
        m_offersNotTaken.append(text);
    } else {
        ++m_offersNotShown;
        qInfo() << "offer not taken, not shown:" << text;
    }
    if (m_notTakenShown)
        return;
    m_notTakenShown = true;
    // From the event loop: the refusal comes from inside a link's reader.
    QTimer::singleShot(0, this, &ZelkFileTransfer::showOffersNotTaken);
}

void ZelkFileTransfer::showOffersNotTaken()
{
    const QPointer<ZelkFileTransfer> self(this);
    while (self && !self->m_offersNotTaken.isEmpty()) {
        QStringList lines = self->m_offersNotTaken;
        if (self->m_offersNotShown > 0)
            lines << QStringLiteral("另有%1次发送的文件未接收，详见日志。").arg(self->m_offersNotShown);
        self->m_offersNotTaken.clear();
        self->m_offersNotShown = 0;
        ZelkUiAnswers::informationLines(nullptr, QStringLiteral("文件传输"), lines);
    }
    if (self)
        m_notTakenShown = false;
}

int ZelkFileTransfer::startService()
{
    qRegisterMetaType<ZelkTransStatusInfo>("ZelkTransStatusInfo");
    m_kickedOut.store(false);
    ZelkTransHistoryDBManager().CreateDB();
    TCPServiceServerListen *listen = TCPServiceServerListen::createInstance(m_tcp->relay());
    if (!m_listening) {
        m_listening = true;
        connect(listen, &TCPServiceServerListen::sigReceiveJob, this, &ZelkFileTransfer::slotReceiveJob);
        connect(listen, &TCPServiceServerListen::sigOfferNotTaken, this, &ZelkFileTransfer::slotOfferNotTaken);
    }
    startOrganizationLoad();
    m_organizationLoaded = false;
    return 0;
}

bool ZelkFileTransfer::startOrganizationLoad()
{
    if (m_orgLoading)
        return false;
    // A load that has reported is over, though its thread may not have
    // returned yet; it only returns, and a start before that would be lost.
    m_orgThread->wait();
    m_orgLoading = true;
    m_orgThread->start();
    return true;
}

void ZelkFileTransfer::showTransHistory()
{
    if (!m_historyWindow)
        m_historyWindow = new ZelkTransHistoryForm;
    m_historyWindow->loadHistory();
    ZelkWindowPlacement::bringToFront(m_historyWindow);
}

void ZelkFileTransfer::reloadOrganization()
{
    // A send window works on the records of the current load.
    if (!m_sendWindows.isEmpty()) {
        qInfo() << "organisation reload skipped: a send window is open";
        return;
    }
    // A reload while a load runs is left alone.
    if (m_orgThread && startOrganizationLoad())
        m_organizationLoaded = false;
}

void ZelkFileTransfer::slotOrgFinshed()
{
    m_orgLoading = false;
    m_employees = m_orgThread->employeeList();
    m_organization = m_orgThread->organization();
    // A fetch that failed without a cache leaves nothing loaded.
    m_organizationLoaded = m_organization && m_organization->isParsed();
    if (m_employees.isEmpty())
        return;
    if (!m_tcp->lookup()->GetEmployeeStatusAndIP(m_employees, {m_organization}))
        qInfo() << "organisation loaded before sign-in: colleagues' status asked later";
}

void ZelkFileTransfer::showOrganizationWindow(const QPoint &screenPoint)
{
    const bool created = !m_orgWindow;
    if (created)
        m_orgWindow = new ZelkOrgForm(m_tcp, m_udp, m_orgThread, this);
    m_orgWindow->move(screenPoint);
    ZelkWindowPlacement::bringToFront(m_orgWindow);
    if (created)
        return;
    m_orgWindow->resetPersonsStatus();
    m_orgWindow->loadRecentPersons();
    m_orgWindow->requestPersonsStatus();
}

void ZelkFileTransfer::slotKickOut()
{
    m_kickedOut.store(true);
}
