#pragma once

#include <QString>

// One local disk as LocalDiskList reports it. The root is the mount point.
struct DriveRecord
{
    QString root;
    QString typeText;       // one of the LocalDiskList type texts
    QString fileSystemName; // "NTFS", "FAT32" or "OTHER"
    qint32 totalMiB = 0;
    qint32 freeMiB = 0;     // available to the calling user
};
