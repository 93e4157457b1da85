#include "Common/login/VekLoginLibrary.h"

#include "Common/login/VekLoginExports.h"
#include "Common/login/VekLoginOptionIntf.h"
#include "Common/login/VekLoginRecordLock.h"
#include "Common/login/VekLoginRecord.h"
#include "Common/system/ZelkLibraryLookup.h"

#include <QAtomicPointer>
#include <QCoreApplication>
#include <QLibrary>
#include <QMutexLocker>

namespace {

ZelkLibraryLookup &lookup()
{
    static ZelkLibraryLookup instance(QStringLiteral("VekLogin.dll"));
    return instance;
}

QAtomicPointer<VekLoginIntf> &boundLogin()
{
    static QAtomicPointer<VekLoginIntf> pointer;
    return pointer;
}

QFunctionPointer resolveExport(const char *name)
{
    const QString path = VekLoginLibrary::cachedDllPath();
    return path.isEmpty() ? nullptr : QLibrary::resolve(path, name);
}

} // namespace

QString VekLoginLibrary::fileName()
{
    return lookup().fileName();
}

QString VekLoginLibrary::dllPath()
{
    return dllPath(QCoreApplication::applicationDirPath());
}

QString VekLoginLibrary::dllPath(const QString &applicationDir)
{
    return lookup().find(applicationDir);
}

QString VekLoginLibrary::cachedDllPath()
{
    return lookup().cachedPath();
}

void VekLoginLibrary::loadLoginIntf()
{
    if (boundLogin().loadAcquire())
        return;
    auto getter = reinterpret_cast<VekGetLoginIntfFunc>(resolveExport(VekLoginExports::GetLoginIntf));
    if (getter)
        boundLogin().storeRelease(getter());
}

VekLoginIntf *VekLoginLibrary::loginIntf()
{
    if (!boundLogin().loadAcquire())
        loadLoginIntf();
    return boundLogin().loadAcquire();
}

VekSSOIntf *VekLoginLibrary::ssoIntf()
{
    auto getter = reinterpret_cast<VekGetSSOIntfFunc>(resolveExport(VekLoginExports::GetSSOIntf));
    return getter ? getter() : nullptr;
}

void VekLoginLibrary::release()
{
    if (!boundLogin().loadAcquire())
        return;
    auto releaseFn = reinterpret_cast<VekLoginReleaseFunc>(resolveExport(VekLoginExports::Release));
    if (!releaseFn)
        return;
    // Readers on worker threads see null from here on, never a freed object.
    boundLogin().storeRelease(nullptr);
    releaseFn();
}

VekLoginOptionIntf *VekLoginLibrary::loginOptionIntf()
{
    auto getter = reinterpret_cast<VekGetLoginOptionIntfFunc>(resolveExport(VekLoginExports::GetLoginOptionIntf));
    return getter ? getter() : nullptr;
}

bool VekLoginLibrary::copyCurrentUser(VekLoginRecord *out)
{
    if (!out)
        return false;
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
