/*
 * Serves one window on a local socket and publishes it, with its properties, as an entry file in
 * the index folder. The constructor opens the socket first, then writes the entry, then joins the
 * registry of this process, so that whoever finds the window can already connect to it. Bytes from
 * a client gather in m_pending until one whole request is there; it is then run or queued,
 * answered, and the connection closed. A change of a property writes the whole entry again from
 * memory.
 */
#include "Platform/windowmessage/PlatformMessageReceiver.h"

#include "Platform/core/PlatformPeerCredentials.h"
#include "Platform/windowmessage/PlatformMessageWire.h"
#include "Platform/windowmessage/PlatformRuntimeWatch.h"
#include "Platform/core/PlatformRuntimeDir.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <ctime>

#include <unistd.h>

namespace {

// Live windows of this process, for same-thread sends.
QMutex &registryLock()
{
    static QMutex lock;
    return lock;
}

// Callers hold registryLock() while they use the returned table.
QHash<PlatformWindowHandle, PlatformMessageReceiver *> &registry()
{
    static QHash<PlatformWindowHandle, PlatformMessageReceiver *> windows;
    return windows;
}

PlatformWindowHandle nextHandle()
{
    static std::atomic<quint32> serial{0};
    // The process id sits above the low 24 bits, which hold the serial. Process 0x1234 gives its
    // first window 0x1234000001; the serial is raised before use, so it starts at 1.
    return (PlatformWindowHandle(quint32(::getpid())) << 24) | ((++serial) & 0xffffff);
}

// Wall-clock nanoseconds, so that windows of different processes can be put in order of creation.
quint64 nowStamp()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return quint64(ts.tv_sec) * 1000000000ull + quint64(ts.tv_nsec);
}

bool validPropName(const QString &name)
{
    // The index entry holds one property per line, so a line break in a name would split it.
    // Blanks are fine: the name comes last on its line.
    return !name.isEmpty() && name.size() <= 255 && !name.contains(QLatin1Char('\n'))
           && !name.contains(QLatin1Char('\r'));
}

// A client has this long to send its whole request.
constexpr int RequestTimeoutMs = 10000;

} // namespace

PlatformMessageReceiver::PlatformMessageReceiver(QObject *parent)
    : QObject(parent)
{
    const PlatformWindowHandle handle = nextHandle();
    if (!listen(handle))
        return;
    // Must be set before writeIndex, which derives the entry's path from it.
    m_handle = handle;
    m_order = nowStamp();
    if (!writeIndex()) {
        // Without an entry other processes could not find the window, so the socket goes too and
        // the object stays invalid.
        closeServer();
        m_handle = 0;
        return;
    }
    {
        QMutexLocker locker(&registryLock());
        registry().insert(m_handle, this);
    }
    if (PlatformRuntimeWatch *watch = PlatformRuntimeWatch::instance())
        connect(watch, &PlatformRuntimeWatch::renewed, this, &PlatformMessageReceiver::setUpAgain);
}

PlatformMessageReceiver::~PlatformMessageReceiver()
{
    // Handle 0 means the constructor gave up, so there is no entry and no registration to take
    // back.
    if (!m_handle)
        return;
    {
        QMutexLocker locker(&registryLock());
        registry().remove(m_handle);
    }
    // The entry goes before the socket, so a search does not meet an entry whose socket this
    // destructor has already closed.
    QFile::remove(PlatformMessageWire::indexEntryPath(m_handle));
    closeServer();
}

bool PlatformMessageReceiver::listen(PlatformWindowHandle handle)
{
    const QString path = PlatformMessageWire::serverSocketPath(handle);
    if (path.isEmpty() || PlatformMessageWire::indexFolder().isEmpty())
        return false;
    QLocalServer::removeServer(path); // a stale socket of a dead process with a reused id
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(MaxConnections);
    if (!server->listen(path)) {
        qWarning("PlatformMessageReceiver: cannot listen on %s: %s", qPrintable(path),
                 qPrintable(server->errorString()));
        delete server;
        return false;
    }
    // The lambda keeps its own server pointer, since m_server changes when the window is set up
    // again.
    connect(server, &QLocalServer::newConnection, this, [this, server] { onNewConnection(server); });
    m_server = server;
    m_socketWatch = PlatformRuntimeWatch::watchFile(PlatformMessageWire::socketPath(handle));
    return true;
}

