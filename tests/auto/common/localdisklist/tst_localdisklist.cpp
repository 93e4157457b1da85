/*
 * Checks LocalDiskList against a fake machine: a temporary folder holding a mountinfo file, a
 * sysfs-like tree of disks and links, and the mount folders. The rows table drives both sides:
 * initTestCase turns each row into a mountinfo line, and the tests read their expected answers
 * from the same rows. Qt Test runs initTestCase first, and the other tests need the paths and
 * files it leaves behind. Each test builds its own LocalDiskList from a proc path and a sys path,
 * so the tests share just those files and the table.
 */
#include "Common/system/LocalDiskList.h"
#include "ZelkTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One mount of the fake machine. The mount point is a folder below the test
// folder ("-" prefix: the folder is not created; "=" prefix: it is a file).
struct MountRow
{
    // Doubles as the test data row name. initTestCase also matches the tag "overmounted" to write
    // an extra line, so renaming that tag drops the hidden mount.
    const char *tag;
    const char *point;
    const char *fsType;
    const char *source;
    const char *device; // major:minor as mountinfo shows it
    const char *typeText;
    // In this table vfat is 1, ext4, xfs, f2fs and btrfs are 2, and the remaining types are 0.
    int kind;
    bool usb;
    // True in the rows that combine the fixed disk text, a nonzero kind and no USB. zram has kind
    // 2 but a virtual type, so it stays out.
    bool listed;
};

const QString Fixed = QStringLiteral("磁盘分区");

// In mountinfo order. A point mounted twice shows only its later mount.
const MountRow rows[] = {
    {"sata ext4", "disk1", "ext4", "/dev/sda1", "8:1", "磁盘分区", 2, false, true},
    {"space in mount point", "data disk", "xfs", "/dev/sda2", "8:2", "磁盘分区", 2, false, true},
    {"vfat", "efi", "vfat", "/dev/sda3", "8:3", "磁盘分区", 1, false, true},
    {"exfat is other", "exfat", "exfat", "/dev/sda4", "8:4", "磁盘分区", 0, false, false},
    {"usb hard disk", "usbdisk", "ext4", "/dev/sdb1", "8:17", "磁盘分区", 2, true, false},
    {"usb stick", "stick", "vfat", "/dev/sdc1", "8:33", "可移动设备", 1, true, false},
    {"nvme f2fs", "nvme", "f2fs", "/dev/nvme0n1p1", "259:1", "磁盘分区", 2, false, true},
    {"btrfs found by source", "btrfs", "btrfs", "/dev/nvme0n1p2", "0:45", "磁盘分区", 2, false, true},
    {"encrypted on usb", "crypt", "ext4", "/dev/mapper/usbcrypt", "254:0", "磁盘分区", 2, true, false},
    {"lvm on sata", "lvm", "ext4", "/dev/mapper/vg-root", "254:1", "磁盘分区", 2, false, true},
    {"cd-rom", "cdrom", "iso9660", "/dev/sr0", "11:0", "光驱", 0, false, false},
    {"tmpfs", "tmp", "tmpfs", "tmpfs", "0:30", "虚拟磁盘", 0, false, false},
    {"zram", "zram", "ext4", "/dev/zram0", "252:0", "虚拟磁盘", 2, false, false},
    {"network", "nfs", "nfs4", "server:/export", "0:50", "网络磁盘", 0, false, false},
    {"proc", "proc", "proc", "proc", "0:22", "未知设备", 0, false, false},
    {"no sysfs entry", "nosys", "ext4", "/dev/vdz1", "253:99", "未知设备", 2, false, false},
    {"mount point missing", "-gone", "ext4", "/dev/sda6", "8:6", "磁盘分区", 2, false, true},
    {"overmounted", "over", "tmpfs", "tmpfs", "0:31", "虚拟磁盘", 0, false, false},
    {"file mounted on a file", "=hosts", "ext4", "/dev/sda1", "8:1", "无效路径", 0, false, false},
};

// mountinfo separates its fields with spaces, so a space inside a field is written as octal: "data
// disk" becomes data\040disk.
QByteArray escapeMountField(const QString &s)
{
    QByteArray out = QFile::encodeName(s);
    // Backslashes go first. In the other order "a b" would become a\040b and then a\134040b.
    out.replace("\\", "\\134");
    out.replace(" ", "\\040");
    return out;
}

} // namespace

