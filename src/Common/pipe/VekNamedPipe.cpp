/*
 * Carries numbered text messages over a local socket, either as a server with one client at a time
 * or as a client. A server first takes a named lock and only then binds its socket, so the lock
 * decides who owns the name. Both roles keep the connection in m_socket and move bytes through
 * readExactly and writeAll, which wait in short slices. A read that fails drops the socket, and
 * readString and readFrame look at the missing socket to tell a failure from a value that was
 * really sent.
 */
#include "Common/pipe/VekNamedPipe.h"

#include "Platform/core/PlatformNamedMutex.h"
#include "Platform/core/PlatformPeerCredentials.h"
#include "Platform/PlatformPipeNames.h"
#include "Platform/windowmessage/PlatformRuntimeWatch.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// Longest single wait on a connected socket; between slices the loops look at their deadline and,
// when reading, at the stop flag.
const int kSliceMs = 50;

// Least significant byte first whatever the machine's own order: 258 becomes the bytes 2, 1, 0, 0.
QByteArray intBytes(int value)
{
    QByteArray out(4, '\0');
    const quint32 v = quint32(value);
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xff);
    return out;
}

// Inverse of intBytes; needs at least four bytes. The step through quint8 keeps a byte such as
// 0xff from being sign-extended over the higher ones.
int bytesInt(const QByteArray &bytes)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(bytes.at(i))) << (8 * i);
    return int(v);
}

// The lock that marks a live server of a socket path.
std::string serverLockName(const QString &socketPath)
{
    // Only the last part of the path is used, so the lock's name does not depend on the folder.
    return "VekPipe-" + QFileInfo(socketPath).fileName().toStdString();
}

} // namespace

VekNamedPipe::VekNamedPipe(QObject *parent)
    : QObject(parent)
{
}

VekNamedPipe::~VekNamedPipe()
{
    close();
}

bool VekNamedPipe::isOpen() const
{
    // A server counts as open even while no client is connected.
    return m_server || (m_socket && m_socket->state() == QLocalSocket::ConnectedState);
}

bool VekNamedPipe::create(const QString &name)
{
    close();
    const QString path = PlatformPipeNames::socketPath(name);
    if (path.isEmpty())
        return false;
    // Held in a local until the socket listens, so an early return destroys it and m_serverLock
    // stays empty.
    auto lock = std::make_unique<PlatformNamedMutex>();
    if (!lock->create(serverLockName(path)) || lock->alreadyExisted())
        return false; // another live server has this name
    // Has to come after the lock: listen removes an existing socket file, which would cut off a
    // live server.
    if (!listen(name))
        return false;
    m_serverLock = std::move(lock);
    m_lockWatch = PlatformRuntimeWatch::watchFile(QFile::decodeName(m_serverLock->heldPath().c_str()));
    m_name = name;
    PlatformRuntimeWatch::instance();
    return true;
}

// Expects m_server to be null, as it overwrites the pointer. It binds through serverSocketPath but
// watches socketPath, the one clients connect to. On failure neither member is changed.
bool VekNamedPipe::listen(const QString &name)
{
    const QString path = PlatformPipeNames::serverSocketPath(name);
    if (path.isEmpty())
        return false;
    QLocalServer::removeServer(path); // left behind by a server that has gone
    auto *server = new QLocalServer(this);
    // Takes effect only when set before listen; it limits access to the socket to the user running
    // the process.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    m_server = server;
    m_socketWatch = PlatformRuntimeWatch::watchFile(PlatformPipeNames::socketPath(name));
    return true;
}

// Leaves the client socket, the lock and the lock's watch alone, so setUpAgain can replace the
// server under a connected client.
void VekNamedPipe::closeServer()
{
    PlatformRuntimeWatch::unwatchFile(m_socketWatch);
    m_socketWatch = 0;
    // Removes the socket by the path it was bound through, which reaches
    // the folder it was bound in even after the folder was made again.
    delete m_server;
    m_server = nullptr;
}

