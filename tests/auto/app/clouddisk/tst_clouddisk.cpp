/*
 * Tests the settings page that moves the cloud-disk cache, on real files in a temporary directory.
 * A test stores the old cache path in the registry, makes a page whose folder chooser has a
 * prepared answer, calls the change button's slot and runs the event loop until the page reports
 * the end. The checks then compare the files on disk, the stored path and what the page shows.
 * Files are copied on the worker's thread while the page hears of the end on the test's thread,
 * and several tests rely on that order. The registry, the pause setting and the captured records
 * outlive a test, so init() and cleanup() reset them.
 */
#include "App/Settings/Options/VekCloudDiskFileMoveClass.h"
#include "App/Settings/Options/VekCloudDiskSettingWidget.h"
#include "Base/ZelkConstants.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/LocalDiskList.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/core/PlatformRegistryStore.h"
#include "ZelkModalAnswerer.h"
#include "ZelkTestEnvironment.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

const QString CacheKey = QStringLiteral("CloudDiskCache");
// The folder name a move creates below the chosen folder: choosing "new" stores "new/" plus this
// name. It also decides what happens to the old folder, which is deleted after a move if it bears
// this name and kept if it does not.
const QString CacheName = QStringLiteral("Torvan云U盘");
// The move's pause per entry; off unless a test needs a move that lasts.
const QString PauseKey = QStringLiteral("CloudDisk/MovePauseMs");

// Settings records in the order they were logged, without quotes. init() empties the list, so a
// test sees its own records alone.
QStringList g_records;
QtMessageHandler g_previous = nullptr;

// Qt's debug stream writes a QString in quotes, so the prefix is matched with its leading quote
// and the quotes are then removed. Messages without the prefix are not recorded, but they still go
// on to the earlier handler and so to the test log.
void captureRecords(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QStringLiteral("\"设置/")))
        g_records << QString(message).remove(QLatin1Char('"'));
    if (g_previous)
        g_previous(type, context, message);
}

// QVERIFY and QCOMPARE return from this helper, not from the test that called it: a failed write
// marks the test as failed, yet the caller's next lines still run. Missing parent folders are made
// first, and an existing file is overwritten.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// The marker keeps a file that cannot be opened apart from an empty one, so a comparison with
// expected bytes fails with a readable reason.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Asks the registry and not the page, so the checks see what was really stored.
QString storedCache()
{
    return PlatformRegistry::value(ZelkRegPaths::Root, CacheKey).toString();
}

// Finds the label by how its text starts: moving, done or failed. The result is null while no
// label has such a text. Hidden labels are found too, which cancelDuringManySmallFiles() needs for
// its isHidden() check. New wording on the page must be matched here.
QLabel *progressLabel(QWidget *page)
{
    for (QLabel *label : page->findChildren<QLabel *>())
        if (label->text().startsWith(QStringLiteral("正在迁移")) || label->text().startsWith(QStringLiteral("恭喜"))
            || label->text().startsWith(QStringLiteral("缓存目录迁移失败")))
            return label;
    return nullptr;
}

