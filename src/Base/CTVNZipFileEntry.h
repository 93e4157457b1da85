#pragma once

#include "Base/ITVNZipFileEntry.h"
#include "Base/ITVNZipPersistent.h"
#include "Base/TvInterfaceObject.h"

#include <QByteArray>
#include <QString>

#include <memory>

class CTVNZipFile;

// One archive member. Its stored bytes live in memory, or, for an archive
// loaded from a file, stay in that file and are read when needed.
class CTVNZipFileEntry : public TvInterfaceObject, public ITVNZipFileEntry, public ITVNZipPersistent
{
public:
    // A new entry: "\" in the name becomes "/", method 8, version 20, the
    // DOS date and time of `days` (0 outside 1980 to 2107).
    CTVNZipFileEntry(CTVNZipFile *zip, const QString &name, int attributes, double days);
    ~CTVNZipFileEntry() override;

    TvResult QueryInterface(const QUuid &iid, void **object) override;
    int AddRef() override;
    int Release() override;

    int attributes() override;
    int compressedSize() override;
    int crc32() override;
    QByteArray data() override;
    double dateTime() override;
    bool isEncrypted() override;
    QString name() override;
    ITVNZipFile *zipFile() override;
    int size() override;
    void setAttributes(int attributes) override;
    void setData(const QByteArray &bytes) override;
    void setDateTime(double days) override;
    void loadFromFile(const QString &path) override;
    void saveToFile(const QString &path) override;
    void loadFromDevice(QIODevice *device) override;
    void saveToDevice(QIODevice *device) override;
    void compressFile(const QString &path) override;
    void decompressToFile(const QString &path) override;

    void readCentralHeader(QIODevice *device) override;
    void readDataDescriptor(QIODevice *device) override;
    void readLocalHeader(QIODevice *device) override;
    void writeCentralHeader(QIODevice *device) override;
    void writeDataDescriptor(QIODevice *device) override;
    void writeLocalHeader(QIODevice *device) override;

    // Used by the archive's load and save.
    quint16 flags() const { return m_flags; }
    quint16 method() const { return m_method; }
    quint32 localOffset() const { return m_localOffset; }
    void setLocalOffset(quint32 offset) { m_localOffset = offset; }
    void setEncryptedFlag() { m_flags |= 0x0001; }
    quint32 centralCrc() const { return m_centralCrc; }
    quint32 centralCompressedSize() const { return m_centralCompressedSize; }
    quint32 centralUncompressedSize() const { return m_centralUncompressedSize; }
    quint32 localCompressedSize() const { return m_compressedSize; }
    quint32 uncompressedSize() const { return m_uncompressedSize; }
    // The CRC and sizes of a streamed entry, from its central record or its
    // data descriptor.
    void setSizes(quint32 crc, quint32 compressedSize, quint32 uncompressedSize);
    // Where the stored bytes are: a file shared with the archive, or memory.
    void setStoredSource(const std::shared_ptr<QIODevice> &source, qint64 offset);
    void setStoredBytes(const QByteArray &bytes);
    // Copies the stored bytes, as they are, to the device.
    void writeStoredBytes(QIODevice *device);
    // True for a folder: attributes exactly 16, or an empty entry whose name
    // ends with a delimiter (as other zip tools write folders).
    bool isFolder() const;
    // An entry that never got data holds no deflate stream at all; it is
    // written as stored (method 0), as other zip tools expect of an empty
    // entry, instead of as deflate data that no other reader accepts.
    void storeEmptyAsStored();
    // Unpacks into the device, checking method, password, size and CRC-32.
    void unpackTo(QIODevice *device);

private:
    CTVNZipFileEntry(const CTVNZipFileEntry &) = delete;
    CTVNZipFileEntry &operator=(const CTVNZipFileEntry &) = delete;
    quint32 checkValue() const;
    // Local-header bytes 4 to 29, for the given encoded name.
    QByteArray localHeaderBody(const QByteArray &name) const;
    QString decryptionPassword();
    void packStored(const QByteArray &stored);
    template <typename Fn>
    void forEachStoredChunk(Fn fn);

    CTVNZipFile *m_zip;
    QString m_name;
    // Central record fields of its own.
    quint16 m_versionMadeBy = 20;
    quint16 m_diskStart = 0;
    quint16 m_internalAttributes = 0;
    quint32 m_externalAttributes = 0;
    quint32 m_localOffset = 0;
    quint32 m_centralCrc = 0;
    quint32 m_centralCompressedSize = 0;
    quint32 m_centralUncompressedSize = 0;
    // Local header body.
    quint16 m_versionNeeded = 20;
    quint16 m_flags = 0;
    quint16 m_method = 8;
    quint16 m_dosTime = 0;
    quint16 m_dosDate = 0;
    quint32 m_crc = 0;
    quint32 m_compressedSize = 0;
    quint32 m_uncompressedSize = 0;
    // Stored bytes.
    QByteArray m_data;
    std::shared_ptr<QIODevice> m_source;
    qint64 m_sourceOffset = -1;
    QByteArray m_extra;
    QString m_comment;
};
