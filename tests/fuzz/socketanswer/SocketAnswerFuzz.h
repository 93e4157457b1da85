#pragma once

#include "App/WebService/CWebService.h"
#include "App/WebService/TvSocketTransport.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include <sys/socket.h>
#include <unistd.h>

// Takes arbitrary bytes as what the web service answers the feedback
// upload: they are written into one end of a local socket pair that is then
// closed, and the transport reads the answer from the other end as from the
// service's connection; the status check and the accessors follow. Shared
// by the libFuzzer target and the transport's unit test.
namespace SocketAnswerFuzz {

// Larger inputs are cut: the pair's buffer must hold them all.
constexpr size_t MaxInput = 64 * 1024;

// Returns 1 for an answer taken and accepted, 0 for one taken and not
// accepted, -1 when nothing was taken.
inline int run(const uint8_t *data, size_t size)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    size = size < MaxInput ? size : MaxInput;
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    ::close(pair[1]);
    int socket = pair[0];
    const QByteArray answer = TvSocketTransport::receiveResponse(socket);
    TvSocketTransport::closeSocket(socket);
    // An answer is some of the bytes sent, from their start.
    if (answer.size() > int(sent) || (!answer.isEmpty() && memcmp(answer.constData(), data, size_t(answer.size())) != 0))
        __builtin_trap();
    if (answer.isEmpty())
        return -1;
    TvSocketTransport::contentLength(answer);
    TvSocketTransport::responseBody(answer);
    return CWebService::statusAccepted(answer) ? 1 : 0;
}

} // namespace SocketAnswerFuzz