QPushButton *button(QWidget *page, const QString &text)
{
    for (QPushButton *b : page->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// A machine of two disks: "fixed" on a SATA disk and "usb" on a USB disk,
// each a folder of the test's own world, described by fixture /proc and
// /sys roots. Free space is what the real file system below them reports.
class TestCloudDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checkBoxesApplyAndRestore();
    void busyCloudDiskRefusesBeforeTheChooser_data();
    void busyCloudDiskRefusesBeforeTheChooser();
    void spaceSuffices_data();
    void spaceSuffices();
    void choicesThatChangeNothing_data();
    void choicesThatChangeNothing();
    void usbDriveWarnsThenGoesOn();
    void usbDriveWithALargeCacheHasNoRoom();
    void progressCountsEveryFile();
    void finishMovesTheCacheAndStoresIt();
    void oldFolderOfAnotherNameIsLeft();
    void linksAreCopiedNotFollowed();
    void emptyOldPathAcceptsTheFirstChoice();
    void targetHoldingAUserFileFailsAndKeepsIt();
    void copyOfOtherBytesFailsTheMove();
    void unstorablePathKeepsTheOldCache();
    void cloudDiskBusyAtTheEndStoresNothing();
    void cancelDuringManySmallFiles();
    void cancelInsideALargeFile();
    void destroyingThePageStopsTheMove();

private:
    std::unique_ptr<VekCloudDiskSettingWidget> makePage(const QString &chosen);
    // A page with the cache folder value stored and a chooser that answers
    // fixed("new"), which is made here.
    std::unique_ptr<VekCloudDiskSettingWidget> pageMovingToNew(const QString &stored);
    // The cache folder fixed(CacheName) with count small files "f<i>".
    QString cacheOfSmallFiles(int count);
    bool waitForMove(VekCloudDiskSettingWidget *page);
    void makeDisk(const QString &devicePath, const QString &name, const QString &majorMinor);
    QString fixed(const QString &relative = QString()) const;
    QString usb(const QString &relative = QString()) const;

    // Parent of the two disk folders and of the fixture proc and sys trees. QTemporaryDir deletes
    // it with everything inside when the test object is destroyed.
    QTemporaryDir m_machine;
    QString m_proc;
    QString m_sys;
    // Counts how often the page asked for a folder; zero proves that a refusal came before the
    // chooser.
    int m_chooserCalls = 0;
};

// Builds the sysfs part of one disk with one partition: the real folders lie below "devices", and
// links lead to the partition from its number and from its name.
void TestCloudDisk::makeDisk(const QString &devicePath, const QString &name, const QString &majorMinor)
{
    const QString disk = m_sys + QStringLiteral("/devices/") + devicePath;
    const QString part = disk + QLatin1Char('/') + name;
    QVERIFY(QDir().mkpath(part));
    // Both disks say "0" here, the USB one included, so this flag cannot tell them apart. What
    // differs is the device path, which contains "usb2" for sdb.
    writeFile(disk + QStringLiteral("/removable"), "0\n");
    writeFile(part + QStringLiteral("/partition"), "1\n");
    QDir().mkpath(m_sys + QStringLiteral("/dev/block"));
    QDir().mkpath(m_sys + QStringLiteral("/class/block"));
    // The link's name is the number that mountinfo gives for the partition, such as 8:17 for sdb1.
    // QFile::link() does not replace an existing link, so a disk can be made just once per run.
    QVERIFY(QFile::link(part, m_sys + QStringLiteral("/dev/block/") + majorMinor));
    QVERIFY(QFile::link(part, m_sys + QStringLiteral("/class/block/") + name));
}

// Without an argument the result ends in a slash, so callers that need an exact folder path pass
// it through QDir::cleanPath().
QString TestCloudDisk::fixed(const QString &relative) const
{
    return m_machine.filePath(QStringLiteral("fixed/") + relative);
}

QString TestCloudDisk::usb(const QString &relative) const
{
    return m_machine.filePath(QStringLiteral("usb/") + relative);
}

void TestCloudDisk::initTestCase()
{
    g_previous = qInstallMessageHandler(captureRecords);
    QVERIFY(setConfigIniValue(PauseKey, 0));
    QVERIFY(m_machine.isValid());
    m_proc = m_machine.filePath(QStringLiteral("proc"));
    m_sys = m_machine.filePath(QStringLiteral("sys"));
    makeDisk(QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda"),
             QStringLiteral("sda1"), QStringLiteral("8:1"));
    makeDisk(QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb"),
             QStringLiteral("sdb1"), QStringLiteral("8:17"));
    // Each line ties a mount point to a device number: "fixed" to 8:1 and "usb" to 8:17, the
    // numbers linked under dev/block. The first line mounts the root, which covers paths outside
    // the two disks.
    QByteArray mountinfo = "21 1 0:40 / / rw,relatime shared:1 - overlay overlay rw\n";
    mountinfo += "30 21 8:1 / " + QFile::encodeName(QDir::cleanPath(fixed())) + " rw - ext4 /dev/sda1 rw\n";
    mountinfo += "31 21 8:17 / " + QFile::encodeName(QDir::cleanPath(usb())) + " rw - ext4 /dev/sdb1 rw\n";
    writeFile(m_proc + QStringLiteral("/self/mountinfo"), mountinfo);
}

void TestCloudDisk::init()
{
    QDir(fixed()).removeRecursively();
    QDir(usb()).removeRecursively();
    QVERIFY(QDir().mkpath(fixed()));
    QVERIFY(QDir().mkpath(usb()));
    // Drops the stored cache path and the uploading and downloading flags that an earlier test
    // set. A flag left behind would make the next page refuse to move.
    PlatformRegistry::removeKey(ZelkRegPaths::Root);
    g_records.clear();
    m_chooserCalls = 0;
}

// Runs after a failed test as well, so a pause set for one test cannot slow down the following
// ones.
void TestCloudDisk::cleanup()
{
    QVERIFY(setConfigIniValue(PauseKey, 0));
}

// The chooser opens no dialog: it counts the call and returns the prepared path. The disk list
// reads the fixture trees, so the result does not depend on the disks of the machine running the
// test.
std::unique_ptr<VekCloudDiskSettingWidget> TestCloudDisk::makePage(const QString &chosen)
{
    auto page = std::make_unique<VekCloudDiskSettingWidget>();
    page->setLocalDiskList(LocalDiskList(m_proc, m_sys));
    page->setFolderChooser([this, chosen](QWidget *, const QString &) {
        ++m_chooserCalls;
        return chosen;
    });
    return page;
}

// The path is stored before the page is made, because a new page already knows it:
// finishMovesTheCacheAndStoresIt() reads cachePath() before its first click.
std::unique_ptr<VekCloudDiskSettingWidget> TestCloudDisk::pageMovingToNew(const QString &stored)
{
    PlatformRegistry::setString(ZelkRegPaths::Root, CacheKey, stored);
    QDir().mkpath(fixed(QStringLiteral("new")));
    return makePage(fixed(QStringLiteral("new")));
}

QString TestCloudDisk::cacheOfSmallFiles(int count)
{
    const QString cache = fixed(CacheName);
    for (int i = 0; i < count; ++i)
        writeFile(cache + QStringLiteral("/f%1").arg(i), "x");
    return cache;
}

// Keeps the event loop running, without which the page would not hear that the worker has ended.
// It returns false after 30 seconds. A page that started no move also counts as finished, so true
// does not prove a move took place and callers must check its result.
bool TestCloudDisk::waitForMove(VekCloudDiskSettingWidget *page)
{
    return QTest::qWaitFor([page] { return page->isMoveFinished(); }, 30000);
}

void TestCloudDisk::checkBoxesApplyAndRestore()
{
    PlatformRegistry::setBool(ZelkRegPaths::Options, QStringLiteral("CloudDiskAutoOverwrite"), true);
    VekCloudDiskSettingWidget page;
    const QList<QCheckBox *> boxes = page.findChildren<QCheckBox *>();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0)->text(), QStringLiteral("当发现有文件未下载时自动下载"));
    QVERIFY(!boxes.at(0)->isChecked());
    QVERIFY(boxes.at(1)->isChecked());

    // Nothing has changed since the page was loaded, so applying must not log a record.
    page.onApply();
    QVERIFY(g_records.isEmpty());

    page.onRestore(); // unchecks both, writes nothing
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Options, QStringLiteral("CloudDiskAutoOverwrite")).toString(),
             QStringLiteral("true"));
    // Against the stored values both boxes now differ: download goes from off to on, overwrite
    // from on to off. Hence the two records below, in the order of the boxes.
    boxes.at(0)->setChecked(true);
    page.onApply();
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Options, QStringLiteral("CloudDiskAutoDownload")).toString(),
             QStringLiteral("true"));
    QCOMPARE(PlatformRegistry::value(ZelkRegPaths::Options, QStringLiteral("CloudDiskAutoOverwrite")).toString(),
             QStringLiteral("false"));
    QCOMPARE(g_records, (QStringList{QStringLiteral("设置/云U盘有未下载文件自动下载 开启"),
                                     QStringLiteral("设置/云U盘自动覆盖同名文件 关闭")}));
    PlatformRegistry::removeKey(ZelkRegPaths::Options);
}

