/*
 * Gives the program one shared access point to the login library and the interfaces it exports.
 * All functions go through the single binding below; the login object is kept there, while the
 * other two interfaces are fetched through their getters at each call. The two current-user
 * functions add the record lock, so that reading and replacing the record do not interleave.
 */
#include "Common/login/VekLoginLibrary.h"

#include "Interfaces/VekLoginExports.h"
#include "Interfaces/VekLoginIntf.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Common/login/VekLoginRecordLock.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkLibraryBinding.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace {

ZelkLibraryBinding<VekLoginIntf> &binding()
{
    static ZelkLibraryBinding<VekLoginIntf> instance(QStringLiteral("VekLogin.dll"));
    return instance;
}

} // namespace

QString VekLoginLibrary::fileName()
{
    return binding().lookup().fileName();
}

QString VekLoginLibrary::dllPath()
{
    return dllPath(QCoreApplication::applicationDirPath());
}

QString VekLoginLibrary::dllPath(const QString &applicationDir)
{
    return binding().lookup().find(applicationDir);
}

QString VekLoginLibrary::cachedDllPath()
{
    return binding().lookup().cachedPath();
}

void VekLoginLibrary::loadLoginIntf()
{
    binding().bind(VekLoginExports::GetLoginIntf);
}

VekLoginIntf *VekLoginLibrary::loginIntf()
{
    // Binding is put off until first needed and tried again on later calls as long as there is no
    // object; the result can still be null.
    if (!binding().object())
        loadLoginIntf();
    return binding().object();
}

VekSSOIntf *VekLoginLibrary::ssoIntf()
{
    // A missing export gives a null getter, so callers must expect null.
    auto getter = reinterpret_cast<VekGetSSOIntfFunc>(binding().resolve(VekLoginExports::GetSSOIntf));
    return getter ? getter() : nullptr;
}

void VekLoginLibrary::release()
{
    binding().release(VekLoginExports::Release);
}

VekLoginOptionIntf *VekLoginLibrary::loginOptionIntf()
{
    auto getter = reinterpret_cast<VekGetLoginOptionIntfFunc>(binding().resolve(VekLoginExports::GetLoginOptionIntf));
    return getter ? getter() : nullptr;
}

bool VekLoginLibrary::updateCurrentUser(const std::function<void(VekLoginRecord &)> &change)
{
    // Held from the read to the write-back, or a change made in between would be lost. The
    // callback runs under this lock too.
    QMutexLocker locker(vekLoginRecordLock());
    VekLoginOptionIntf *intf = loginOptionIntf();
    if (!intf)
        return false;
    const VekLoginRecord *current = intf->currentUser();
    if (!current)
        return false;
    // Works on a full copy, so fields that the callback leaves alone keep their values.
    VekLoginRecord record = *current;
    change(record);
    intf->setCurrentUser(record);
    return true;
}

bool VekLoginLibrary::copyCurrentUser(VekLoginRecord *out)
{
    if (!out)
        return false;
    // The record is copied out before the lock is released, so the caller never holds the
    // library's pointer. On false, *out is unchanged.
    QMutexLocker locker(vekLoginRecordLock());
    VekLoginOptionIntf *intf = loginOptionIntf();
    if (!intf)
        return false;
    const VekLoginRecord *record = intf->currentUser();
    if (!record)
        return false;
    *out = *record;
    return true;
}
