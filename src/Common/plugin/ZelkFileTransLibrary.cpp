#include "Common/plugin/ZelkFileTransLibrary.h"

#include "Common/plugin/ZelkFileTransferIntf.h"
#include "Common/system/ZelkLibraryLookup.h"

#include <QAtomicPointer>
#include <QLibrary>

namespace {

ZelkLibraryLookup &lookup()
{
    static ZelkLibraryLookup instance(QStringLiteral("ZelkFileTrans.dll"));
    return instance;
}

QAtomicPointer<ZelkFileTransferIntf> &boundObject()
{
    static QAtomicPointer<ZelkFileTransferIntf> pointer;
    return pointer;
}

QFunctionPointer resolveExport(const char *name)
{
    const QString path = ZelkFileTransLibrary::cachedDllPath();
    return path.isEmpty() ? nullptr : QLibrary::resolve(path, name);
}

} // namespace

QString ZelkFileTransLibrary::fileName()
{
    return lookup().fileName();
}

QString ZelkFileTransLibrary::dllPath(const QString &applicationDir)
{
    return lookup().find(applicationDir);
}

QString ZelkFileTransLibrary::cachedDllPath()
{
    return lookup().cachedPath();
}

void ZelkFileTransLibrary::load()
{
    if (boundObject().loadAcquire())
        return;
    auto getter = reinterpret_cast<ZelkGetFileTransferIntfFn>(resolveExport(ZelkFileTransExports::GetFileTransferIntf));
    if (getter)
        boundObject().storeRelease(getter());
}

ZelkFileTransferIntf *ZelkFileTransLibrary::instance()
{
    return boundObject().loadAcquire();
}

void ZelkFileTransLibrary::release()
{
    if (!boundObject().loadAcquire())
        return;
    auto releaseFn = reinterpret_cast<ZelkFileTransReleaseFn>(resolveExport(ZelkFileTransExports::Release));
    if (!releaseFn)
        return;
    // Readers on worker threads see null from here on, never a freed object.
    boundObject().storeRelease(nullptr);
    releaseFn();
}