void PlatformMessageReceiver::closeServer()
{
    PlatformRuntimeWatch::unwatchFile(m_socketWatch);
    m_socketWatch = 0;
    // Removes the socket by the path it was bound through: the folder's
    // descriptor reaches the folder it was bound in, even one made again.
    delete m_server;
    m_server = nullptr;
}

void PlatformMessageReceiver::setUpAgain()
{
    // A failed attempt below leaves m_handle set, so the next renewed signal tries again.
    if (!m_handle)
        return;
    if (PlatformRuntimeWatch::isInPlace(m_socketWatch, PlatformMessageWire::socketPath(m_handle))) {
        // Only the index entry may have gone.
        const QString entry = PlatformMessageWire::indexEntryPath(m_handle);
        if (!entry.isEmpty() && !QFileInfo::exists(entry))
            writeIndex();
        return;
    }
    closeServer();
    // The same handle and order: whoever keeps the handle reaches the window.
    if (!listen(m_handle) || !writeIndex())
        qWarning("PlatformMessageReceiver: window %llx cannot be set up again in the runtime folder",
                 static_cast<unsigned long long>(m_handle));
}

PlatformMessageReceiver *PlatformMessageReceiver::localWindow(PlatformWindowHandle handle)
{
    // The lock covers the lookup alone; the pointer is good only as long as the window lives.
    QMutexLocker locker(&registryLock());
    return registry().value(handle, nullptr);
}

qint64 PlatformMessageReceiver::deliver(const PlatformWindowMessage &message)
{
    return m_handler ? m_handler(message) : 0;
}

void PlatformMessageReceiver::post(const PlatformWindowMessage &message)
{
    // The lambda carries its own copy of the message. With this object as the context, Qt drops
    // the call if the window is destroyed first.
    QMetaObject::invokeMethod(this, [this, message] { deliver(message); }, Qt::QueuedConnection);
}

bool PlatformMessageReceiver::setProp(const QString &name, quint64 value)
{
    if (!validPropName(name) || !m_handle)
        return false;
    if (value == 0)
        return removeProp(name);
    // Keyed by the lower-case name: setting "Mark" after "mark" replaces the value and the
    // spelling. The new value stays in memory even when writing the entry fails and the result is
    // false.
    m_props.insert(name.toLower(), qMakePair(name, value));
    return writeIndex();
}

bool PlatformMessageReceiver::removeProp(const QString &name)
{
    // False also when there was no such property; the file is then left alone.
    if (!m_handle || !m_props.remove(name.toLower()))
        return false;
    return writeIndex();
}

quint64 PlatformMessageReceiver::prop(const QString &name) const
{
    return m_props.value(name.toLower()).second;
}

bool PlatformMessageReceiver::setTextProp(const QString &name, const QString &value)
{
    // The limit counts encoded bytes, not characters: 600 letters "é" make 1200 bytes and are
    // refused.
    if (!validPropName(name) || !m_handle || value.toUtf8().size() > MaxTextProp)
        return false;
    if (value.isEmpty()) {
        if (!m_textProps.remove(name.toLower()))
            return false;
    } else {
        m_textProps.insert(name.toLower(), qMakePair(name, value));
    }
    return writeIndex();
}

QString PlatformMessageReceiver::textProp(const QString &name) const
{
    return m_textProps.value(name.toLower()).second;
}