void TestCloudDisk::busyCloudDiskRefusesBeforeTheChooser_data()
{
    QTest::addColumn<QString>("flag");
    QTest::newRow("uploading") << "CloudDiskUploading";
    QTest::newRow("downloading") << "CloudDiskDownloading";
}

void TestCloudDisk::busyCloudDiskRefusesBeforeTheChooser()
{
    QFETCH(QString, flag);
    PlatformRegistry::setBool(ZelkRegPaths::Root, flag, true);
    auto page = makePage(fixed());
    // Must exist before the click, since the dialog is shown and answered inside the slot call;
    // the check of shown() follows with no wait.
    ZelkModalAnswerer answerer(QStringLiteral("好吧"));
    page->slotOnBtnChangePathClicked();
    QCOMPARE(answerer.shown().size(), 1);
    QVERIFY(answerer.shown().first().contains(QStringLiteral("云U盘有上传下载任务正在进行中，请稍后再修改。")));
    QCOMPARE(m_chooserCalls, 0);
    QVERIFY(page->isMoveFinished());
}

// The rows fit the rule that free space must exceed the required size by more than 1 MB: 101 > 100
// + 1 fails, 102 > 100 + 1 passes. A required size of 0 is the exception, since 0 > 0 + 1 would
// refuse a tiny cache.
void TestCloudDisk::spaceSuffices_data()
{
    QTest::addColumn<int>("requiredMB");
    QTest::addColumn<qint64>("freeMB");
    QTest::addColumn<bool>("enough");
    QTest::newRow("under 1 MiB, no free space") << 0 << qint64(0) << true;
    QTest::newRow("required + 1 is too little") << 100 << qint64(101) << false;
    QTest::newRow("required + 2 is enough") << 100 << qint64(102) << true;
    QTest::newRow("drive not listed") << 1 << qint64(0) << false;
}

