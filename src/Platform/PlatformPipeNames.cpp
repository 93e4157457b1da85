/*
 * Turns a pipe name into the path of a local socket. Both path functions validate the name first,
 * then share one hashed file name, so client and server meet at the same socket; they differ only
 * in the PlatformSocketAddress call that places it.
 */
#include "Platform/PlatformPipeNames.h"

#include "Platform/core/PlatformEncoding.h"
#include "Platform/core/PlatformNamedMutex.h"
#include "Platform/core/PlatformSocketAddress.h"

#include <QFile>
#include <QStringList>

namespace PlatformPipeNames {

namespace {

const QLatin1String PipePrefix("//./Pipe/");

bool validChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-'
           || u == '.' || u == '{' || u == '}';
}

} // namespace

bool isValidPipeName(const QString &pipeName)
{
    if (!pipeName.startsWith(PipePrefix, Qt::CaseInsensitive))
        return false;
    const QString name = pipeName.mid(PipePrefix.size());
    if (name.isEmpty() || name.size() > MaxNameLength)
        return false;
    // The split keeps empty parts, so "a//b", "/a" and "a/" all fail on the empty part.
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        for (const QChar c : part) {
            if (!validChar(c))
                return false;
        }
    }
    return true;
}

namespace {

// A fixed-length file name, whatever the pipe name's length.
std::string socketName(const QString &pipeName)
{
    // Lower-casing before hashing gives "//./pipe/Foo" and "//./Pipe/foo" one socket. The prefix
    // is cut by length, so the name must have passed isValidPipeName. The result is 37 characters:
    // "pipe-" and 32 hex digits.
    const std::string name = pipeName.mid(PipePrefix.size()).toLower().toStdString();
    return "pipe-" + PlatformEncoding::sha256Hex(name).substr(0, 32);
}

} // namespace

QString socketPath(const QString &pipeName)
{
    if (!isValidPipeName(pipeName))
        return QString();
    return QFile::decodeName(PlatformSocketAddress::inRuntimeDir(socketName(pipeName)).c_str());
}

QString serverSocketPath(const QString &pipeName)
{
    if (!isValidPipeName(pipeName))
        return QString();
    return QFile::decodeName(PlatformSocketAddress::forServer(socketName(pipeName)).c_str());
}

} // namespace PlatformPipeNames