bool PlatformMessageReceiver::writeIndex()
{
    QByteArray text = "ZELKWINDOW 1\n";
    text += "pid " + QByteArray::number(qint64(::getpid())) + '\n';
    text += "order " + QByteArray::number(m_order) + '\n';
    // The value stands before the name, as in "prop 7 My Mark", so the reader can take the rest of
    // the line as the name.
    for (const auto &p : qAsConst(m_props))
        text += "prop " + QByteArray::number(p.second) + ' ' + p.first.toUtf8() + '\n';
    // Hex: the value may hold blanks and line breaks; readers that know only
    // numeric properties pass over these lines.
    for (const auto &p : qAsConst(m_textProps))
        text += "text " + p.second.toUtf8().toHex() + ' ' + p.first.toUtf8() + '\n';
    // The reader refuses an entry without this line, and so one that was cut short.
    text += "end\n";
    const QString path = PlatformMessageWire::indexEntryPath(m_handle);
    return !path.isEmpty()
           && PlatformRuntimeDir::writeFileAtomic(QFile::encodeName(path).toStdString(), text.toStdString(), 0600);
}

void PlatformMessageReceiver::onNewConnection(QLocalServer *server)
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        // A request in hand outlives a server set up again meanwhile.
        socket->setParent(this);
        // Checked before a byte is read. The limit counts connections whose request is still
        // incomplete, not those being answered.
        if (!PlatformPeerCredentials::isSameUserPeer(int(socket->socketDescriptor())) || m_pending.size() >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_pending.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // With the socket as context, the timer does nothing once the socket is deleted.
        QTimer::singleShot(RequestTimeoutMs, socket, [socket] { socket->abort(); });
    }
}

void PlatformMessageReceiver::onReadyRead(QLocalSocket *socket)
{
    auto it = m_pending.find(socket);
    // The request was already taken or refused; later bytes are ignored.
    if (it == m_pending.end())
        return;
    QByteArray &buffer = it.value();
    buffer += socket->readAll();
    PlatformWindowHandle target = 0;
    PlatformWindowMessage message;
    int dataLength = 0;
    bool posted = false;
    // A request may arrive in pieces. Each arrival starts again from the collected bytes and
    // returns until enough are there.
    if (buffer.size() < PlatformMessageWire::RequestHeaderSize)
        return;
    if (!PlatformMessageWire::decodeRequestHeader(buffer.left(PlatformMessageWire::RequestHeaderSize), &target,
                                                 &message, &dataLength, &posted)) {
        // Erased first: abort emits disconnected, whose slot removes the same entry and would
        // leave the iterator dangling.
        m_pending.erase(it);
        socket->abort();
        return;
    }
    if (buffer.size() < PlatformMessageWire::RequestHeaderSize + dataLength)
        return;
    if (buffer.size() > PlatformMessageWire::RequestHeaderSize + dataLength) {
        // One request per connection.
        m_pending.erase(it);
        socket->abort();
        return;
    }
    message.copyData = buffer.mid(PlatformMessageWire::RequestHeaderSize, dataLength);
    // The data was copied out above, as buffer refers into this entry. It goes before the handler
    // runs, because a handler that runs an event loop could change m_pending.
    m_pending.erase(it);
    // A request for another handle is not dropped: the reply tells the sender that it was not
    // delivered.
    const bool forUs = target == m_handle;
    if (posted) {
        // Acknowledged on receipt; the handler runs once this slot is done.
        if (forUs)
            post(message);
        socket->write(PlatformMessageWire::encodeReply(forUs, 0));
        socket->flush();
        socket->disconnectFromServer();
        return;
    }
    QPointer<QLocalSocket> guard(socket);
    const qint64 result = forUs ? deliver(message) : 0;
    // The handler may have destroyed this window, and the socket with it.
    if (!guard)
        return;
    socket->write(PlatformMessageWire::encodeReply(forUs, result));
    socket->flush();
    // Closes after the reply has gone out; the disconnected slot then deletes the socket.
    socket->disconnectFromServer();
}
