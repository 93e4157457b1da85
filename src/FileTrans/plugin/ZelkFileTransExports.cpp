#include "Common/plugin/ZelkFileTransferIntf.h"
#include "FileTrans/Module/ZelkFileTransfer.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"

// The plug-in's only exports, plain C names looked up by the main program.

namespace {
ZelkFileTransfer *s_module = nullptr;
}

extern "C" Q_DECL_EXPORT ZelkFileTransferIntf *getFileTransferIntf()
{
    if (!s_module)
        s_module = new ZelkFileTransfer;
    return s_module;
}

extern "C" Q_DECL_EXPORT void release()
{
    delete s_module;
    s_module = nullptr;
}

extern "C" Q_DECL_EXPORT ZelkFileTransferOptionIntf *getFileTransferOptionIntf()
{
    return ZelkFileTransferOptionIntf::instance();
}
