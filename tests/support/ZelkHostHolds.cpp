/*
 * Takes an exclusive lock and a listening loopback socket and leaves both descriptors open on
 * success, so they last until the process and any children that inherited them have closed them.
 */
#include "ZelkHostHolds.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

unsigned short zelkHoldLockAndPort(const char *lockPath)
{
    const int lock = ::open(lockPath, O_RDWR | O_CREAT, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0)
        return 0;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so the system picks the port and getsockname() reads it back.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}
