#pragma once

#include "Base/TvInterfaceObject.h"

#include <QString>

class ITVNZipFileEntry;

// Supplied by the application: may replace the password before an entry is
// decrypted.
class ITVNZipPasswordHandler : public ITvUnknown
{
public:
    virtual void getPassword(ITVNZipFileEntry *entry, QString &password) = 0;

protected:
    ~ITVNZipPasswordHandler() = default;
};
