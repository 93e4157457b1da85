/*
 * Finds windows through their index entries and sends them messages over their local sockets,
 * blocking the caller up to a deadline. Searches and property reads use the entry files; a search
 * also probes the socket of a match and clears away what a dead process left. A window of this
 * process can be served without a socket: a post is queued on it directly, and a send from its own
 * thread calls the handler. Otherwise one connection carries one request and one reply.
 */
#include "Platform/windowmessage/PlatformMessageSender.h"

#include "Platform/core/PlatformPeerCredentials.h"
#include "Platform/core/PlatformSocketAddress.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Platform/windowmessage/PlatformMessageWire.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace PlatformMessageSender {

namespace {

struct IndexEntry
{
    // Filled in from the file's name by the search; the entry's text does not hold it.
    PlatformWindowHandle handle = 0;
    quint64 order = 0;
    QList<QPair<QString, quint64>> props;
    QList<QPair<QString, QString>> textProps;
};

bool readEntry(const QString &path, IndexEntry *entry)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // An entry longer than this loses its closing "end" line and is refused below.
    const QList<QByteArray> lines = f.read(256 * 1024).split('\n');
    if (lines.isEmpty() || lines.first() != "ZELKWINDOW 1" || !lines.contains("end"))
        return false;
    // Lines of other kinds, such as "pid", are passed over.
    for (const QByteArray &line : lines) {
        if (line.startsWith("order "))
            entry->order = line.mid(6).toULongLong();
        else if (line.startsWith("prop ")) {
            // In "prop 42 My Mark" the first blank from position 5 on is at 7: the value is "42"
            // and the name, blanks included, starts at 8.
            const int space = line.indexOf(' ', 5);
            if (space > 5)
                entry->props.append({QString::fromUtf8(line.mid(space + 1)), line.mid(5, space - 5).toULongLong()});
        } else if (line.startsWith("text ")) {
            const int space = line.indexOf(' ', 5);
            if (space > 5)
                entry->textProps.append(
                    {QString::fromUtf8(line.mid(space + 1)), QString::fromUtf8(QByteArray::fromHex(line.mid(5, space - 5)))});
        }
    }
    return true;
}

// Above 0 when the socket is ready or has an error to report, 0 when the deadline has passed,
// below 0 when poll fails.
int waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return 0;
        pollfd p = {fd, events, 0};
        // Waits in slices of at most a second: 2500 ms left become 1000, 1000 and 500.
        const int rc = ::poll(&p, 1, int(std::min<qint64>(left < 0 ? 1000 : left, 1000)));
        // A signal cut the wait short; the time left is worked out anew.
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc != 0 || left < 0)
            return rc;
    }
}

// A connected socket to the window's server that runs as our user, or -1.
// busy (when given) tells a full backlog until the deadline from a window
// that is not there; error (when given) the reason of a failure.
int connectTo(const QString &path, const QDeadlineTimer &deadline, bool *busy = nullptr, int *error = nullptr)
{
    // Stays 0 when the path does not fit a socket address, which presenceOf then takes as Unknown.
    if (error)
        *error = 0;
    sockaddr_un addr;
    if (!PlatformSocketAddress::fill(QFile::encodeName(path).toStdString(), &addr))
        return -1;
    for (;;) {
        // Non-blocking, so that a full backlog gives EAGAIN at once instead of holding the caller
        // past its deadline. Each try uses a fresh socket.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            if (error)
                *error = errno;
            return -1;
        }
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
            // The server's user is checked before a byte of the message is sent.
            if (PlatformPeerCredentials::isSameUserPeer(fd))
                return fd;
            ::close(fd);
            if (error)
                *error = EPERM;
            return -1;
        }
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (error)
            *error = err;
        // A full backlog: the owner is busy; try again until the deadline.
        if (err != EAGAIN)
            return -1;
        // Tested after the attempt, so even a timeout of 0 gets one try.
        if (deadline.hasExpired()) {
            if (busy)
                *busy = true;
            return -1;
        }
        QThread::msleep(2);
    }
}

