/*
 * Asks the server for the status and addresses of colleagues and writes the answers into the
 * caller's records. Each request leaves a snapshot in m_unanswered of its records, their owners
 * and the ids asked for, so that an answer can be matched to it even after another window has
 * replaced m_pending. The answer resets the records, fills them in, copies the addresses to the
 * option record and is then signalled with the number of its ask. A status push updates only the
 * current m_pending and triggers a new address request.
 */
#include "FileTrans/Connection/ZelkColleagueLookup.h"

#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/ZelkWireText.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"

#include <QDebug>
#include <QHostAddress>

namespace {

using ZelkWireText::text;
using ZelkWireText::utf8;

} // namespace

ZelkColleagueLookup::ZelkColleagueLookup(TCPConnection *link)
    : QObject(link)
    , m_link(link)
{
}

quint64 ZelkColleagueLookup::GetEmployeeStatusAndIP(QList<ST_EmployeeInfo *> &colleagues,
                                                    const ZelkOrganizationHolders &holders)
{
    // While signed out nothing is replaced: the list of the previous call stays the current one.
    if (!m_link->isSignedIn())
        return 0;
    m_pending = colleagues;
    m_pendingLoads = holders;
    // The user's own record, if it is in the list, supplies the internet address the others are
    // compared with in applyIpResponse.
    m_localEntry = nullptr;
    for (ST_EmployeeInfo *colleague : qAsConst(m_pending)) {
        if (colleague && colleague->employeeId == m_link->localIdentity().employeeId)
            m_localEntry = colleague;
    }
    return sendIpRequest();
}

void ZelkColleagueLookup::GetEmployeeIP()
{
    sendIpRequest();
}

quint64 ZelkColleagueLookup::sendIpRequest()
{
    auto request = QSharedPointer<Zelk::IP_Request>::create();
    request->set_userid(utf8(m_link->localIdentity().employeeId));
    request->set_globalid(utf8(m_link->localIdentity().cloudId));
    request->set_quorlorgid(utf8(m_link->localIdentity().customerId));
    Ask ask;
    // Counting before use makes the first number 1, which leaves 0 free to mean that no ask is
    // concerned.
    ask.number = ++m_lastAsk;
    ask.records = m_pending;
    ask.holders = m_pendingLoads;
    ask.localEntry = m_localEntry;
    for (const ST_EmployeeInfo *colleague : qAsConst(m_pending)) {
        if (colleague) {
            request->add_destuserid(utf8(colleague->employeeId));
            // Null records get no id, so ids may be shorter than records; its order is that of the
            // request, which the matching relies on.
            ask.ids.append(colleague->employeeId);
        }
    }
    m_unanswered.append(ask);
    // A ninth ask pushes out the oldest, and with it that ask's hold on its loads.
    while (m_unanswered.size() > MaxUnanswered)
        m_unanswered.removeFirst();
    m_link->send(request, Zelk::TYPE_IP_REQUEST);
    qDebug() << "TCP get status and IP client";
    return ask.number;
}

void ZelkColleagueLookup::linkLost()
{
    // m_pending and the counter stay, so GetEmployeeIP can repeat the request on the next link and
    // no number is used twice.
    m_unanswered.clear();
}

// ONLINE leaves status 0 alone, because applyIpResponse may already have set it; otherwise it
// gives 1 to a record with a statusMark and 2 to one without. AWAY changes nothing.
void ZelkColleagueLookup::applyStatus(ST_EmployeeInfo *colleague, Zelk::Status status)
{
    switch (status) {
    case Zelk::ONLINE:
        if (colleague->status == 0)
            break;
        if (colleague->statusMark != 0) {
            colleague->status = 1;
            colleague->statusMark = 1;
        } else {
            colleague->status = 2;
        }
        break;
    case Zelk::OFFLINE:
        colleague->status = 2;
        break;
    case Zelk::AWAY:
        break;
    }
}