class TestLocalDiskList : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the parameterless private slots as tests, and a slot ending in _data feeds the
    // test of the same name. Helpers therefore stay below, outside this section.
    void initTestCase();
    void classifiesEachMount_data();
    void classifiesEachMount();
    void pathsInsideMounts_data();
    void pathsInsideMounts();
    void listsFixedLocalDisksOnly();
    void unreadableMountTable();

private:
    QString point(const MountRow &row) const;
    // Each pair is a device name and its major:minor. A pair named like the last part of
    // devicePath stands for the whole disk.
    void makeDisk(const QString &devicePath, bool removable,
                  const QList<QPair<QString, QString>> &partitions);
    void link(const QString &target, const QString &linkPath);

    // Holds proc, sys and mnt, and deletes them all when the test object goes away.
    QTemporaryDir m_dir;
    QString m_proc;
    QString m_sys;
};

// Drops the marker prefix, so "-gone" gives mnt/gone below the test folder. Setup and tests both
// use it and so agree on the path.
QString TestLocalDiskList::point(const MountRow &row) const
{
    QString p = QString::fromUtf8(row.point);
    if (p.startsWith(QLatin1Char('-')) || p.startsWith(QLatin1Char('=')))
        p.remove(0, 1);
    return m_dir.filePath(QStringLiteral("mnt/") + p);
}

void TestLocalDiskList::link(const QString &target, const QString &linkPath)
{
    // QFile::link does not create parent folders, so dev/block, class/block and slaves come into
    // being here.
    QDir().mkpath(QFileInfo(linkPath).path());
    QVERIFY(QFile::link(target, linkPath));
}

// A disk below sys/devices with its partitions, reachable the way the
// kernel shows them: sys/dev/block/M:m and sys/class/block/<name>.
void TestLocalDiskList::makeDisk(const QString &devicePath, bool removable,
                                 const QList<QPair<QString, QString>> &partitions)
{
    const QString disk = m_sys + QStringLiteral("/devices/") + devicePath;
    QVERIFY(QDir().mkpath(disk));
    // This flag is what separates the two USB disks: sdb has 0 and its mount expects the disk
    // text, sdc has 1 and expects the removable text.
    QFile r(disk + QStringLiteral("/removable"));
    QVERIFY(r.open(QIODevice::WriteOnly));
    r.write(removable ? "1\n" : "0\n");
    r.close();
    for (const auto &part : partitions) {
        // sr0, dm-0, dm-1 and zram0 take the whole-disk branch and get no partition file. sda1
        // becomes the folder sda/sda1 with an empty one.
        const bool whole = part.first == QFileInfo(disk).fileName();
        const QString dir = whole ? disk : disk + QLatin1Char('/') + part.first;
        QVERIFY(QDir().mkpath(dir));
        if (!whole) {
            QFile p(dir + QStringLiteral("/partition"));
            QVERIFY(p.open(QIODevice::WriteOnly));
        }
        link(dir, m_sys + QStringLiteral("/dev/block/") + part.second);
        // The btrfs row shows device 0:45, which has no dev/block link, so the name nvme0n1p2 from
        // its source is the way to its disk.
        link(dir, m_sys + QStringLiteral("/class/block/") + part.first);
    }
}

