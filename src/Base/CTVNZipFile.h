/*
 * Declares the reference-counted archive object that keeps an ordered list of entries together
 * with the archive's header bytes, comment and password. An archive is filled by loading or by the
 * add methods, and its entries can then be read by name, extracted or saved. Names need not be
 * unique; look-ups by name take the last match.
 */
#pragma once

#include "Base/ITVNZipFile.h"
#include "Base/TvInterfaceObject.h"
#include "Base/TvInterfaceObjectList.h"

#include <QByteArray>
#include <QString>

#include <memory>

class CTVNZipFileEntry;

// The archive object behind ITVNZipFile.
class CTVNZipFile : public TvInterfaceObject, public ITVNZipFile
{
public:
    CTVNZipFile();
    ~CTVNZipFile() override;

    TvResult QueryInterface(const QUuid &iid, void **object) override;
    int AddRef() override;
    int Release() override;

    int count() override;
    QByteArray header() override;
    QString comment() override;
    // Raises an exception for an index out of range. The entry returned, like those from the add
    // methods, carries a reference for the caller to release.
    ITVNZipFileEntry *item(int index) override;
    int compressionLevel() override;
    QString password() override;
    void setHeader(const QByteArray &header) override;
    void setComment(const QString &comment) override;
    void setCompressionLevel(int level) override;
    void setPassword(const QString &password) override;
    ITVNZipFileEntry *addEntry(const QString &name) override;
    // Returns the number of entries added, counting folders as well as files.
    int addFolder(const QString &folder, const QString &base, bool recursive, const QString &nameFilter) override;
    ITVNZipFileEntry *addData(const QString &name, const char *bytes, int size) override;
    // Null when the file does not exist.
    ITVNZipFileEntry *addFile(const QString &name, const QString &path) override;
    ITVNZipFileEntry *addDevice(const QString &name, QIODevice *device) override;
    int indexOf(const QString &name) override;
    void clear() override;
    void remove(int index) override;
    // Every target stays inside the folder (see TvExtractTarget); entries
    // with a ".." part are skipped. The mask is accepted and not applied.
    void extractAll(const QString &folder, const QString &mask) override;
    // Fills the rest of the buffer with zeros, or cuts the data to fit.
    void extractToBuffer(const QString &name, char *buffer, int size) override;
    void extractToDevice(const QString &name, QIODevice *device) override;
    QByteArray entryData(const QString &name) override;
    // Reads the directory and keeps the file open: entries read their bytes
    // from it when needed, so memory does not grow with the archive.
    void loadFromFile(const QString &path) override;
    // Replaces the file atomically.
    void saveToFile(const QString &path) override;
    // Reads from the device's current position; a sequential device is read into memory first.
    void loadFromDevice(QIODevice *device) override;
    void saveToDevice(QIODevice *device) override;
    ITVNZipPasswordHandler *passwordHandler() override;
    void setPasswordHandler(ITVNZipPasswordHandler *handler) override;

private:
    CTVNZipFile(const CTVNZipFile &) = delete;
    CTVNZipFile &operator=(const CTVNZipFile &) = delete;
    CTVNZipFileEntry *newEntry(const QString &name, int attributes, double days);
    // Null when there is no such name; adds no reference.
    CTVNZipFileEntry *entryNamed(const QString &name);
    // A null source makes the entries copy their packed bytes.
    void load(QIODevice *device, const std::shared_ptr<QIODevice> &source);
    // False when no directory can be read; exceptions report errors found after that.
    bool loadByDirectory(QIODevice *device, qint64 zipStart, const std::shared_ptr<QIODevice> &source);
    void loadByScan(QIODevice *device, qint64 zipStart, const std::shared_ptr<QIODevice> &source);

    TvInterfaceObjectList<CTVNZipFileEntry *> m_entries;
    int m_compressionLevel = 2;
    QString m_comment;
    QString m_password;
    QByteArray m_endRecord;
    // Either the content of the tagged block or, without one, the bytes in front of the first
    // local record.
    QByteArray m_header;
    // A plain pointer, set without taking a reference.
    ITVNZipPasswordHandler *m_passwordHandler = nullptr;
};