void TestCloudDisk::spaceSuffices()
{
    QFETCH(int, requiredMB);
    QFETCH(qint64, freeMB);
    QFETCH(bool, enough);
    QCOMPARE(VekCloudDiskSettingWidget::spaceSuffices(requiredMB, freeMB), enough);
}

// With the cache in "fixed", the first two rows would lead back to the old cache folder itself,
// and the last two would copy the cache into its own subfolder.
void TestCloudDisk::choicesThatChangeNothing_data()
{
    QTest::addColumn<QString>("chosen"); // below "fixed"
    QTest::newRow("the folder holding the cache") << "";
    QTest::newRow("the same folder in other case") << "../FIXED";
    QTest::newRow("inside the cache") << "Torvan云U盘/sub";
    QTest::newRow("a link into the cache") << "link-into-cache";
}

void TestCloudDisk::choicesThatChangeNothing()
{
    QFETCH(QString, chosen);
    const QString old = fixed(CacheName);
    writeFile(old + QStringLiteral("/sub/a.txt"), "a");
    PlatformRegistry::setString(ZelkRegPaths::Root, CacheKey, old);
    // On a case-sensitive file system this is a real, separate folder, so the page has to ignore
    // case to see the choice as the same one.
    QDir().mkpath(m_machine.filePath(QStringLiteral("FIXED")));
    if (chosen == QLatin1String("link-into-cache"))
        QVERIFY(QFile::link(old + QStringLiteral("/sub"), fixed(chosen)));
    auto page = makePage(QDir::cleanPath(fixed(chosen)));
    ZelkModalAnswerer answerer(QStringLiteral("好吧"));
    page->slotOnBtnChangePathClicked();
    QCOMPARE(m_chooserCalls, 1);
    QVERIFY(page->isMoveFinished());
    QVERIFY(answerer.shown().isEmpty());
    QCOMPARE(storedCache(), old);
    // Catches a target folder created inside the cache before the choice was dropped: "sub" must
    // still hold its one file.
    QCOMPARE(QDir(old + QStringLiteral("/sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("a.txt")});
    // init() clears "fixed" and "usb" but not this folder, so the test removes it itself.
    QDir(m_machine.filePath(QStringLiteral("FIXED"))).removeRecursively();
    QFile::remove(fixed(QStringLiteral("link-into-cache")));
}

// The five-byte file counts as 0 MB, so the space check lets it pass whatever free space is found
// for the USB drive. That leaves the warning as the one dialog shown.
void TestCloudDisk::usbDriveWarnsThenGoesOn()
{
    const QString old = fixed(CacheName);
    writeFile(old + QStringLiteral("/a.txt"), "small");
    PlatformRegistry::setString(ZelkRegPaths::Root, CacheKey, old);
    auto page = makePage(usb());
    ZelkModalAnswerer answerer(QStringLiteral("好吧"));
    page->slotOnBtnChangePathClicked();
    QVERIFY(waitForMove(page.get()));
    QCOMPARE(answerer.shown().size(), 1);
    QVERIFY(answerer.shown().first().contains(QStringLiteral("当前目录在移动盘上")));
    QCOMPARE(storedCache(), usb(CacheName));
    QCOMPARE(readFile(usb(CacheName + QStringLiteral("/a.txt"))), QByteArray("small"));
}

void TestCloudDisk::usbDriveWithALargeCacheHasNoRoom()
{
    const QString old = fixed(CacheName);
    // Ten bytes over 2 MiB, which the message below reports as 2 MB: the size is rounded down to
    // whole units.
    writeFile(old + QStringLiteral("/big.bin"), QByteArray(2 * 1024 * 1024 + 10, 'x'));
    PlatformRegistry::setString(ZelkRegPaths::Root, CacheKey, old);
    auto page = makePage(usb());
    ZelkModalAnswerer answerer(QStringLiteral("好吧"));
    page->slotOnBtnChangePathClicked();
    // The USB warning comes first and the lack of room second. Both disk folders lie on the same
    // real file system, so the refusal comes from how the USB drive is judged and not from a full
    // disk.
    QCOMPARE(answerer.shown().size(), 2);
    QVERIFY(answerer.shown().at(1).contains(QStringLiteral("请找个磁盘剩余空间大于2MB的目录")));
    QVERIFY(page->isMoveFinished());
    // The refusal has to come before the target folder is created.
    QVERIFY(!QFileInfo::exists(usb(CacheName)));

    // The same cache fits on the fixed disk, which has room.
    QDir().mkpath(fixed(QStringLiteral("other")));
    auto again = makePage(fixed(QStringLiteral("other")));
    again->slotOnBtnChangePathClicked();
    QVERIFY(waitForMove(again.get()));
    QCOMPARE(storedCache(), fixed(QStringLiteral("other/") + CacheName));
}

void TestCloudDisk::progressCountsEveryFile()
{
    const QString old = fixed(CacheName);
    // Spreads the files over seven folders, for example i = 9 gives "d2/f9". The 120 signals
    // expected below therefore show that folders are not counted as progress.
    for (int i = 0; i < 120; ++i)
        writeFile(old + QStringLiteral("/d%1/f%2").arg(i % 7).arg(i), QByteArray::number(i));
    auto page = pageMovingToNew(old);
    // Connected before the click, so the first signals are not missed.
    QSignalSpy progress(page->worker(), &VekCloudDiskFileMoveClass::signalUpdateProgress);
    page->slotOnBtnChangePathClicked();
    // Holds however fast the worker is, because the page learns of the end through this thread's
    // event loop, which has not run since the click.
    QVERIFY(!page->isMoveFinished());
    QVERIFY(!button(page.get(), QStringLiteral("更改"))->isEnabled());
    QVERIFY(waitForMove(page.get()));
    QCOMPARE(progress.size(), 120);
    QCOMPARE(progress.at(2).at(0).toString(), QStringLiteral("(3/120)"));
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("(120/120)"));
    // The trailing space is part of the record, and the comparison is exact.
    QCOMPARE(g_records, QStringList{QStringLiteral("设置/更改云U盘目录 ")});

    page->slotOnMoveProgressUpdated(QStringLiteral("(3/120)")); // after the move: ignored
    QCOMPARE(progressLabel(page.get())->text(), QStringLiteral("恭喜！目录更改完成。"));
}

void TestCloudDisk::finishMovesTheCacheAndStoresIt()
{
    const QString old = fixed(CacheName);
    writeFile(old + QStringLiteral("/a.txt"), "alpha");
    // Covers a hidden folder and a size that is no multiple of a usual buffer, so a copy that
    // skips hidden entries or drops its last partial block fails the checks.
    writeFile(old + QStringLiteral("/.hidden/b.bin"), QByteArray(3 * 1024 * 1024 + 7, 'b'));
    QVERIFY(QDir().mkpath(old + QStringLiteral("/empty")));
    // Stored by the cloud-disk component with backslashes.
    auto page = pageMovingToNew(QString(old).replace(QLatin1Char('/'), QLatin1Char('\\')));
    // A backslash is an ordinary character in a file name here, so without the conversion the page
    // would look for a folder that does not exist.
    QCOMPARE(page->cachePath(), old);
    page->slotOnBtnChangePathClicked();
    QVERIFY(waitForMove(page.get()));

    const QString moved = fixed(QStringLiteral("new/") + CacheName);
    QVERIFY(!QFileInfo::exists(old));
    QCOMPARE(readFile(moved + QStringLiteral("/a.txt")), QByteArray("alpha"));
    QCOMPARE(QFileInfo(moved + QStringLiteral("/.hidden/b.bin")).size(), qint64(3 * 1024 * 1024 + 7));
    QVERIFY(QFileInfo(moved + QStringLiteral("/empty")).isDir());
    QCOMPARE(storedCache(), moved);
    QCOMPARE(page->cachePath(), moved);
    QCOMPARE(progressLabel(page.get())->text(), QStringLiteral("恭喜！目录更改完成。"));
    QVERIFY(button(page.get(), QStringLiteral("更改"))->isEnabled());
    QVERIFY(button(page.get(), QStringLiteral("取消"))->isHidden());
}

void TestCloudDisk::oldFolderOfAnotherNameIsLeft()
{
    // The stored value is written by another component: a folder that is
    // not the cache's own keeps its content.
    const QString old = fixed(QStringLiteral("Documents"));
    writeFile(old + QStringLiteral("/letter.txt"), "keep me");
    auto page = pageMovingToNew(old);
    page->slotOnBtnChangePathClicked();
    QVERIFY(waitForMove(page.get()));
    QCOMPARE(readFile(old + QStringLiteral("/letter.txt")), QByteArray("keep me"));
    // The copy goes into a folder with the cache's name, not into "new/Documents". From then on
    // the stored folder is one that a later move may delete.
    QCOMPARE(readFile(fixed(QStringLiteral("new/") + CacheName + QStringLiteral("/letter.txt"))), QByteArray("keep me"));
    QCOMPARE(storedCache(), fixed(QStringLiteral("new/") + CacheName));
}

void TestCloudDisk::linksAreCopiedNotFollowed()
{
    const QString old = fixed(CacheName);
    const QString outside = fixed(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/precious.txt"), "mine");
    writeFile(old + QStringLiteral("/a.txt"), "a");
    // Following this link would do harm twice: the copy would take in foreign files, and deleting
    // the old cache would delete precious.txt.
    QVERIFY(QFile::link(outside, old + QStringLiteral("/toOutside")));
    QVERIFY(QFile::link(QStringLiteral("a.txt"), old + QStringLiteral("/relative")));
    auto page = pageMovingToNew(old);
    page->slotOnBtnChangePathClicked();
    QVERIFY(waitForMove(page.get()));

    const QString moved = fixed(QStringLiteral("new/") + CacheName);
    QVERIFY(!QFileInfo::exists(old));
    QCOMPARE(readFile(outside + QStringLiteral("/precious.txt")), QByteArray("mine"));
    QCOMPARE(QFileInfo(moved + QStringLiteral("/toOutside")).symLinkTarget(), outside);
    QVERIFY(QFileInfo(moved + QStringLiteral("/relative")).isSymLink());
    // The old folder is gone by now, so this reads "a" only if the link still says "a.txt" and
    // finds the copy beside it. A link rewritten to the old absolute path would dangle and give
    // "<missing>".
    QCOMPARE(readFile(moved + QStringLiteral("/relative")), QByteArray("a"));
}

// init() has left no stored path. Choosing "fixed" is ignored when the cache already lies there,
// but without a cache it has to create the empty folder and store it.
void TestCloudDisk::emptyOldPathAcceptsTheFirstChoice()
{
    auto page = makePage(fixed());
    page->slotOnBtnChangePathClicked();
    QVERIFY(waitForMove(page.get()));
    QVERIFY(QFileInfo(fixed(CacheName)).isDir());
    QCOMPARE(storedCache(), fixed(CacheName));
}

void TestCloudDisk::targetHoldingAUserFileFailsAndKeepsIt()
{
    const QString old = fixed(CacheName);
    for (int i = 0; i < 10; ++i)
        writeFile(old + QStringLiteral("/f%1.txt").arg(i), "cache");
    // A folder of the cache's name already exists with the user's own files.
    const QString target = fixed(QStringLiteral("new/") + CacheName);
    writeFile(target + QStringLiteral("/f5.txt"), "the user's");
    writeFile(target + QStringLiteral("/notes.txt"), "notes");
    auto page = pageMovingToNew(old);
    page->slotOnBtnChangePathClicked();
    QVERIFY(waitForMove(page.get()));

    QCOMPARE(progressLabel(page.get())->text(), QStringLiteral("缓存目录迁移失败：") + target + QStringLiteral("/f5.txt"));
    // The files copied before the clash are taken back one by one, and the folder itself stays
    // because it was there before the move. Removing the whole target would delete notes.txt.
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("f5.txt"), QStringLiteral("notes.txt")}));
    QCOMPARE(readFile(target + QStringLiteral("/f5.txt")), QByteArray("the user's"));
    QCOMPARE(QDir(old).entryList(QDir::Files).size(), 10);
    QCOMPARE(storedCache(), old);
    QVERIFY(button(page.get(), QStringLiteral("更改"))->isEnabled());
}

