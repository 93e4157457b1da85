#include "Platform/PlatformSocketWrite.h"

#include <QAbstractSocket>

#include <cerrno>
#include <sys/socket.h>

namespace PlatformSocketWrite {

bool writeNow(QAbstractSocket *socket, const char *data, qint64 length)
{
    if (!socket || length < 0)
        return false;
    qint64 done = 0;
    const qintptr fd = socket->socketDescriptor();
    if (fd >= 0 && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0) {
        while (done < length) {
            const ssize_t n = ::send(int(fd), data + done, size_t(length - done), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Full (EAGAIN) or broken: the socket's own write takes the rest
            // and reports a broken link as it always does.
            break;
        }
    }
    if (done == length)
        return true;
    return socket->write(data + done, length - done) == length - done;
}

} // namespace PlatformSocketWrite
