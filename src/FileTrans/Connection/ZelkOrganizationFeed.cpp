/*
 * Stateless helpers that choose between the module's organisation and a fetched one, route status
 * requests to one of two links, and look up the recent-persons file and the user's own id.
 */
#include "FileTrans/Connection/ZelkOrganizationFeed.h"

#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkLocalIdentity.h"
#include "FileTrans/Records/ZelkOrganizationLoad.h"
#include "FileTrans/Records/ZelkRecentPersons.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ZelkOrganizationFeed {

QString ensureRecentsFile(const char *who)
{
    const QString path = ZelkRecentPersons::defaultPath();
    if (path.isEmpty())
        return path;
    // Opening for ReadWrite creates a missing file and keeps existing content, but does not create
    // the directory.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile recents(path);
    if (!recents.open(QIODevice::ReadWrite))
        qWarning().nospace() << who << ": cannot open " << path << " " << recents.errorString();
    return path;
}

QString ownEmployeeId()
{
    ST_EmployeeInfoTansfer self;
    return ZelkLocalIdentity::current(self) ? self.employeeId : QString();
}

QSharedPointer<ZelkOrganizationLoad> loadOf(ST_OrganizationNode *root, ZelkGetOrganizationThread *source)
{
    QSharedPointer<ZelkOrganizationLoad> load = ZelkFileTransferOptionIntf::instance()->organization();
    if ((!load || load->root() != root) && source)
        load = source->organization();
    // Comparing the root pointers rejects a load that has since replaced the one root came from;
    // the result is then null.
    return load && load->root() == root ? load : QSharedPointer<ZelkOrganizationLoad>();
}

void requestStatus(Connection_Type type, TCPConnection *server, UDPConnection *presence, QList<ST_EmployeeInfo *> &people,
                   const ZelkOrganizationHolders &holders)
{
    // Any type other than 1 goes to the presence link. A null link means no request.
    if (type == 1) {
        if (server)
            server->lookup()->GetEmployeeStatusAndIP(people, holders);
    } else if (presence) {
        presence->GetEmployeeStatusAndIP(people);
    }
}

} // namespace ZelkOrganizationFeed