// A copy of the right size holding other bytes (a disk error, a file
// changed while it was copied) fails the move: the old cache stays whole.
void TestCloudDisk::copyOfOtherBytesFailsTheMove()
{
    const QString old = fixed(CacheName);
    writeFile(old + QStringLiteral("/a.txt"), "alpha");
    auto page = pageMovingToNew(old);
    const QString copy = fixed(QStringLiteral("new/") + CacheName + QStringLiteral("/a.txt"));
    // On the move's thread, between the copy and its check.
    connect(page->worker(), &VekCloudDiskFileMoveClass::signalUpdateProgress, page->worker(), [copy] {
        // "ALPHA" has the same five bytes in length as "alpha", and ReadWrite does not truncate,
        // so a check of the size alone would pass. The path is captured by value because this runs
        // on another thread.
        QFile f(copy);
        if (f.open(QIODevice::ReadWrite))
            f.write("ALPHA");
    }, Qt::DirectConnection);
    page->slotOnBtnChangePathClicked();
    QVERIFY(waitForMove(page.get()));

    QCOMPARE(progressLabel(page.get())->text(), QStringLiteral("缓存目录迁移失败：") + copy);
    QCOMPARE(readFile(old + QStringLiteral("/a.txt")), QByteArray("alpha"));
    // Unlike a target that existed before, this folder was made by the move, so the failure
    // removes it entirely.
    QVERIFY(!QFileInfo::exists(fixed(QStringLiteral("new/") + CacheName)));
    QCOMPARE(storedCache(), old);
}

