/*
 * Packs a window message and its answer into fixed-layout bytes, unpacks them again, and builds
 * the paths of a window's socket and index entry. A request is a 44-byte header followed by the
 * raw copy data, so a reader takes the header first, learns the data length from
 * decodeRequestHeader and then reads that many bytes. The magic number tells a sent message from a
 * posted one.
 */
#include "Platform/windowmessage/PlatformMessageWire.h"

#include "Platform/core/PlatformRuntimeDir.h"
#include "Platform/core/PlatformSocketAddress.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>

namespace PlatformMessageWire {

namespace {

// QDataStream is big-endian by default, so encoders and decoders must both call this before the
// first field.
void setUp(QDataStream &s)
{
    s.setByteOrder(QDataStream::LittleEndian);
}

QString runtimeFolder()
{
    return QFile::decodeName(PlatformRuntimeDir::runtimeDir().c_str());
}

} // namespace

QByteArray encodeRequest(PlatformWindowHandle target, const PlatformWindowMessage &message, bool post)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    setUp(s);
    s << (post ? PostMagic : RequestMagic) << quint64(target) << message.message << message.wParam << message.lParam
      << message.copyDataCode << quint32(message.copyData.size());
    // Appended raw: streaming a QByteArray would put a second length before the bytes and shift
    // them.
    out.append(message.copyData);
    return out;
}

bool decodeRequestHeader(const QByteArray &header, PlatformWindowHandle *target, PlatformWindowMessage *message,
                         int *dataLength, bool *post)
{
    if (header.size() < RequestHeaderSize)
        return false;
    QDataStream s(header);
    setUp(s);
    quint32 magic = 0;
    quint64 handle = 0;
    quint32 length = 0;
    s >> magic >> handle >> message->message >> message->wParam >> message->lParam >> message->copyDataCode
        >> length;
    // The length is bounded before it becomes an int; exactly MaxCopyData still passes. On failure
    // *message may already be overwritten, while *target and *dataLength are untouched.
    if (s.status() != QDataStream::Ok || (magic != RequestMagic && magic != PostMagic) || length > quint32(MaxCopyData))
        return false;
    *target = handle;
    *dataLength = int(length);
    if (post)
        *post = magic == PostMagic;
    return true;
}

QByteArray encodeReply(bool delivered, qint64 result)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    setUp(s);
    s << ReplyMagic << quint32(delivered ? 1 : 0) << result;
    return out;
}

bool decodeReply(const QByteArray &bytes, bool *delivered, qint64 *result)
{
    if (bytes.size() < ReplySize)
        return false;
    QDataStream s(bytes);
    setUp(s);
    quint32 magic = 0;
    quint32 flag = 0;
    qint64 value = 0;
    s >> magic >> flag >> value;
    if (s.status() != QDataStream::Ok || magic != ReplyMagic)
        return false;
    *delivered = flag != 0;
    *result = value;
    return true;
}

QString indexFolder()
{
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return QString();
    const QString folder = runtime + QLatin1String("/windows");
    if (!PlatformRuntimeDir::makePath(QFile::encodeName(folder).toStdString(), 0700))
        return QString();
    return folder;
}

namespace {

// The handle goes in as lower-case hex, so 0x1a2b gives win-1a2b.sock; the client's and the
// server's path both build on this name.
std::string socketName(PlatformWindowHandle handle)
{
    return "win-" + QByteArray::number(handle, 16).toStdString() + ".sock";
}

} // namespace

QString socketPath(PlatformWindowHandle handle)
{
    return QFile::decodeName(PlatformSocketAddress::inRuntimeDir(socketName(handle)).c_str());
}

QString serverSocketPath(PlatformWindowHandle handle)
{
    return QFile::decodeName(PlatformSocketAddress::forServer(socketName(handle)).c_str());
}

QString indexEntryPath(PlatformWindowHandle handle)
{
    const QString folder = indexFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QString::number(handle, 16);
}

} // namespace PlatformMessageWire
