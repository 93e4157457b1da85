#pragma once

#include "FileTrans/ProtoClass/IZelkEvents.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"

#include <QList>
#include <QObject>

// Listener of the local-network presence: evaluates sign-in and sign-out
// announcements against the library-wide table of colleagues.
class ZelkUDPLoginClientEvents : public QObject, public IZelkEvents
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The user this presence announces; announcements of other companies
    // are not ours to keep, and our own comes back over the broadcast.
    void setLocalIdentity(const ST_EmployeeInfoTansfer &local) { m_local = local; }

    void onLoginRequest(qint64 context, const Zelk::Login_Request &message) override;
    void onLogoutRequest(qint64 context, const Zelk::Logout_Request &message) override;

    void usrEnter(const ST_EmployeeInfoTansfer &employee, const QList<unsigned int> &addresses);
    void usrLeft(const ST_EmployeeInfoTansfer &employee);

signals:
    void sigUserEnter();
    void sigUserNew(ST_EmployeeInfoTansfer &employee);
    void sigUserLeft();

private:
    bool isForeignCompany(const QString &customerId) const;

    ST_EmployeeInfoTansfer m_local;
};
