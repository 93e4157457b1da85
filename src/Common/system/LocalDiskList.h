#pragma once

#include "Common/system/DriveRecord.h"

#include <QStringList>
#include <QVector>

// The local fixed disks that can hold a cache folder. A "drive" is a mounted
// file system, its root the mount point, read from <proc>/self/mountinfo;
// the disk under it (kind, USB bus, removable) comes from <sys>/dev/block
// and <sys>/class/block, the sizes from statvfs. Both roots can be given so
// that tests describe a machine of their own.
//
// File-system classes: ext4, xfs, btrfs and f2fs count as "NTFS" (a fixed
// disk fit for a cache), vfat as "FAT32", everything else as "OTHER".
class LocalDiskList
{
public:
    explicit LocalDiskList(const QString &procRoot = QStringLiteral("/proc"),
                           const QString &sysRoot = QStringLiteral("/sys"));

    static const QString UnknownText;   // "未知设备"
    static const QString RemovableText; // "可移动设备"
    static const QString FixedText;     // "磁盘分区"
    static const QString RemoteText;    // "网络磁盘"
    static const QString CdRomText;     // "光驱"
    static const QString RamDiskText;   // "虚拟磁盘"
    static const QString NoRootText;    // "无效路径"

    // Bytes available to the caller and total bytes of the file system
    // holding root. False when it cannot be asked.
    bool getDiskFreeSpaceEx(const QString &root, quint64 *freeBytes, quint64 *totalBytes) const;
    // The type text of a mount point; NoRootText when root is no mount point.
    QString driveTypeText(const QString &root) const;
    // True when the disk holding path sits on a USB bus (directly or below a
    // device mapper or RAID device).
    bool isUsbDrive(const QString &path) const;
    // The mount point of the file system holding path (the "drive root" of
    // a path); empty when the mount table cannot be read.
    QString mountPointOf(const QString &path) const;
    // 2 for the "NTFS" class, 1 for "FAT32", 0 otherwise (also when unknown).
    int fileSystemKind(const QString &path) const;
    // Appends the first count mount points to roots; false when the mount
    // table cannot be read.
    bool logicalDriveRoots(int count, QStringList *roots) const;

    // Fills drives() with the fixed, non-USB disks of class "NTFS" or
    // "FAT32"; false when the mount table cannot be read.
    bool listLocalDisks();
    const QVector<DriveRecord> &drives() const { return m_drives; }

private:
    struct Mount
    {
        QString point;
        QString fsType;
        QString source;
        int major = 0;
        int minor = 0;
    };
    struct DiskFacts
    {
        bool found = false;
        bool usb = false;
        bool removable = false;
        QString name; // kernel name of the device, e.g. "sda1"
    };

    bool readMounts(QVector<Mount> *mounts) const;
    bool mountAt(const QString &root, Mount *out) const;
    bool mountHolding(const QString &path, Mount *out) const;
    DiskFacts diskFacts(const Mount &mount) const;
    void collectFacts(const QString &deviceDir, int depth, DiskFacts *facts) const;

    QString m_procRoot;
    QString m_sysRoot;
    QVector<DriveRecord> m_drives;
};
