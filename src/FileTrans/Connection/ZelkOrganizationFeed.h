#pragma once

#include "FileTrans/Connection/TCPConnection.h"
#include "FileTrans/Connection/ZelkColleagueLookup.h"
#include "FileTrans/Connection/UDPConnection.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Connection/ZelkGetOrganizationThread.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

struct ST_EmployeeInfo;
struct ST_OrganizationNode;
class ZelkOrganizationLoad;

// What the windows that show the organisation (the recipient chooser and the
// organisation panel) share: where the tree and the colleagues' status come
// from, and the files and ids they read around it.
namespace ZelkOrganizationFeed {

// Makes sure the per-user recent-persons file exists and returns its path
// (empty when there is none). A failure costs only the log line naming who.
QString ensureRecentsFile(const char *who);

// The signed-in user's employee id; empty when unknown.
QString ownEmployeeId();

// The load root belongs to, so a window can hold its records across a
// reload: the module's current one, else the one source fetched.
QSharedPointer<ZelkOrganizationLoad> loadOf(ST_OrganizationNode *root, ZelkGetOrganizationThread *source);

// Asks the server (type 1) or the local network for the status of people,
// records of the loads in holders.
void requestStatus(Connection_Type type, TCPConnection *server, UDPConnection *presence, QList<ST_EmployeeInfo *> &people,
                   const ZelkOrganizationHolders &holders);

// Connects the status updates of both links to the window's two slots.
template<class Window>
void connectStatus(Window *window, TCPConnection *server, UDPConnection *presence,
                   void (Window::*userUpdate)(Connection_Type), void (Window::*statusGet)())
{
    if (presence) {
        QObject::connect(presence, &UDPConnection::sigUserUpdate, window, userUpdate);
        QObject::connect(presence, &UDPConnection::sigEmployeeStatusGet, window, statusGet);
    }
    if (server) {
        QObject::connect(server, &TCPConnection::sigUserUpdate, window, userUpdate);
        QObject::connect(server->lookup(), &ZelkColleagueLookup::sigEmployeeStatusGet, window, statusGet);
    }
}

// Hands the organisation to the window at once when the module has it,
// else when source has fetched it (starting the fetch). Returns the source
// the window now listens to, or null.
template<class Window>
ZelkGetOrganizationThread *deliver(Window *window, void (Window::*receive)(ST_OrganizationNode *),
                                   ZelkGetOrganizationThread *source)
{
    if (ST_OrganizationNode *root = ZelkFileTransferOptionIntf::instance()->organizationRoot()) {
        (window->*receive)(root);
        return nullptr;
    }
    if (!source)
        return nullptr;
    QObject::connect(source, &ZelkGetOrganizationThread::sigServerOrganization, window, receive);
    if (!source->isRunning())
        source->start(QThread::InheritPriority);
    return source;
}

} // namespace ZelkOrganizationFeed
