/*
 * Declares the contract of an archive: a list of entries reached by index or name, ways to add,
 * extract and remove them, and loading and saving of the whole. Entries call back into it for the
 * password and the password handler when they pack or unpack.
 */
#pragma once

#include "Base/TvInterfaceObject.h"

#include <QByteArray>
#include <QString>

class QIODevice;
class ITVNZipFileEntry;
class ITVNZipPasswordHandler;

// {0C5D3108-B7B9-4FFE-A233-AA19E6A5FCD0}
QUuid iidTVNZipFile();

// A zip archive held in memory (or read from its file on demand). Entries
// returned by the operations carry a reference the caller gives back.
// Failures raise TVNException.
class ITVNZipFile : public ITvUnknown
{
public:
    virtual int count() = 0;
    virtual QByteArray header() = 0;
    virtual QString comment() = 0;
    virtual ITVNZipFileEntry *item(int index) = 0;
    virtual int compressionLevel() = 0;
    // A non-empty value makes an entry encrypt the data it is given. Entries ask for it each time
    // they need it and keep no copy.
    virtual QString password() = 0;
    virtual void setHeader(const QByteArray &header) = 0;
    virtual void setComment(const QString &comment) = 0;
    virtual void setCompressionLevel(int level) = 0;
    virtual void setPassword(const QString &password) = 0;
    virtual ITVNZipFileEntry *addEntry(const QString &name) = 0;
    virtual int addFolder(const QString &folder, const QString &base, bool recursive, const QString &nameFilter) = 0;
    virtual ITVNZipFileEntry *addData(const QString &name, const char *bytes, int size) = 0;
    virtual ITVNZipFileEntry *addFile(const QString &name, const QString &path) = 0;
    virtual ITVNZipFileEntry *addDevice(const QString &name, QIODevice *device) = 0;
    virtual int indexOf(const QString &name) = 0;
    virtual void clear() = 0;
    virtual void remove(int index) = 0;
    virtual void extractAll(const QString &folder, const QString &mask) = 0;
    virtual void extractToBuffer(const QString &name, char *buffer, int size) = 0;
    virtual void extractToDevice(const QString &name, QIODevice *device) = 0;
    virtual QByteArray entryData(const QString &name) = 0;
    virtual void loadFromFile(const QString &path) = 0;
    virtual void saveToFile(const QString &path) = 0;
    virtual void loadFromDevice(QIODevice *device) = 0;
    virtual void saveToDevice(QIODevice *device) = 0;
    // Entries use the result without releasing it, unlike the entries returned above. Null means
    // that the archive's own password is used unchanged.
    virtual ITVNZipPasswordHandler *passwordHandler() = 0;
    virtual void setPasswordHandler(ITVNZipPasswordHandler *handler) = 0;

protected:
    // Protected and not virtual, so an archive cannot be deleted through this interface; its
    // lifetime runs through Release.
    ~ITVNZipFile() = default;
};
