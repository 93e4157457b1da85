/*
 * Each run compares the stored login state with real reachability. Online without Internet, or
 * Offline with it, triggers a reconnect; other states, such as NotSignedIn or a missing login
 * library, only lead to the closing signal.
 */
#include "App/Service/ZelkLoginAutoThread.h"

#include "Interfaces/VekLoginIntf.h"
#include "Common/login/VekLoginLibrary.h"
#include "Common/system/ZelkSystemInfo.h"

ZelkLoginAutoThread *ZelkLoginAutoThread::instance()
{
    static ZelkLoginAutoThread thread;
    return &thread;
}

void ZelkLoginAutoThread::doRun()
{
    VekLoginIntf *login = VekLoginLibrary::loginIntf();
    const int state = login ? login->loginState() : VekLoginIntf::NotSignedIn;
    const bool reachable = isInternetReachable();
    if (login && ((state == VekLoginIntf::Online && !reachable) || (state == VekLoginIntf::Offline && reachable)))
        login->reconnect();
    emit sigChecked();
}