bool writeAll(int fd, const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that has closed into an error; otherwise SIGPIPE could end the
        // process. A short send is normal, and the loop goes on from done.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline) > 0)
            continue;
        return false;
    }
    return true;
}

bool readExactly(int fd, int size, QByteArray *out, const QDeadlineTimer &deadline)
{
    // Sized in advance, so after a failure *out still has the full size, and only its first bytes
    // come from the peer.
    out->resize(size);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, out->data() + done, size_t(size - done), 0);
        if (n > 0) {
            done += int(n);
            continue;
        }
        // The peer closed before the whole reply came, as the receiver does with a request it
        // refuses.
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLIN, deadline) > 0)
            continue;
        return false;
    }
    return true;
}

// Only Gone lets the search delete a window's files, so doubt must end in Unknown.
enum class Presence { Alive, Gone, Unknown };

Presence presenceOf(PlatformWindowHandle handle)
{
    if (PlatformMessageReceiver::localWindow(handle))
        return Presence::Alive;
    // A window whose owner is too busy to take connections is still there.
    bool busy = false;
    int error = 0;
    // Connects and closes without sending a request. A busy owner costs the search about 200 ms.
    const int fd = connectTo(PlatformMessageWire::socketPath(handle), QDeadlineTimer(200), &busy, &error);
    if (fd >= 0) {
        ::close(fd);
        return Presence::Alive;
    }
    if (busy)
        return Presence::Alive;
    // Only a socket that is not there or that nobody serves any more tells
    // of a window that has gone; this side's own trouble (no descriptor
    // left, no memory) says nothing about it.
    return error == ENOENT || error == ECONNREFUSED ? Presence::Gone : Presence::Unknown;
}

} // namespace

QList<PlatformWindowHandle> findWindowsByProp(const QString &property, int maxCount)
{
    QList<PlatformWindowHandle> found;
    const QString folder = PlatformMessageWire::indexFolder();
    if (folder.isEmpty() || property.isEmpty() || maxCount <= 0)
        return found;
    QList<IndexEntry> matches;
    const QStringList names = QDir(folder).entryList(QDir::Files);
    for (const QString &name : names) {
        bool ok = false;
        // Entries are named by the handle in hexadecimal: "1234000001" is the handle 0x1234000001.
        // Names that do not parse as a whole are not entries.
        const PlatformWindowHandle handle = name.toULongLong(&ok, 16);
        if (!ok || handle == 0)
            continue;
        IndexEntry entry;
        if (!readEntry(folder + QLatin1Char('/') + name, &entry))
            continue;
        entry.handle = handle;
        const bool marked = std::any_of(entry.props.cbegin(), entry.props.cend(), [&](const auto &p) {
            // Value 0 counts as absent, as it does in the receiver.
            return p.second != 0 && p.first.compare(property, Qt::CaseInsensitive) == 0;
        });
        if (marked)
            matches.append(entry);
    }
    // Newest window first, by the creation stamp in the entry.
    std::sort(matches.begin(), matches.end(),
              [](const IndexEntry &a, const IndexEntry &b) { return a.order > b.order; });
    for (const IndexEntry &entry : qAsConst(matches)) {
        // Probing comes after sorting and stops here, so no time goes into windows beyond
        // maxCount.
        if (found.size() >= maxCount)
            break;
        switch (presenceOf(entry.handle)) {
        case Presence::Alive:
        case Presence::Unknown: // as found as the window's entry says
            found.append(entry.handle);
            break;
        case Presence::Gone:
            // Left behind by a process that has gone.
            QFile::remove(PlatformMessageWire::indexEntryPath(entry.handle));
            QFile::remove(PlatformMessageWire::socketPath(entry.handle));
            break;
        }
    }
    return found;
}