// A record with a statusMark starts at 2, rises to 1 when reported ONLINE, and ends at 0 if its
// internet address equals that of localEntry. Records without the mark keep their status and
// internet address until the answer names them. Address lists are always cleared first, or
// repeated answers would pile up duplicates.
void ZelkColleagueLookup::applyIpResponse(const QList<ST_EmployeeInfo *> &pending, const ST_EmployeeInfo *localEntry,
                                    const Zelk::IP_Response &response)
{
    for (ST_EmployeeInfo *colleague : pending) {
        if (!colleague)
            continue;
        if (colleague->statusMark != 0) {
            colleague->status = 2;
            colleague->internetIp = 0;
        }
        colleague->ipv4List.clear();
    }
    for (const Zelk::IP_Info &info : response.ipinfo()) {
        const QString id = text(info.personstatus().userid());
        // Status and internet address are applied along with each address, so an entry without
        // addresses leaves its colleague as reset above.
        for (int i = 0; i < info.ipaddr_size(); ++i) {
            for (ST_EmployeeInfo *colleague : pending) {
                if (!colleague || colleague->employeeId != id)
                    continue;
                colleague->ipv4List.append(info.ipaddr(i));
                applyStatus(colleague, info.personstatus().userstatus());
                QHostAddress internet;
                // Text that is no IPv4 address is stored as 0.
                colleague->internetIp =
                    internet.setAddress(text(info.internetip())) && internet.protocol() == QAbstractSocket::IPv4Protocol
                        ? internet.toIPv4Address()
                        : 0;
            }
        }
    }
    // This waits until all entries are applied, since the internet address of localEntry comes
    // from the same answer.
    if (!pending.isEmpty() && localEntry) {
        for (ST_EmployeeInfo *colleague : pending) {
            if (colleague && colleague->statusMark != 0 && colleague->internetIp == localEntry->internetIp)
                colleague->status = 0;
        }
    }
}

void ZelkColleagueLookup::slotIpResponse(const Zelk::IP_Response &resp)
{
    // The server answers each ask with the colleagues it named (in its
    // order), mostly in the order asked, though a busy one may answer a
    // later ask first: the answer belongs to the oldest unanswered ask that
    // named exactly them, or else them among others. Only that ask counts
    // as answered; one the server dropped stays until newer asks push it
    // out. An answer that fits none goes to the colleagues asked for last.
    QStringList named;
    for (const Zelk::IP_Info &info : resp.ipinfo())
        named.append(text(info.personstatus().userid()));
    // Tests whether the named ids occur among the asked ones in the same order. Asked A, B, C and
    // named A, C, the index reaches 2 and fits; named C, A, it stops at 1 and does not. An answer
    // naming nobody fits any ask.
    const auto among = [&named](const QStringList &asked) {
        int at = 0;
        for (const QString &id : asked) {
            if (at < named.size() && id == named.at(at))
                ++at;
        }
        return at == named.size();
    };
    int answered = -1;
    // Exact matches are tried over all asks before the looser test. With A, B, C asked first and
    // A, C after it, an answer naming A, C would otherwise go to the older ask.
    for (int i = 0; i < m_unanswered.size() && answered < 0; ++i) {
        if (m_unanswered.at(i).ids == named)
            answered = i;
    }
    for (int i = 0; i < m_unanswered.size() && answered < 0; ++i) {
        if (among(m_unanswered.at(i).ids))
            answered = i;
    }
    QList<ST_EmployeeInfo *> records = m_pending;
    ST_EmployeeInfo *localEntry = m_localEntry;
    ZelkOrganizationHolders holders; // alive while the records are written
    quint64 number = 0;
    if (answered >= 0) {
        const Ask ask = m_unanswered.takeAt(answered);
        records = ask.records;
        localEntry = ask.localEntry;
        holders = ask.holders;
        number = ask.number;
    }
    applyIpResponse(records, localEntry, resp);
    // Kept for the receiving side, which trusts an offer only from an
    // address the server gave for its sender.
    for (const ST_EmployeeInfo *colleague : qAsConst(records)) {
        if (colleague)
            ZelkFileTransferOptionIntf::instance()->setServerAddresses(colleague->employeeId, colleague->ipv4List);
    }
    emit sigEmployeeStatusGet(number);
    qDebug() << "TCP get status and IP client get";
}

// The push carries no addresses, so the current list is signalled with 0 and then asked for again.
// Older asks keep their own records and are not written here.
void ZelkColleagueLookup::slotStatusResponse(const Zelk::Status_Response &resp)
{
    for (const Zelk::Person_status &row : resp.status()) {
        const QString id = text(row.userid());
        for (ST_EmployeeInfo *colleague : qAsConst(m_pending)) {
            if (colleague && colleague->employeeId == id)
                applyStatus(colleague, row.userstatus());
        }
    }
    emit sigEmployeeStatusGet(0);
    GetEmployeeIP();
    qDebug() << "TCP get IP status get";
}

// This works from the id alone: no ask is recorded and the pending list is left as it is.
void ZelkColleagueLookup::PushOfflineReminder_Request(const QString &employeeId)
{
    qDebug() << "TCP OfflineReminder Request start";
    auto request = QSharedPointer<Zelk::OfflineReminder_Request>::create();
    request->add_destuserid(utf8(employeeId));
    request->set_userid(utf8(m_link->localIdentity().employeeId));
    request->set_globalid(utf8(m_link->localIdentity().loginCode));
    request->set_quorlorgid(utf8(m_link->localIdentity().customerId));
    m_link->send(request, Zelk::TYPE_OFFLINEREMINDER_REQUEST);
}