// The new folder is stored before anything old goes: when it cannot be
// stored, the old cache stays whole and is still the stored one.
void TestCloudDisk::unstorablePathKeepsTheOldCache()
{
    const QString old = fixed(CacheName);
    writeFile(old + QStringLiteral("/a.txt"), "alpha");
    auto page = pageMovingToNew(old);
    const QString hive = QString::fromStdString(PlatformRegistryStore::rootDir()) + QStringLiteral("/HKEY_CURRENT_USER.reg");
    // Makes sure that the path is right and that the old cache path has already been written to
    // disk, since this file is set aside and put back below.
    QVERIFY(QFileInfo(hive).isFile());
    page->slotOnBtnChangePathClicked();
    // The page hears of the end on this thread, after this: by then the
    // store cannot replace its file.
    QVERIFY(QFile::rename(hive, hive + QStringLiteral(".aside")));
    // Moving the file away is not enough, as the store could simply write a new one. A folder of
    // the same name blocks that.
    QVERIFY(QDir().mkdir(hive));
    const bool ended = waitForMove(page.get());
    // The file is put back before the result of the wait is checked. A timeout would otherwise end
    // the test here and leave the following tests without their registry.
    QVERIFY(QDir().rmdir(hive));
    QVERIFY(QFile::rename(hive + QStringLiteral(".aside"), hive));
    QVERIFY(ended);

    QCOMPARE(readFile(old + QStringLiteral("/a.txt")), QByteArray("alpha"));
    QCOMPARE(storedCache(), old);
    QVERIFY(!QFileInfo::exists(fixed(QStringLiteral("new/") + CacheName)));
    QVERIFY(progressLabel(page.get())->text().startsWith(QStringLiteral("缓存目录迁移失败：")));
    QVERIFY(button(page.get(), QStringLiteral("更改"))->isEnabled());
}

