/*
 * Finds mounted disks from the kernel's mount table and judges the device behind each from sysfs.
 * A path is matched to the mount that holds it, and the mount's device number or source leads to a
 * sysfs folder whose attributes and underlying devices give the removable and USB facts. The type
 * text builds on these, and listLocalDisks combines it with file system kind and space to fill
 * m_drives. The table is read anew for each query, so answers may differ when mounts change in
 * between.
 */
#include "Common/system/LocalDiskList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <sys/statvfs.h>

const QString LocalDiskList::UnknownText = QStringLiteral("未知设备");
const QString LocalDiskList::RemovableText = QStringLiteral("可移动设备");
// listLocalDisks compares type texts with this one to choose the drives it keeps.
const QString LocalDiskList::FixedText = QStringLiteral("磁盘分区");
const QString LocalDiskList::RemoteText = QStringLiteral("网络磁盘");
const QString LocalDiskList::CdRomText = QStringLiteral("光驱");
const QString LocalDiskList::RamDiskText = QStringLiteral("虚拟磁盘");
const QString LocalDiskList::NoRootText = QStringLiteral("无效路径");

namespace {

constexpr int MaxStackDepth = 8; // device mapper over RAID over partitions...
// A longer table is cut off here and its later mounts are not seen.
constexpr qint64 MaxMountInfoBytes = 4 * 1024 * 1024;

const QStringList &networkFileSystems()
{
    static const QStringList list = {
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("ncpfs"), QStringLiteral("afs"), QStringLiteral("ceph"),
        QStringLiteral("glusterfs"), QStringLiteral("9p"), QStringLiteral("fuse.sshfs"),
        QStringLiteral("davfs"), QStringLiteral("fuse.davfs2")};
    return list;
}

// mountinfo escapes space, tab, newline and backslash as \ooo.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash: \040 becomes a space. Whatever is not an
        // octal value below 256 is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = false;
            const int c = oct.toInt(&ok, 8);
            if (ok && oct.size() == 3 && c < 256) {
                out.append(char(c));
                // Together with the loop's own step this passes the backslash and its three
                // digits.
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

// Makes a path absolute and drops trailing slashes, so "/media/a/" equals "/media/a". Symbolic
// links are not resolved.
QString cleanRoot(const QString &path)
{
    if (path.isEmpty())
        return QString();
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

qint32 toMiB(quint64 bytes)
{
    // Rounds down and stops at INT_MAX, since 2 PiB is already 2^31 MiB and would not fit the
    // signed result.
    return qint32(std::min<quint64>(bytes / 1024 / 1024, quint64(INT_MAX)));
}

QString readTrimmed(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.read(64)).trimmed();
}

} // namespace

// Both roots are put in front of the paths read, so another folder tree can stand in for the
// system's own.
LocalDiskList::LocalDiskList(const QString &procRoot, const QString &sysRoot)
    : m_procRoot(procRoot)
    , m_sysRoot(sysRoot)
{
}

bool LocalDiskList::readMounts(QVector<Mount> *mounts) const
{
    QFile f(m_procRoot + QStringLiteral("/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.read(MaxMountInfoBytes);
    for (const QByteArray &line : data.split('\n')) {
        // id parent major:minor root point options [optional...] - type source super
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so type and source are counted from the lone dash.
        // In "36 35 8:1 / /mnt rw - ext4 /dev/sda1 rw" the dash is field 6, the type 7 and the
        // source 8.
        const int dash = fields.indexOf("-");
        if (dash < 6 || fields.size() < dash + 3)
            continue;
        Mount m;
        const QList<QByteArray> dev = fields[2].split(':');
        if (dev.size() != 2)
            continue;
        m.major = dev[0].toInt();
        m.minor = dev[1].toInt();
        m.point = unescapeMountField(fields[4]);
        m.fsType = QString::fromLatin1(fields[dash + 1]);
        m.source = unescapeMountField(fields[dash + 2]);
        if (!m.point.startsWith(QLatin1Char('/')))
            continue;
        // Files mounted over files (as containers do for /etc/hosts) are no drives.
        const QFileInfo info(m.point);
        // A point that cannot be seen is kept; only one known not to be a folder is skipped.
        if (info.exists() && !info.isDir())
            continue;
        // A later mount on the same point hides the earlier one.
        for (int i = 0; i < mounts->size(); ++i) {
            // Each point is in the list at most once, so one removal is enough. The later mount
            // then goes to the end.
            if (mounts->at(i).point == m.point) {
                mounts->remove(i);
                break;
            }
        }
        mounts->append(m);
    }
    return true;
}

// False for a plain folder inside a mount, although out has then been filled with the mount
// holding it.
bool LocalDiskList::mountAt(const QString &root, Mount *out) const
{
    // The mount holding a mount point is that mount itself (the longest match).
    return mountHolding(root, out) && QDir::cleanPath(out->point) == cleanRoot(root);
}

bool LocalDiskList::mountHolding(const QString &path, Mount *out) const
{
    const QString want = cleanRoot(path);
    QVector<Mount> mounts;
    if (want.isEmpty() || !readMounts(&mounts))
        return false;
    int bestLength = -1;
    for (const Mount &m : mounts) {
        const QString point = QDir::cleanPath(m.point);
        // The added slash keeps /data from holding /database. The root needs its own test, because
        // "//" begins no clean path.
        const bool holds = point == QLatin1String("/") || want == point
                           || want.startsWith(point + QLatin1Char('/'));
        // With mounts on / and /data, both hold /data/a and the longer /data wins.
        if (holds && point.size() > bestLength) {
            bestLength = point.size();
            *out = m;
        }
    }
    return bestLength >= 0;
}

// Facts are switched on and never off, so one USB or removable disk anywhere beneath a stacked
// device marks the whole: a RAID over an internal and a USB disk counts as USB.
void LocalDiskList::collectFacts(const QString &deviceDir, int depth, DiskFacts *facts) const
{
    // Ends the recursion even if devices should refer to each other in a circle.
    if (depth > MaxStackDepth || deviceDir.isEmpty())
        return;
    // Host controllers of USB buses appear in the device path as "usbN".
    static const QRegularExpression usbBus(QStringLiteral("^usb\\d+$"));
    // Needs the resolved device path, since the bus does not show in the short links under
    // /sys/class/block.
    for (const QString &part : deviceDir.split(QLatin1Char('/'))) {
        if (usbBus.match(part).hasMatch())
            facts->usb = true;
    }
    const bool isPartition = QFileInfo::exists(deviceDir + QStringLiteral("/partition"));
    // A partition's folder lies inside that of its disk, which holds the removable flag:
    // .../sda/sda1 leads to .../sda.
    const QString diskDir = isPartition ? QFileInfo(deviceDir).path() : deviceDir;
    if (readTrimmed(diskDir + QStringLiteral("/removable")) == QLatin1String("1"))
        facts->removable = true;
    // Device mapper and RAID devices sit on the devices listed as slaves.
    QStringList slaveDirs;
    for (const QString &dir : {deviceDir, diskDir}) {
        const QDir slaves(dir + QStringLiteral("/slaves"));
        for (const QFileInfo &s : slaves.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            // The entries are links; resolving them gives the path with the bus in it and lets
            // duplicates be recognised.
            const QString target = s.canonicalFilePath();
            if (!target.isEmpty() && !slaveDirs.contains(target))
                slaveDirs << target;
        }
        // For a whole disk both folders are the same, so a second pass would find nothing new.
        if (diskDir == deviceDir)
            break;
    }
    for (const QString &s : slaveDirs)
        collectFacts(s, depth + 1, facts);
}

LocalDiskList::DiskFacts LocalDiskList::diskFacts(const Mount &mount) const
{
    DiskFacts facts;
    QString deviceDir;
    if (mount.major != 0) // 0 is the anonymous device of btrfs and the virtual file systems
        deviceDir = QFileInfo(m_sysRoot + QStringLiteral("/dev/block/%1:%2").arg(mount.major).arg(mount.minor))
                        .canonicalFilePath();
    // Used when the device number leads nowhere, as with btrfs. A link such as /dev/mapper/x is
    // resolved first, because sysfs lists the device under its kernel name, for example dm-0.
    if (deviceDir.isEmpty() && mount.source.startsWith(QLatin1String("/dev/"))) {
        const QString resolved = QFileInfo(mount.source).canonicalFilePath();
        const QString name = QFileInfo(resolved.isEmpty() ? mount.source : resolved).fileName();
        deviceDir = QFileInfo(m_sysRoot + QStringLiteral("/class/block/") + name).canonicalFilePath();
    }
    // found stays false, which makes driveTypeText answer UnknownText unless the file system type
    // has already decided.
    if (deviceDir.isEmpty())
        return facts;
    facts.found = true;
    facts.name = QFileInfo(deviceDir).fileName();
    collectFacts(deviceDir, 0, &facts);
    return facts;
}

// Free space is f_bavail, which leaves out blocks reserved for the superuser, so used and free may
// not add up to the total. Either pointer may be null, and on failure neither value is written.
bool LocalDiskList::getDiskFreeSpaceEx(const QString &root, quint64 *freeBytes, quint64 *totalBytes) const
{
    struct statvfs st;
    if (root.isEmpty() || ::statvfs(QFile::encodeName(root).constData(), &st) != 0)
        return false;
    if (freeBytes)
        *freeBytes = quint64(st.f_bavail) * st.f_frsize;
    if (totalBytes)
        *totalBytes = quint64(st.f_blocks) * st.f_frsize;
    return true;
}

// The first match wins. Network and memory file systems are decided by type before the device is
// looked up, as they have no block device and would end as UnknownText.
QString LocalDiskList::driveTypeText(const QString &root) const
{
    Mount m;
    if (!mountAt(root, &m))
        return NoRootText;
    if (networkFileSystems().contains(m.fsType))
        return RemoteText;
    if (m.fsType == QLatin1String("tmpfs") || m.fsType == QLatin1String("ramfs"))
        return RamDiskText;
    const DiskFacts facts = diskFacts(m);
    if (facts.name.startsWith(QLatin1String("ram")) || facts.name.startsWith(QLatin1String("zram")))
        return RamDiskText;
    // Comes before the removable test, because optical drives report themselves as removable too.
    // A mounted ISO image also lands here through its file system type.
    if (m.fsType == QLatin1String("iso9660") || m.fsType == QLatin1String("udf")
        || facts.name.startsWith(QLatin1String("sr")))
        return CdRomText;
    if (!facts.found)
        return UnknownText;
    return facts.removable ? RemovableText : FixedText;
}

// Takes any path, not just a mount point; false also when no mount or device is found.
bool LocalDiskList::isUsbDrive(const QString &path) const
{
    Mount m;
    return mountHolding(path, &m) && diskFacts(m).usb;
}

QString LocalDiskList::mountPointOf(const QString &path) const
{
    Mount m;
    return mountHolding(path, &m) ? QDir::cleanPath(m.point) : QString();
}

// Gives 2 for the file systems listed as NTFS, 1 for vfat, and 0 for the rest or when no mount is
// found. A real ntfs mount is not in the list and gives 0.
int LocalDiskList::fileSystemKind(const QString &path) const
{
    Mount m;
    if (!mountHolding(path, &m))
        return 0;
    static const QStringList ntfsClass = {QStringLiteral("ext4"), QStringLiteral("xfs"),
                                          QStringLiteral("btrfs"), QStringLiteral("f2fs")};
    if (ntfsClass.contains(m.fsType))
        return 2;
    return m.fsType == QLatin1String("vfat") ? 1 : 0;
}

// Appends at most count mount points in table order, without clearing roots first.
bool LocalDiskList::logicalDriveRoots(int count, QStringList *roots) const
{
    QVector<Mount> mounts;
    if (!readMounts(&mounts))
        return false;
    for (int i = 0; i < count && i < mounts.size(); ++i)
        roots->append(mounts[i].point);
    return true;
}

bool LocalDiskList::listLocalDisks()
{
    // Cleared first, so a failed read leaves an empty list and not the previous one.
    m_drives.clear();
    QVector<Mount> mounts;
    QStringList roots;
    if (!readMounts(&mounts) || !logicalDriveRoots(mounts.size(), &roots))
        return false;
    for (const QString &root : roots) {
        DriveRecord r;
        r.root = root;
        r.typeText = driveTypeText(root);
        const int kind = fileSystemKind(root);
        r.fileSystemName = kind == 1 ? QStringLiteral("FAT32")
                                     : kind == 2 ? QStringLiteral("NTFS") : QStringLiteral("OTHER");
        // The type text alone does not rule out USB: many USB hard disks report themselves as not
        // removable, so the bus is asked for separately.
        if (r.typeText != FixedText || kind == 0 || isUsbDrive(root))
            continue;
        quint64 freeBytes = 0;
        quint64 totalBytes = 0;
        // A disk whose space cannot be read is still listed, with both sizes 0.
        if (getDiskFreeSpaceEx(root, &freeBytes, &totalBytes)) {
            r.totalMiB = toMiB(totalBytes);
            r.freeMiB = toMiB(freeBytes);
        }
        m_drives.append(r);
    }
    return true;
}
