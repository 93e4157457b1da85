/*
 * Runs the main program's version check on one shared thread and emits sigCheckedNew on a find; a
 * request error does not discard a reply that has a body.
 */
#include "App/Update/ZelkForUpdateThread.h"

#include "App/Update/ZelkCheckVersionThread.h"

ZelkForUpdateThread *ZelkForUpdateThread::instance()
{
    static ZelkForUpdateThread thread;
    return &thread;
}

ZelkForUpdateThread::~ZelkForUpdateThread()
{
    stopThread();
}

bool ZelkForUpdateThread::CheckUpdate(ZelkNewVersionInfo &info)
{
    return ZelkVersionCheck::queryMainProgram(info, false);
}

void ZelkForUpdateThread::doRun()
{
    ZelkNewVersionInfo info;
    if (CheckUpdate(info))
        emit sigCheckedNew();
}
