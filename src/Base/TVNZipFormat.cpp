/*
 * Reads and writes the little-endian fields of zip records, moves blocks between devices and byte
 * arrays under a size limit, recognises archives and supplies the message texts. readExactly and
 * writeAll either finish the whole block or raise an exception, so their callers need no status
 * check. isZipStream reports by its result alone and leaves the device wherever its last read or
 * seek ended.
 */
#include "Base/TVNZipFormat.h"

#include "Base/TVNException.h"
#include "Base/TvBaseUtils.h"
#include "Base/TvDateUtils.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QtEndian>

namespace TVNZipFormat {

quint16 get16(const QByteArray &b, int at)
{
    // Reads through a byte pointer, so the field may sit at any offset; the caller makes sure that
    // its two bytes lie within the array.
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

quint32 get32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

void put16(QByteArray &b, quint16 v)
{
    char x[2];
    // The byte order does not depend on the host: 0x0304 is appended as 04 03.
    qToLittleEndian(v, x);
    b.append(x, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char x[4];
    qToLittleEndian(v, x);
    b.append(x, 4);
}

QByteArray readExactly(QIODevice *device, qint64 n)
{
    // Small reads just check what came back; a large length from the file
    // is first checked against the bytes present, so it never makes a large
    // allocation by itself.
    if (n < 0 || (n > 65536 && n > device->size() - device->pos()))
        raiseTVNException(msgIllegalFormat());
    // Passing this limit also means that the cast to int below loses nothing.
    if (n > MaxInMemorySize)
        raiseTVNException(msgBlockTooLarge(n));
    QByteArray bytes(int(n), Qt::Uninitialized);
    // Zero bytes is a valid request and gives an empty array without a read.
    if (n > 0 && device->read(bytes.data(), n) != n)
        raiseTVNException(msgIllegalFormat());
    return bytes;
}

QByteArray readAllBounded(QIODevice *device)
{
    QByteArray all;
    char chunk[65536];
    for (;;) {
        const qint64 n = device->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        // The sum is 64-bit because n is, and it is checked before the append, so the array stays
        // within the limit.
        if (all.size() + n > MaxInMemorySize)
            raiseTVNException(msgBlockTooLarge(all.size() + n));
        all.append(chunk, int(n));
    }
    return all;
}

void writeAll(QIODevice *device, const QByteArray &bytes)
{
    // A partial write counts as a failure too.
    if (!bytes.isEmpty() && device->write(bytes) != bytes.size())
        raiseTVNException(msgExtractToFileError());
}

bool isZipStream(QIODevice *device)
{
    if (!device || !device->isReadable())
        return false;
    const QByteArray first = device->read(4);
    if (first.size() < 4)
        return false;
    if (get32(first, 0) == LocalSignature)
        return true;
    if (first == QByteArray(HeaderTag, 4)) {
        const QByteArray length = device->read(4);
        if (length.size() < 4)
            return false;
        // The length is widened to 64 bits before the addition; with the tag at offset 0 and a
        // length of 100, next is 4 + 4 + 100 = 108.
        const qint64 next = device->pos() + qint64(get32(length, 0));
        // Four bytes must remain for the signature, so that example needs at least 112 bytes.
        if (next > device->size() - 4 || !device->seek(next))
            return false;
        const QByteArray sig = device->read(4);
        return sig.size() == 4 && get32(sig, 0) == LocalSignature;
    }
    // The four bytes already read stay in front, so a signature that begins in them and runs on is
    // still found.
    const QByteArray window = first + device->read(64);
    // With the full 68 bytes the last start tried is 64.
    for (int i = 0; i + 4 <= window.size(); ++i) {
        if (get32(window, i) == LocalSignature)
            return true;
    }
    return false;
}

QString msgIllegalFormat()
{
    return QStringLiteral("Compressed file formats are illegal.We can not read file header information");
}

QString msgIndexOutOfBounds()
{
    return QStringLiteral("Access index out of bounds");
}

QString msgUnknownMethod(int method)
{
    return QStringLiteral("Unknown compression method %1").arg(method);
}

QString msgCrcError(const QString &name)
{
    return formatOrArg(QStringLiteral("File %s CRC32 check error"), name);
}

QString msgSizeError(const QString &name)
{
    return formatOrArg(QStringLiteral("File %s size check error"), name);
}

QString msgTruncated(const QString &name)
{
    return formatOrArg(QStringLiteral("File %s is truncated"), name);
}

QString msgTooLarge(const QString &name)
{
    return formatOrArg(QStringLiteral("File %s is too large to unpack in memory"), name);
}

QString msgSizeBeyondInt(const QString &name)
{
    return formatOrArg(QStringLiteral("File %s is larger than 2 GiB; its size cannot be given as a 32-bit number"),
                       name);
}

QString msgBlockTooLarge(qint64 size)
{
    return QStringLiteral("Archive block of %1 bytes is too large to read into memory").arg(size);
}

QString msgUnsafeName(const QString &name)
{
    return formatOrArg(QStringLiteral("File %s cannot be written inside the target folder"), name);
}

QString msgIncorrectPassword()
{
    return QStringLiteral("Incorrect extraction password");
}

QString msgPasswordIncorrect()
{
    return QStringLiteral("File password is incorrect");
}

QString msgPasswordTooLong()
{
    return QStringLiteral("Compression password longer than 80 characters");
}

QString msgCompressError()
{
    return QCoreApplication::translate("QObject", "Compressed data errors");
}

QString msgCompressFileOnly()
{
    return QStringLiteral("Algorithm can only be the ZLIB, and can not beencrypted, and is mainly used for the "
                          "compression of largefiles, and save memory");
}

QString msgDecompressFileOnly()
{
    return QStringLiteral("Decompress algorithm only is the ZLIB and can notbe encrypted, and is mainly used for the "
                          "compression of large files, and save memory");
}

QString msgExtractToFileError()
{
    return QStringLiteral("Extracting data to a file error");
}

QString msgWriteArchiveError(const QString &path)
{
    return formatOrArg(QStringLiteral("Cannot write the archive file %s"), path);
}

QString msgDirectoryMissing(const QString &folder)
{
    // The text goes through translateTVN with %s still in it, so the folder name is not part of
    // what is looked up.
    return formatOrArg(translateTVN(QStringLiteral("The directory %s does not exist")), folder);
}

} // namespace TVNZipFormat
