/*
 * Declares the contract of one archive member: its header values, and its content as plain data
 * moved to or from memory, a file or a device.
 */
#pragma once

#include "Base/TvInterfaceObject.h"

#include <QByteArray>
#include <QString>

class ITVNZipFile;
class QIODevice;

// {F96F15DA-C9CE-4466-B64F-06DE79642F30}
QUuid iidTVNZipFileEntry();

// One member of an archive. Failures raise TVNException.
class ITVNZipFileEntry : public ITvUnknown
{
public:
    virtual int attributes() = 0;
    virtual int compressedSize() = 0;
    // An unsigned CRC in a signed type, so it can be negative.
    virtual int crc32() = 0;
    virtual QByteArray data() = 0;
    virtual double dateTime() = 0;
    virtual bool isEncrypted() = 0;
    virtual QString name() = 0;
    // Adds a reference that the caller must release; may be null.
    virtual ITVNZipFile *zipFile() = 0;
    virtual int size() = 0;
    virtual void setAttributes(int attributes) = 0;
    virtual void setData(const QByteArray &bytes) = 0;
    virtual void setDateTime(double days) = 0;
    virtual void loadFromFile(const QString &path) = 0;
    virtual void saveToFile(const QString &path) = 0;
    virtual void loadFromDevice(QIODevice *device) = 0;
    virtual void saveToDevice(QIODevice *device) = 0;
    virtual void compressFile(const QString &path) = 0;
    virtual void decompressToFile(const QString &path) = 0;

protected:
    ~ITVNZipFileEntry() = default;
};