void TestCloudDisk::cloudDiskBusyAtTheEndStoresNothing()
{
    // With 100 files this makes the copy last at least 200 ms, so the flag set below comes while
    // it is running. The click itself still finds the cloud disk idle, which means the flags must
    // be looked at again at the end.
    QVERIFY(setConfigIniValue(PauseKey, 2));
    const QString old = cacheOfSmallFiles(100);
    auto page = pageMovingToNew(old);
    page->slotOnBtnChangePathClicked();
    QVERIFY(!page->isMoveFinished());
    // The cloud disk starts a download while the files are copied.
    PlatformRegistry::setBool(ZelkRegPaths::Root, QStringLiteral("CloudDiskDownloading"), true);
    QVERIFY(waitForMove(page.get()));

    QVERIFY(progressLabel(page.get())->text().startsWith(QStringLiteral("缓存目录迁移失败：")));
    QCOMPARE(QDir(old).entryList(QDir::Files).size(), 100);
    QVERIFY(!QFileInfo::exists(fixed(QStringLiteral("new/") + CacheName)));
    QCOMPARE(storedCache(), old);
}

void TestCloudDisk::cancelDuringManySmallFiles()
{
    // 600 files at 2 ms each take at least 1.2 seconds, so the move is still far from its end when
    // the third signal arrives.
    QVERIFY(setConfigIniValue(PauseKey, 2));
    const QString old = cacheOfSmallFiles(600);
    auto page = pageMovingToNew(old);
    QSignalSpy progress(page->worker(), &VekCloudDiskFileMoveClass::signalUpdateProgress);
    page->slotOnBtnChangePathClicked();
    QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 3, ZelkTestHangMs);
    // Returns only when the worker has stopped and its copies are gone; the checks below follow
    // without running the event loop.
    page->slotOnBtnCancelChangeClicked();

    QVERIFY(page->isMoveFinished());
    QVERIFY(!QFileInfo::exists(fixed(QStringLiteral("new/") + CacheName)));
    // The folder the user chose stays, and just the cache folder created inside it is removed.
    QVERIFY(QFileInfo(fixed(QStringLiteral("new"))).isDir());
    QCOMPARE(QDir(old).entryList(QDir::Files).size(), 600);
    QCOMPARE(storedCache(), old);
    QVERIFY(button(page.get(), QStringLiteral("更改"))->isEnabled());
    QVERIFY(progressLabel(page.get())->isHidden());
}

