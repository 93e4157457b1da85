#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;

// Byte layout constants and messages of the zip format with the optional
// "TVN " header block.
namespace TVNZipFormat {

const quint32 LocalSignature = 0x04034b50;
const quint32 CentralSignature = 0x02014b50;
const quint32 EndSignature = 0x06054b50;
const quint32 DescriptorSignature = 0x08074b50;
const char HeaderTag[4] = {'T', 'V', 'N', ' '};

const int LocalHeaderSize = 30;
const int CentralHeaderSize = 46;
const int EndRecordSize = 22;
const int EncryptionHeaderSize = 12;
const int FolderAttributes = 16;
const int MaxPasswordLength = 80;

// The most that is held as one byte array: header bytes, stored bytes read
// from a device that is not kept open, and unpacked data. Sizes in the
// format reach 4 GiB; larger ones are refused, never narrowed.
const qint64 MaxInMemorySize = qint64(1) << 30;

const quint16 FlagEncrypted = 0x0001;
const quint16 FlagDataDescriptor = 0x0008;

// Little-endian helpers over byte arrays.
quint16 get16(const QByteArray &b, int at);
quint32 get32(const QByteArray &b, int at);
void put16(QByteArray &b, quint16 v);
void put32(QByteArray &b, quint32 v);

// Reads exactly n bytes or raises the format message; more than
// MaxInMemorySize raises msgBlockTooLarge before anything is allocated.
QByteArray readExactly(QIODevice *device, qint64 n);
// What a sequential device gives until its end, as readAll does; more than
// MaxInMemorySize raises msgBlockTooLarge.
QByteArray readAllBounded(QIODevice *device);
void writeAll(QIODevice *device, const QByteArray &bytes);

// Is the stream from its current position an archive (local header first,
// after a "TVN " block, or within the first 68 bytes)?
bool isZipStream(QIODevice *device);

QString msgIllegalFormat();
QString msgIndexOutOfBounds();
QString msgUnknownMethod(int method);
QString msgCrcError(const QString &name);
QString msgSizeError(const QString &name);
QString msgTruncated(const QString &name);
QString msgTooLarge(const QString &name);
QString msgSizeBeyondInt(const QString &name);
QString msgBlockTooLarge(qint64 size);
QString msgUnsafeName(const QString &name);
QString msgIncorrectPassword();
QString msgPasswordIncorrect();
QString msgPasswordTooLong();
QString msgCompressError();
QString msgCompressFileOnly();
QString msgDecompressFileOnly();
QString msgExtractToFileError();
QString msgWriteArchiveError(const QString &path);
QString msgDirectoryMissing(const QString &folder);

} // namespace TVNZipFormat