void TestLocalDiskList::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_proc = m_dir.filePath(QStringLiteral("proc"));
    m_sys = m_dir.filePath(QStringLiteral("sys"));

    const QString sata = QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
    makeDisk(sata, false,
             {{QStringLiteral("sda1"), QStringLiteral("8:1")}, {QStringLiteral("sda2"), QStringLiteral("8:2")},
              {QStringLiteral("sda3"), QStringLiteral("8:3")}, {QStringLiteral("sda4"), QStringLiteral("8:4")},
              {QStringLiteral("sda5"), QStringLiteral("8:5")}, {QStringLiteral("sda6"), QStringLiteral("8:6")}});
    const QString usbDisk = QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb");
    makeDisk(usbDisk, false,
             {{QStringLiteral("sdb1"), QStringLiteral("8:17")}, {QStringLiteral("sdb2"), QStringLiteral("8:18")}});
    makeDisk(QStringLiteral("pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0/7:0:0:0/block/sdc"), true,
             {{QStringLiteral("sdc1"), QStringLiteral("8:33")}});
    makeDisk(QStringLiteral("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1"), false,
             {{QStringLiteral("nvme0n1p1"), QStringLiteral("259:1")}, {QStringLiteral("nvme0n1p2"), QStringLiteral("259:2")}});
    makeDisk(QStringLiteral("virtual/block/dm-0"), false, {{QStringLiteral("dm-0"), QStringLiteral("254:0")}});
    // The path of dm-0 has no USB part. This slaves link to sdb2 is what ties the "encrypted on
    // usb" row to a USB disk.
    link(m_sys + QStringLiteral("/devices/") + usbDisk + QStringLiteral("/sdb2"),
         m_sys + QStringLiteral("/devices/virtual/block/dm-0/slaves/sdb2"));
    makeDisk(QStringLiteral("virtual/block/dm-1"), false, {{QStringLiteral("dm-1"), QStringLiteral("254:1")}});
    // Same layout as dm-0, but backed by sda5 on the SATA disk, so the lvm row expects a listed
    // disk without USB.
    link(m_sys + QStringLiteral("/devices/") + sata + QStringLiteral("/sda5"),
         m_sys + QStringLiteral("/devices/virtual/block/dm-1/slaves/sda5"));
    makeDisk(QStringLiteral("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0"), true,
             {{QStringLiteral("sr0"), QStringLiteral("11:0")}});
    makeDisk(QStringLiteral("virtual/block/zram0"), false, {{QStringLiteral("zram0"), QStringLiteral("252:0")}});

    // The root mount has id 21, which the later lines name as their parent. Being first in the
    // file, it also comes first in logicalDriveRoots.
    QByteArray mountinfo = "21 1 0:40 / / rw,relatime shared:1 - overlay overlay rw,lowerdir=/x\n";
    int id = 30;
    for (const MountRow &row : rows) {
        const QString dir = point(row);
        // A row marked "-" skips both branches but still gets its mountinfo line: mounted, yet
        // with no folder.
        if (row.point[0] == '=') {
            QDir().mkpath(QFileInfo(dir).path());
            QFile f(dir);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (row.point[0] != '-') {
            QVERIFY(QDir().mkpath(dir));
        }
        // The ext4 line must come before the tmpfs line for the same point, since the later mount
        // is the visible one. QByteArray makes this compare text, not pointers.
        if (QByteArray(row.tag) == "overmounted") // hidden below the visible mount
            mountinfo += QByteArray::number(id++) + " 21 8:1 / " + escapeMountField(dir)
                         + " rw - ext4 /dev/sda1 rw\n";
        // The lone "-" ends the optional fields, and type, source and options follow it. The
        // hidden mount's line has no shared field, so the column of the type varies.
        mountinfo += QByteArray::number(id++) + " 21 " + row.device + " / " + escapeMountField(dir)
                     + " rw,relatime shared:" + QByteArray::number(id) + " - " + row.fsType + ' '
                     + escapeMountField(QString::fromUtf8(row.source)) + " rw\n";
    }
    QVERIFY(QDir().mkpath(m_proc + QStringLiteral("/self")));
    QFile f(m_proc + QStringLiteral("/self/mountinfo"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The data is flushed when f is closed at the end of this function, before the first test
    // reads it.
    f.write(mountinfo);
}

void TestLocalDiskList::classifiesEachMount_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(rows)); ++i)
        QTest::newRow(rows[i].tag) << i;
}

void TestLocalDiskList::classifiesEachMount()
{
    QFETCH(int, index);
    const MountRow &row = rows[index];
    const LocalDiskList disks(m_proc, m_sys);
    QCOMPARE(disks.driveTypeText(point(row)), QString::fromUtf8(row.typeText));
    // A trailing slash must not change the answer.
    QCOMPARE(disks.driveTypeText(point(row) + QLatin1Char('/')), QString::fromUtf8(row.typeText));
    // For a file as mount point just the type text is checked; its kind and usb values in the
    // table go unused.
    if (row.point[0] != '=') {
        QCOMPARE(disks.fileSystemKind(point(row)), row.kind);
        QCOMPARE(disks.isUsbDrive(point(row)), row.usb);
    }
}

