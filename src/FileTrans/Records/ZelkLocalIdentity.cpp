/*
 * Builds the local user's identity from the login record and the host's addresses, and keeps one
 * copy behind a mutex while caching is on. current answers from that copy when it is valid, and
 * otherwise works the identity out afresh and stores it. forget and setCaching only clear the
 * valid flag, so the next call to current does the work.
 */
#include "FileTrans/Records/ZelkLocalIdentity.h"

#include "Common/login/VekLoginLibrary.h"
#include "FileTrans/Records/ST_EmployeeInfoTansfer.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "Interfaces/VekLoginRecord.h"

#include <QByteArray>
#include <QMutex>

namespace {

// Read from the GUI thread and from the send threads.
struct IdentityCache
{
    QMutex mutex;
    bool enabled = false;
    bool valid = false;
    QByteArray seam;
    ST_EmployeeInfoTansfer identity;
};

IdentityCache &identityCache()
{
    static IdentityCache cache;
    return cache;
}

// Writes these six fields only; anything else in the target stays as it was.
void copyIdentity(const ST_EmployeeInfoTansfer &from, ST_EmployeeInfoTansfer &to)
{
    to.employeeId = from.employeeId;
    to.cloudId = from.cloudId;
    to.customerId = from.customerId;
    to.loginCode = from.loginCode;
    to.realName = from.realName;
    to.ipv4List = from.ipv4List;
}

} // namespace

bool ZelkLocalIdentity::loginRecord(VekLoginRecord *record)
{
    return VekLoginLibrary::copyCurrentUser(record);
}

bool ZelkLocalIdentity::current(ST_EmployeeInfoTansfer &employee)
{
    IdentityCache &cache = identityCache();
    const QByteArray seam = qgetenv("ZELK_LOCAL_IPV4");
    {
        QMutexLocker lock(&cache.mutex);
        // The copy also counts as stale once $ZELK_LOCAL_IPV4 differs from the value it was stored
        // with.
        if (cache.enabled && cache.valid && cache.seam == seam) {
            copyIdentity(cache.identity, employee);
            return true;
        }
    }
    // The login call and the interface scan run without the lock, so other threads are not held up
    // by them.
    VekLoginRecord record;
    if (!loginRecord(&record))
        return false;
    ST_EmployeeInfoTansfer fresh;
    fresh.employeeId = record.employeeId;
    fresh.cloudId = record.cloudAccountId;
    fresh.customerId = record.companyId;
    fresh.loginCode = record.loginCode;
    fresh.realName = record.userName;
    fresh.ipv4List = getIPv4IP();
    copyIdentity(fresh, employee);
    QMutexLocker lock(&cache.mutex);
    // Tested again because setCaching may have run while the lock was released.
    if (cache.enabled) {
        cache.identity = fresh;
        cache.seam = seam;
        cache.valid = true;
    }
    return true;
}

void ZelkLocalIdentity::forget()
{
    IdentityCache &cache = identityCache();
    QMutexLocker lock(&cache.mutex);
    cache.valid = false;
}

void ZelkLocalIdentity::setCaching(bool on)
{
    IdentityCache &cache = identityCache();
    QMutexLocker lock(&cache.mutex);
    cache.enabled = on;
    cache.valid = false;
}
