/*
 * Asks the kernel for a local socket peer's user id and compares it with this process's effective
 * one; a failed query counts as a different user.
 */
#include "Platform/core/PlatformPeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace PlatformPeerCredentials {

bool peerUid(int socketFd, unsigned *uid)
{
    struct ucred cred = {};
    socklen_t len = sizeof(cred);
    if (socketFd < 0 || ::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    if (uid)
        *uid = cred.uid;
    return true;
}

bool isSameUserPeer(int socketFd)
{
    unsigned uid = 0;
    return peerUid(socketFd, &uid) && uid == unsigned(::geteuid());
}

} // namespace PlatformPeerCredentials
