/*
 * Keeps the shared table of colleagues in step with sign-in and sign-out announcements and signals
 * the changes. A sign-in becomes a record that usrEnter() filters and adds; a sign-out is reduced
 * to an id that usrLeft() removes. The company checks and the test for our own announcement
 * compare with m_local, so setLocalIdentity() has to come before the first message.
 */
#include "FileTrans/Connection/ZelkUDPLoginClientEvents.h"

#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"

#include <QDebug>

void ZelkUDPLoginClientEvents::onLoginRequest(qint64, const Zelk::Login_Request &message)
{
    ST_EmployeeInfoTansfer employee;
    employee.employeeId = QString::fromStdString(message.employeeid());
    employee.customerId = QString::fromStdString(message.quorlorgid());
    employee.loginCode = QString::fromStdString(message.logincode());
    for (int i = 0; i < message.clientip_size(); ++i)
        employee.ipv4List.append(quint32(message.clientip(i)));
    usrEnter(employee, employee.ipv4List);
}

void ZelkUDPLoginClientEvents::onLogoutRequest(qint64, const Zelk::Logout_Request &message)
{
    // Sign-outs of other companies are not ours; one without a company
    // (older senders leave it out) is taken by its id.
    if (message.has_quorlorgid() && isForeignCompany(QString::fromStdString(message.quorlorgid())))
        return;
    ST_EmployeeInfoTansfer employee;
    employee.employeeId = QString::fromStdString(message.userid());
    usrLeft(employee);
}

bool ZelkUDPLoginClientEvents::isForeignCompany(const QString &customerId) const
{
    // A sign-in without a company therefore counts as foreign when the local user has one, whereas
    // onLogoutRequest() lets a sign-out without the field through.
    return customerId != m_local.customerId;
}

void ZelkUDPLoginClientEvents::usrEnter(const ST_EmployeeInfoTansfer &employee, const QList<unsigned int> &)
{
    if (employee.employeeId.isEmpty() || isForeignCompany(employee.customerId))
        return;
    ZelkFileTransferOptionIntf *table = ZelkFileTransferOptionIntf::instance();
    // Repeated announcements end here without a signal, so a changed name or address does not
    // replace the stored record.
    if (table->containsEmployee(employee.employeeId))
        return;
    // sigUserNew hands out a non-const reference; the copy keeps a slot's changes away from the
    // caller's record.
    ST_EmployeeInfoTansfer copy = employee;
    if (employee.employeeId == m_local.employeeId) {
        // Our own announcement come back. Recognised by id, not by address:
        // two users on one computer share their addresses.
        qDebug() << "the user is youself";
        table->addEmployee(copy);
        // For the local user sigUserNew goes out without sigUserEnter.
        emit sigUserNew(copy);
        return;
    }
    if (!table->addEmployee(copy)) {
        qWarning() << "presence table full; announcement dropped";
        return;
    }
    qDebug() << "the user is a new user";
    emit sigUserEnter();
    emit sigUserNew(copy);
}

void ZelkUDPLoginClientEvents::usrLeft(const ST_EmployeeInfoTansfer &employee)
{
    if (employee.employeeId.isEmpty())
        return;
    // A sign-out of someone not in the table raises no signal.
    if (ZelkFileTransferOptionIntf::instance()->removeEmployee(employee.employeeId)) {
        qDebug() << "the user is a exsit user:exit";
        emit sigUserLeft();
    }
}
