/*
 * Forwards every call to one shared binding, which provides both the library lookup and the object
 * obtained from the library. Binding and reading are separate steps: load binds, instance only
 * reads, and loaded does one after the other.
 */
#include "Common/plugin/ZelkFileTransLibrary.h"

#include "Common/plugin/ZelkFileTransferIntf.h"
#include "Common/system/ZelkLibraryBinding.h"

namespace {

ZelkLibraryBinding<ZelkFileTransferIntf> &binding()
{
    // Built on first use, so callers do not depend on the order of static initialisation between
    // files.
    static ZelkLibraryBinding<ZelkFileTransferIntf> instance(QStringLiteral("ZelkFileTrans.dll"));
    return instance;
}

} // namespace

QString ZelkFileTransLibrary::fileName()
{
    return binding().lookup().fileName();
}

QString ZelkFileTransLibrary::dllPath(const QString &applicationDir)
{
    return binding().lookup().find(applicationDir);
}

QString ZelkFileTransLibrary::cachedDllPath()
{
    return binding().lookup().cachedPath();
}

void ZelkFileTransLibrary::load()
{
    binding().bind(ZelkFileTransExports::GetFileTransferIntf);
}

ZelkFileTransferIntf *ZelkFileTransLibrary::instance()
{
    return binding().object();
}

ZelkFileTransferIntf *ZelkFileTransLibrary::loaded()
{
    load();
    return instance();
}

void ZelkFileTransLibrary::release()
{
    binding().release(ZelkFileTransExports::Release);
}
