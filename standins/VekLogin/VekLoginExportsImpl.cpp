// The four exports of the stand-in login library.

#include "Interfaces/VekLoginExports.h"
#include "VekLoginStandinCallLog.h"
#include "VekLoginStandinLogin.h"
#include "VekLoginStandinOption.h"
#include "VekLoginStandinSSO.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_loginLock;
VekLoginStandinLogin *g_login = nullptr;
} // namespace

extern "C" {

__attribute__((visibility("default"))) VekLoginIntf *getLoginIntf()
{
    QMutexLocker locker(&g_loginLock);
    if (!g_login)
        g_login = new VekLoginStandinLogin(VekLoginStandinOption::instance());
    return g_login;
}

__attribute__((visibility("default"))) VekLoginOptionIntf *getLoginOptionIntf()
{
    return VekLoginStandinOption::instance();
}

__attribute__((visibility("default"))) VekSSOIntf *getSSOIntf()
{
    return VekLoginStandinSSO::instance();
}

#ifndef VEKLOGIN_STANDIN_NO_RELEASE
// Frees the login object; the option object lives as long as the library,
// since worker threads may still read the current user during teardown.
__attribute__((visibility("default"))) void release()
{
    VekLoginStandinCallLog::record("release");
    QMutexLocker locker(&g_loginLock);
    delete g_login;
    g_login = nullptr;
}
#endif

} // extern "C"