// The lock is renewed before the socket is touched, because it decides whether the name still
// belongs here. When lock and socket are both in place nothing changes; otherwise the server is
// closed and bound again. If that listen fails, the lock is kept and m_server is null, so a later
// call tries to bind once more.
bool VekNamedPipe::setUpAgain()
{
    if (!m_serverLock || m_gaveWay)
        return false;
    const PlatformNamedMutex::Renewal lock = m_serverLock->renew();
    if (lock == PlatformNamedMutex::Renewal::InPlace && m_server
        && PlatformRuntimeWatch::isInPlace(m_socketWatch, PlatformPipeNames::socketPath(m_name)))
        return true;
    PlatformRuntimeWatch::unwatchFile(m_lockWatch);
    m_lockWatch = 0;
    if (lock == PlatformNamedMutex::Renewal::TakenByOther) {
        // Not fought over, and said once: this server stays where it was.
        m_gaveWay = true;
        PlatformRuntimeWatch::unwatchFile(m_socketWatch);
        m_socketWatch = 0;
        qWarning("VekNamedPipe: another server took the pipe %s when the runtime folder was made again",
                 qPrintable(m_name));
        return false;
    }
    // The old server and its socket watch are left as they are, and a later call tries the renewal
    // again.
    if (lock == PlatformNamedMutex::Renewal::Failed) {
        qWarning("VekNamedPipe: the pipe %s cannot be set up again in the runtime folder", qPrintable(m_name));
        return false;
    }
    m_lockWatch = PlatformRuntimeWatch::watchFile(QFile::decodeName(m_serverLock->heldPath().c_str()));
    // The current client, if any, is the pipe's own and stays.
    closeServer();
    if (!listen(m_name)) {
        qWarning("VekNamedPipe: the pipe %s cannot be set up again in the runtime folder", qPrintable(m_name));
        return false;
    }
    return true;
}

bool VekNamedPipe::open(const QString &name)
{
    close();
    const QString path = PlatformPipeNames::socketPath(name);
    if (path.isEmpty())
        return false;
    auto *socket = new QLocalSocket(this);
    socket->connectToServer(path);
    // The peer can be checked only once connected, as the check needs the socket's descriptor.
    // m_socket is set after both tests, so a refused peer never becomes the connection.
    if (!socket->waitForConnected(OpenWaitMs) || !PlatformPeerCredentials::isSameUserPeer(int(socket->socketDescriptor()))) {
        socket->abort();
        delete socket;
        return false;
    }
    m_socket = socket;
    m_name = name;
    return true;
}

// Aborts instead of disconnecting, so unsent data is thrown away without a wait.
void VekNamedPipe::dropClient()
{
    if (!m_socket)
        return;
    m_socket->abort();
    delete m_socket;
    m_socket = nullptr;
}

bool VekNamedPipe::waitForClient()
{
    if (!m_server)
        return false;
    if (m_socket) {
        // The current client: wait for its next frame or its end.
        QDeadlineTimer deadline(ReadWaitMs);
        while (m_socket->bytesAvailable() == 0 && m_socket->state() == QLocalSocket::ConnectedState
               && !deadline.hasExpired() && !stopRequested())
            m_socket->waitForReadyRead(kSliceMs);
        // Bytes count even after the connection has ended, so a client that writes and leaves at
        // once is still read.
        if (m_socket->bytesAvailable() > 0)
            return true;
        // Reached when the client has gone, has been silent for ReadWaitMs or a stop was
        // requested; the place is then free for the next client.
        dropClient();
        return false;
    }
    bool timedOut = false;
    // The stop flag is not looked at here; the caller gets control back after AcceptWaitMs at the
    // latest.
    if (!m_server->hasPendingConnections() && !m_server->waitForNewConnection(AcceptWaitMs, &timedOut))
        return false;
    QLocalSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return false;
    if (!PlatformPeerCredentials::isSameUserPeer(int(socket->socketDescriptor()))) {
        socket->abort();
        delete socket;
        return false;
    }
    // The client outlives a server set up again meanwhile.
    socket->setParent(this);
    m_socket = socket;
    return true;
}