void TestCloudDisk::cancelInsideALargeFile()
{
    const QString old = fixed(CacheName);
    QDir().mkpath(old);
    {
        // The inner block closes the file before the move starts to read it.
        QFile big(old + QStringLiteral("/disk.img"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64(1) << 30)); // sparse: cheap to make, long to copy
    }
    auto page = pageMovingToNew(old);
    page->slotOnBtnChangePathClicked();
    const QString partial = fixed(QStringLiteral("new/") + CacheName + QStringLiteral("/disk.img"));
    // Polled closely: the copy of the whole file takes well under a second.
    QDeadlineTimer deadline(ZelkTestHangMs);
    // A new QFileInfo for each turn reads the size afresh, where a kept one could return a cached
    // value. The loop sleeps without running events, so the page cannot handle the end of the move
    // meanwhile.
    while (QFileInfo(partial).size() == 0 && !deadline.hasExpired())
        QThread::usleep(200);
    QVERIFY(QFileInfo(partial).size() > 0);
    page->slotOnBtnCancelChangeClicked();

    // The worker left the file half-way: the whole copy was never waited for.
    QCOMPARE(page->worker()->copiedCount(), 0);
    QVERIFY(!QFileInfo::exists(fixed(QStringLiteral("new/") + CacheName)));
    QCOMPARE(QFileInfo(old + QStringLiteral("/disk.img")).size(), qint64(1) << 30);
    QCOMPARE(storedCache(), old);
}

void TestCloudDisk::destroyingThePageStopsTheMove()
{
    // 300 files at 5 ms each need at least 1.5 seconds, so the page is destroyed in the middle of
    // the copy.
    QVERIFY(setConfigIniValue(PauseKey, 5));
    const QString old = cacheOfSmallFiles(300);
    auto page = pageMovingToNew(old);
    page->slotOnBtnChangePathClicked();
    QVERIFY(!page->isMoveFinished());
    // The destructor has to stop the worker, wait for it and remove the partial copy before it
    // returns, because the checks below run at once and nothing is left to wait on.
    page.reset();
    QVERIFY(!QFileInfo::exists(fixed(QStringLiteral("new/") + CacheName)));
    QCOMPARE(QDir(old).entryList(QDir::Files).size(), 300);
    QCOMPARE(storedCache(), old);
}

// The test class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included
// here, after the class definition.
ZELK_TEST_GUI_MAIN(TestCloudDisk)
#include "tst_clouddisk.moc"
