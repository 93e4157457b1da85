#pragma once

#include <QtGlobal>

class QAbstractSocket;

// Writing to a connected TCP socket without waiting for the event loop.
// QAbstractSocket::write only queues; the bytes leave when a write
// notifier fires, and switching that notifier on and off costs every
// message a further pass of the event loop (under the glib dispatcher two
// wake-ups as well). On a link where each message is answered before the
// next one leaves, that pass is paid on every exchange.
namespace PlatformSocketWrite {

// Sends the bytes straight to the socket's descriptor while the socket has
// nothing queued; what the kernel does not take at once (and everything
// while something is queued, so the order holds) goes to the socket's own
// buffer, which reports errors as it always does. True when every byte was
// sent or queued.
bool writeNow(QAbstractSocket *socket, const char *data, qint64 length);

} // namespace PlatformSocketWrite