bool VekNamedPipe::readExactly(int size, QByteArray *out)
{
    if (!m_socket)
        return false;
    // One limit for the whole field, so a client sending single bytes slowly cannot extend it.
    QDeadlineTimer deadline(ReadWaitMs);
    while (m_socket->bytesAvailable() < size) {
        if (m_socket->state() != QLocalSocket::ConnectedState || deadline.hasExpired() || stopRequested()) {
            // The frames of this client are out of step now; bytes left
            // behind would be read as a frame again and again.
            m_leftBehind = m_socket->bytesAvailable();
            // The byte count had to be taken first, since this deletes the socket.
            dropClient();
            return false;
        }
        m_socket->waitForReadyRead(kSliceMs);
    }
    *out = m_socket->read(size);
    return out->size() == size;
}

// On failure the socket stays in place and part of the bytes may have gone out, so the stream
// should not be used for another frame.
bool VekNamedPipe::writeAll(const QByteArray &bytes)
{
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
        return false;
    if (m_socket->write(bytes) != bytes.size())
        return false;
    QDeadlineTimer deadline(ReadWaitMs);
    while (m_socket->bytesToWrite() > 0) {
        // A slice without progress is no failure by itself; only a lost connection or the overall
        // deadline ends the loop.
        if (deadline.hasExpired() || !m_socket->waitForBytesWritten(kSliceMs)) {
            if (m_socket->state() != QLocalSocket::ConnectedState || deadline.hasExpired())
                return false;
        }
    }
    return true;
}

bool VekNamedPipe::writeInt(int value)
{
    return writeAll(intBytes(value));
}

// A peer can also send InvalidValue as a real number, so readString and readFrame check m_socket
// as well.
int VekNamedPipe::readInt()
{
    QByteArray bytes;
    if (!readExactly(4, &bytes))
        return InvalidValue;
    return bytesInt(bytes);
}

bool VekNamedPipe::writeString(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    // The limit includes the NUL, leaving 1048575 bytes for the text. Checked before the length is
    // written, so nothing of an oversized text goes out.
    if (bytes.size() > MaxFrameLength)
        return false;
    return writeAll(intBytes(bytes.size())) && writeAll(bytes);
}

QString VekNamedPipe::readString()
{
    m_lastReadOk = true;
    const int length = readInt();
    if (length == InvalidValue && !m_socket) {
        // Cut short before its length: not a frame.
        m_lastReadOk = false;
        return QString();
    }
    // Counts as an empty text, not an error: the client stays and lastReadOk() remains true.
    if (length <= 0)
        return QString();
    QByteArray bytes;
    // An excessive length is refused before any of its text is waited for. The client has to go,
    // as its unread bytes would be taken for the next frame.
    if (length > MaxFrameLength || !readExactly(length, &bytes)) {
        qWarning("VekNamedPipe: frame of %d bytes on %s refused", length, qPrintable(m_name));
        m_lastReadOk = false;
        dropClient();
        return QString();
    }
    // The text ends at the first NUL: the bytes a, b, NUL, c give "ab". Without a NUL all bytes
    // are used.
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul >= 0 ? bytes.left(nul) : bytes);
}

bool VekNamedPipe::readFrame(int *number, QString *text)
{
    text->clear();
    m_lastReadOk = true;
    m_leftBehind = 0;
    *number = readInt();
    // A client that left after 0 bytes gives true; one that sent 2 of the number's 4 bytes gives
    // false.
    if (*number == InvalidValue && !m_socket)
        return m_leftBehind == 0; // gone without a word: reported as such
    *text = readString();
    return m_lastReadOk;
}

void VekNamedPipe::close()
{
    if (m_socket) {
        // Only the client side flushes, so that its last message is pushed out before the socket
        // is deleted.
        if (!m_server && m_socket->state() == QLocalSocket::ConnectedState) {
            m_socket->flush();
            m_socket->disconnectFromServer();
        }
        delete m_socket;
        m_socket = nullptr;
    }
    closeServer();
    PlatformRuntimeWatch::unwatchFile(m_lockWatch);
    m_lockWatch = 0;
    // Released after the server is gone, so no other server can take the name while this socket
    // still exists.
    m_serverLock.reset();
    m_gaveWay = false;
    m_name.clear();
}