void TestLocalDiskList::pathsInsideMounts_data()
{
    QTest::addColumn<QString>("path"); // below the mount folder
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("usb");

    // The type text needs the exact mount point, so a folder below it gives the invalid path text,
    // while kind and usb come from the mount that holds it.
    QTest::newRow("folder on a fixed disk") << "disk1/cache" << "无效路径" << 2 << false;
    QTest::newRow("missing folder on a usb disk") << "usbdisk/not/yet" << "无效路径" << 2 << true;
    QTest::newRow("on the vfat disk") << "efi/EFI" << "无效路径" << 1 << false;
    // A plain prefix match would pick disk1 and give 2. The match has to end at a path separator.
    QTest::newRow("name that only starts like a mount") << "disk1x" << "无效路径" << 0 << false;
    // Both disks are ext4 with kind 2, so the false in the usb column is what proves that disk1
    // was chosen.
    QTest::newRow("dot-dot leaves the mount") << "usbdisk/../disk1/a" << "无效路径" << 2 << false;
}

void TestLocalDiskList::pathsInsideMounts()
{
    QFETCH(QString, path);
    QFETCH(QString, typeText);
    QFETCH(int, kind);
    QFETCH(bool, usb);
    const LocalDiskList disks(m_proc, m_sys);
    const QString full = m_dir.filePath(QStringLiteral("mnt/") + path);
    QCOMPARE(disks.driveTypeText(full), typeText);
    QCOMPARE(disks.fileSystemKind(full), kind);
    QCOMPARE(disks.isUsbDrive(full), usb);
}

void TestLocalDiskList::listsFixedLocalDisksOnly()
{
    LocalDiskList disks(m_proc, m_sys);
    QVERIFY(disks.listLocalDisks());

    // Built in table order, which is also mountinfo order, so the comparison checks the order of
    // the drives as well as their set.
    QStringList expected;
    for (const MountRow &row : rows) {
        if (row.listed)
            expected << point(row);
    }
    QStringList roots;
    for (const DriveRecord &d : disks.drives())
        roots << d.root;
    QCOMPARE(roots, expected);

    for (const DriveRecord &d : disks.drives()) {
        QCOMPARE(d.typeText, Fixed);
        const int kind = disks.fileSystemKind(d.root);
        // Kind 1 is reported as FAT32 and the other listed drives as NTFS: efi gives FAT32, the
        // ext4 disk1 gives NTFS.
        QCOMPARE(d.fileSystemName, kind == 1 ? QStringLiteral("FAT32") : QStringLiteral("NTFS"));
        if (!QFileInfo::exists(d.root)) { // sizes cannot be asked: both 0
            QCOMPARE(d.totalMiB, 0);
            QCOMPARE(d.freeMiB, 0);
            continue;
        }
        // The mount points are plain folders, so the sizes are those of the real volume below the
        // temporary folder. Free space can change between two calls, so it is checked by range and
        // not by equality.
        const QStorageInfo storage(d.root);
        QCOMPARE(qint64(d.totalMiB), storage.bytesTotal() / 1024 / 1024);
        QVERIFY(d.freeMiB > 0);
        QVERIFY(d.freeMiB <= d.totalMiB);
    }

    QStringList firstTwo;
    // The limit counts "/" too, so 3 yields the root and the first two rows. The second row's
    // point comes back with a real space, not \040.
    QVERIFY(disks.logicalDriveRoots(3, &firstTwo));
    QCOMPARE(firstTwo, (QStringList{QStringLiteral("/"), point(rows[0]), point(rows[1])}));
}

void TestLocalDiskList::unreadableMountTable()
{
    // The sys tree is intact here and only the proc folder is missing, so the failures come from
    // the mount table alone.
    LocalDiskList disks(m_dir.filePath(QStringLiteral("no-proc")), m_sys);
    QVERIFY(!disks.listLocalDisks());
    QVERIFY(disks.drives().isEmpty());
    QStringList roots;
    QVERIFY(!disks.logicalDriveRoots(5, &roots));
    QVERIFY(roots.isEmpty());
    // With a readable table this same point gives the disk text and kind 2. Without one, the
    // queries fall back to the invalid path text, 0 and false.
    QCOMPARE(disks.driveTypeText(point(rows[0])), QStringLiteral("无效路径"));
    QCOMPARE(disks.fileSystemKind(point(rows[0])), 0);
    QVERIFY(!disks.isUsbDrive(point(rows[0])));
}

ZELK_TEST_MAIN(TestLocalDiskList)

#include "tst_localdisklist.moc"
