#pragma once

#include <QString>

// Reader of the version block that every binary of the tree carries (see
// cmake/versionblock.c.in); it stands in for the version resource of a
// Windows file. The block is found anywhere in any file.
namespace PlatformVersionBlock {

struct Info
{
    quint16 product[4] = {0, 0, 0, 0};
    quint16 file[4] = {0, 0, 0, 0};
    quint16 language = 0;
    quint16 codePage = 0;
    QString fileVersion;
};

// Finds the first valid block in the file (marker and checksum). False when
// the path is no regular file, cannot be read or holds no valid block.
bool read(const QString &path, Info *out);

// The checksum a block of these product numbers carries.
quint32 checksum(const quint16 product[4]);

// The 16-byte marker that starts a block. Built at run time, so the binary
// holding the reader does not carry a stray copy of it.
QByteArray marker();

// A block as it is laid out in a binary (72 bytes); tests build files with it.
QByteArray encode(const Info &info);

} // namespace PlatformVersionBlock
