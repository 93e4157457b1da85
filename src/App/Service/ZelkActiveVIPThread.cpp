/*
 * Supplies one shared thread object whose run merely emits sigChecked.
 */
#include "App/Service/ZelkActiveVIPThread.h"

ZelkActiveVIPThread *ZelkActiveVIPThread::instance()
{
    static ZelkActiveVIPThread thread;
    return &thread;
}

void ZelkActiveVIPThread::doRun()
{
    emit sigChecked();
}
