#pragma once

#include "Base/TvInterfaceObject.h"

class QIODevice;

// {5090E978-509E-43F6-8C97-32B9A49B6E3B}
QUuid iidTVNZipPersistent();

// The record reads and writes the archive's load and save use.
class ITVNZipPersistent : public ITvUnknown
{
public:
    virtual void readCentralHeader(QIODevice *device) = 0;
    virtual void readDataDescriptor(QIODevice *device) = 0;
    virtual void readLocalHeader(QIODevice *device) = 0;
    virtual void writeCentralHeader(QIODevice *device) = 0;
    virtual void writeDataDescriptor(QIODevice *device) = 0;
    virtual void writeLocalHeader(QIODevice *device) = 0;

protected:
    ~ITVNZipPersistent() = default;
};