quint64 windowProp(PlatformWindowHandle window, const QString &property)
{
    // Reads what the window last published without asking its owner, so this works while the owner
    // is busy and does not show that the window still lives.
    IndexEntry entry;
    if (!window || !readEntry(PlatformMessageWire::indexEntryPath(window), &entry))
        return 0;
    for (const auto &p : qAsConst(entry.props)) {
        if (p.first.compare(property, Qt::CaseInsensitive) == 0)
            return p.second;
    }
    return 0;
}

QString windowTextProp(PlatformWindowHandle window, const QString &property)
{
    IndexEntry entry;
    if (!window || !readEntry(PlatformMessageWire::indexEntryPath(window), &entry))
        return QString();
    for (const auto &p : qAsConst(entry.textProps)) {
        if (p.first.compare(property, Qt::CaseInsensitive) == 0)
            return p.second;
    }
    // An empty text is also what a window without the property gives, since the receiver does not
    // store empty ones.
    return QString();
}

bool sendMessageTimeout(PlatformWindowHandle window, const PlatformWindowMessage &message, int timeoutMs,
                        qint64 *result)
{
    // Gives the caller a defined value on each of the failure paths below.
    if (result)
        *result = 0;
    if (!window || message.copyData.size() > PlatformMessageWire::MaxCopyData)
        return false;
    if (PlatformMessageReceiver *local = PlatformMessageReceiver::localWindow(window)) {
        // Through the socket this thread would wait for a reply that only its own event loop can
        // give. The direct call is not bound by timeoutMs. A window of another thread takes the
        // socket, so that its handler runs in that thread.
        if (local->thread() == QThread::currentThread()) {
            const qint64 value = local->deliver(message);
            if (result)
                *result = value;
            return true;
        }
    }
    // One deadline covers connecting, writing and reading. Negative timeouts become 0, because
    // QDeadlineTimer takes -1 as forever.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    const int fd = connectTo(PlatformMessageWire::socketPath(window), deadline);
    if (fd < 0)
        return false;
    QByteArray reply;
    // A failure here does not prove that the handler did not run: the time may have run out while
    // it was working.
    const bool ok = writeAll(fd, PlatformMessageWire::encodeRequest(window, message), deadline)
                    && readExactly(fd, PlatformMessageWire::ReplySize, &reply, deadline);
    ::close(fd);
    bool delivered = false;
    qint64 value = 0;
    // The reply can be sound and still say undelivered, when the socket's window has another
    // handle.
    if (!ok || !PlatformMessageWire::decodeReply(reply, &delivered, &value) || !delivered)
        return false;
    if (result)
        *result = value;
    return true;
}

bool postMessage(PlatformWindowHandle window, const PlatformWindowMessage &message, int timeoutMs)
{
    if (!window || message.copyData.size() > PlatformMessageWire::MaxCopyData)
        return false;
    if (PlatformMessageReceiver *local = PlatformMessageReceiver::localWindow(window)) {
        // Queued whichever thread calls, so the handler does not run inside this call even on the
        // window's own thread.
        local->post(message);
        return true;
    }
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    const int fd = connectTo(PlatformMessageWire::socketPath(window), deadline);
    if (fd < 0)
        return false;
    QByteArray reply;
    // The last argument marks the request as posted. The receiver answers on receipt, so this
    // waits for the owner's event loop but not for the handler.
    const bool ok = writeAll(fd, PlatformMessageWire::encodeRequest(window, message, true), deadline)
                    && readExactly(fd, PlatformMessageWire::ReplySize, &reply, deadline);
    ::close(fd);
    bool delivered = false;
    qint64 value = 0;
    // True means the window took the message; what the handler returns is not reported.
    return ok && PlatformMessageWire::decodeReply(reply, &delivered, &value) && delivered;
}

bool sendCopyData(PlatformWindowHandle window, quint64 code, const QByteArray &data, int timeoutMs, qint64 *result)
{
    PlatformWindowMessage message;
    message.message = PlatformWindowMessageIds::CopyData;
    message.copyDataCode = code;
    message.copyData = data;
    // The size limit and the handling of *result are those of sendMessageTimeout.
    return sendMessageTimeout(window, message, timeoutMs, result);
}

} // namespace PlatformMessageSender
