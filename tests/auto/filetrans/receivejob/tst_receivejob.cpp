#include "ZelkLockSeam.h"
#include "ZelkTestEnvironment.h"
#include "ZelkWithoutFileOverride.h"

#include "../support/ZelkScriptedSender.h"

#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "Interfaces/VekLoginRecord.h"
#include "Common/system/ZelkSettingsValues.h"
#include "FileTrans/Engine/TCPServiceServerListen.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"
#include "FileTrans/Engine/ZelkReceiveRecords.h"
#include "FileTrans/Engine/ZelkTargetClaim.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QPointer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What another process puts at a partial file's name in the instant before
// the final move.
QString swappedPartial;
const QByteArray swappedIn = "another process's file";

void swapPartial()
{
    const QString foreign = swappedPartial + ".foreign";
    QFile file(foreign);
    if (file.open(QIODevice::WriteOnly) && file.write(swappedIn) == swappedIn.size() && file.flush())
        ::rename(QFile::encodeName(foreign).constData(), QFile::encodeName(swappedPartial).constData());
}

// Off the GUI thread only: where a copy onto another disk takes its name.
QString swappedChosen;

void swapChosenFromTheCopy()
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return;
    const QString foreign = swappedChosen + ".foreign";
    QFile file(foreign);
    if (file.open(QIODevice::WriteOnly) && file.write(swappedIn) == swappedIn.size() && file.flush())
        ::rename(QFile::encodeName(foreign).constData(), QFile::encodeName(swappedChosen).constData());
}

QByteArray pattern(int size, int seed = 1)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed * 17 + i / 977) & 0xff);
    return b;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below root, relative, sorted.
QStringList filesBelow(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

using Item = ZelkScriptedSender::Item;

int utf8Bytes(const QString &text)
{
    return text.toUtf8().size();
}

// A name of exactly `bytes` bytes, suffix included: 'a's, or '中's after
// the one or two bytes they leave over.
QString nameOfBytes(int bytes, bool chinese, const QString &suffix)
{
    const int body = bytes - utf8Bytes(suffix);
    if (!chinese)
        return QString(body, QLatin1Char('a')) + suffix;
    return QString(body % 3, QLatin1Char('x')) + QString(body / 3, QChar(0x4e2d)) + suffix;
}

// saved is offered (a name of a file, or of a folder when suffix is empty)
// as a folder holds it: offered itself where that fits, else as much of its
// beginning as fits, "~" and 16 hex digits of the SHA-256 of the offered
// name before its suffix, and the suffix.
bool heldAs(const QString &offered, const QString &saved, const QString &suffix)
{
    if (utf8Bytes(offered) <= 255)
        return saved == offered;
    const QString offeredStem = offered.left(offered.size() - suffix.size());
    const QString mark =
        "~" + QCryptographicHash::hash(offeredStem.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString stem = saved.left(saved.size() - suffix.size() - mark.size());
    return utf8Bytes(saved) <= 255 && utf8Bytes(saved) > 252 && saved.endsWith(mark + suffix) && !stem.isEmpty()
           && offered.startsWith(stem);
}

// Puts a link to file at name, in place of whatever lies there; with
// otherUser as the user nobody, in a child process.
bool plantLink(const QString &file, const QString &name, bool otherUser)
{
    const QByteArray from = QFile::encodeName(file);
    const QByteArray at = QFile::encodeName(name);
    if (!otherUser) {
        ::unlink(at.constData());
        return ::symlink(from.constData(), at.constData()) == 0;
    }
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Only calls that are safe after fork in a threaded process.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        if (::unlink(at.constData()) != 0 && errno != ENOENT)
            ::_exit(3);
        ::_exit(::symlink(from.constData(), at.constData()) == 0 ? 0 : 4);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        qWarning() << "planting as another user failed, status" << status;
        return false;
    }
    struct stat st;
    return ::lstat(at.constData(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid == 65534;
}
// Files report(<stamp>).xlsx for every second from a little before now to
// well after: a reception stamped meanwhile finds its first stamped name
// taken.
QStringList takeStampedNames(const QString &folder, const QString &stem, const QString &suffix)
{
    QStringList made;
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = -5; s < 600; ++s) {
        const QString name = stem + now.addSecs(s).toString("(yyyyMMddhhmmss)") + suffix;
        QFile file(folder + "/" + name);
        if (file.open(QIODevice::WriteOnly) && file.write("taken") == 5)
            made << name;
    }
    return made;
}

// A folder on another file system than folder: a small tmpfs mounted for
// the test where the machine lets it, else /dev/shm. Empty (with the reason)
// when there is none.
class OtherFileSystem
{
public:
    OtherFileSystem(const QString &mountPoint, const QString &folder)
    {
        struct stat here;
        if (::stat(QFile::encodeName(folder).constData(), &here) != 0) {
            why = "the save folder cannot be looked at";
            return;
        }
        if (::geteuid() == 0 && QDir().mkpath(mountPoint)
            && ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=8m,mode=0700") == 0) {
            m_mounted = mountPoint;
            path = mountPoint;
            return;
        }
        m_shm.reset(new QTemporaryDir("/dev/shm/zelk-test-XXXXXX"));
        struct stat there;
        if (m_shm->isValid() && ::stat(QFile::encodeName(m_shm->path()).constData(), &there) == 0
            && there.st_dev != here.st_dev) {
            path = m_shm->path();
            return;
        }
        m_shm.reset();
        why = "no tmpfs can be mounted here and /dev/shm is no other file system";
    }
    ~OtherFileSystem()
    {
        if (!m_mounted.isEmpty())
            ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
    }

    QString path;
    QString why;

private:
    QString m_mounted;
    std::unique_ptr<QTemporaryDir> m_shm;
};

// A FAT disk for the test's life: an image made by mkfs.vfat, mounted by
// the FUSE driver (the kernel here may carry no FAT of its own). Its files
// get new inode numbers whenever the kernel drops them from memory, and it
// keeps no modes. options: more mount options ("uid=65534" for a disk that
// shows another owner). Empty path (with the reason) where the machine
// allows no such mount.
class FatDisk
{
public:
    FatDisk(const QString &folder, const QString &options = QString())
    {
        const QString image = folder + "/fat.img";
        const QString mountPoint = folder + "/fat";
        if (::geteuid() != 0) {
            why = "mounting a disk needs root";
            return;
        }
        if (QStandardPaths::findExecutable("mkfs.vfat").isEmpty()
            || QStandardPaths::findExecutable("fusefat").isEmpty() || !QFileInfo::exists("/dev/fuse")) {
            why = "no mkfs.vfat, fusefat or /dev/fuse here (scripts/install-deps.sh installs the tools)";
            return;
        }
        QFile disk(image);
        if (!QDir().mkpath(mountPoint) || !disk.open(QIODevice::WriteOnly) || !disk.resize(16 << 20)) {
            why = "no room for a disk image";
            return;
        }
        disk.close();
        QProcess format;
        format.start("mkfs.vfat", {image});
        if (!format.waitForFinished(ZelkTestHangMs) || format.exitCode() != 0) {
            why = "mkfs.vfat failed";
            return;
        }
        // In the foreground, as this test's child, and unmounted when it
        // ends however it ends; an unlink of an open file leaves no hidden
        // name behind.
        m_driver.setStandardOutputFile(QProcess::nullDevice());
        const QString all = "rw+,hard_remove,auto_unmount" + (options.isEmpty() ? QString() : "," + options);
        m_driver.start("fusefat", {"-f", "-o", all, image, mountPoint});
        const QByteArray point = QFile::encodeName(mountPoint);
        const bool mounted = QTest::qWaitFor(
            [&] {
                struct statfs fs;
                return m_driver.state() == QProcess::NotRunning
                       || (::statfs(point.constData(), &fs) == 0 && fs.f_type == 0x65735546);
            },
            ZelkTestHangMs);
        if (!mounted || m_driver.state() == QProcess::NotRunning) {
            why = "the FUSE driver could not mount the disk";
            return;
        }
        m_mounted = mountPoint;
        path = mountPoint;
    }
    ~FatDisk()
    {
        // The driver unmounts as it ends, whatever of the disk a reception
        // still holds open.
        if (m_driver.state() != QProcess::NotRunning) {
            m_driver.terminate();
            if (!m_driver.waitForFinished(ZelkTestHangMs)) {
                m_driver.kill();
                m_driver.waitForFinished(ZelkTestHangMs);
            }
        }
        if (!m_mounted.isEmpty())
            ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
    }

    QString path;
    QString why;

private:
    QProcess m_driver;
    QString m_mounted;
};

// Opens the FIFO at path as a writer too, over and over, once afterMs have
// passed: whoever is stuck opening it to read goes on, so that a test of
// a wait that must not happen fails instead of hanging.
class FifoRescue
{
public:
    FifoRescue(const QString &path, int afterMs)
        : m_path(QFile::encodeName(path))
        , m_thread([this, afterMs] { run(afterMs); })
    {
    }
    ~FifoRescue() { stop(); }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // Someone waited on the FIFO past the bound.
    bool rescued() const { return m_rescued; }

private:
    void run(int afterMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::milliseconds(afterMs), [this] { return m_stop; }))
            return;
        while (!m_stop) {
            const int fd = ::open(m_path.constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            struct stat st;
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
                m_rescued = true;
            if (fd >= 0)
                ::close(fd);
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop; });
        }
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic_bool m_rescued{false};
    std::thread m_thread;
};

// Renames from to to as soon as someone reads watched, then tells whether
// the reading went on after that.
class SwapOnFirstRead
{
public:
    SwapOnFirstRead(const QString &watched, const QString &from, const QString &to)
        : m_from(QFile::encodeName(from))
        , m_to(QFile::encodeName(to))
    {
        m_inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_inotify >= 0 && ::inotify_add_watch(m_inotify, QFile::encodeName(watched).constData(), IN_ACCESS) >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~SwapOnFirstRead()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_inotify >= 0)
            ::close(m_inotify);
    }
    bool watching() const { return m_thread.joinable(); }
    // Swapped, and read again after the swap.
    bool swappedWhileRead() const { return m_readAfter; }

private:
    bool nextRead()
    {
        while (!m_stop) {
            struct pollfd p = {m_inotify, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[4096];
            if (::read(m_inotify, buffer, sizeof buffer) > 0)
                return true;
        }
        return false;
    }
    void run()
    {
        if (!nextRead() || ::rename(m_from.constData(), m_to.constData()) != 0)
            return;
        m_readAfter = nextRead();
    }

    const QByteArray m_from;
    const QByteArray m_to;
    int m_inotify = -1;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_readAfter{false};
    std::thread m_thread;
};

} // namespace

// A reception end to end against a sender written by hand: where files
// land, when they resume, when they are refused, what is recorded.
class tst_ReceiveJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void receivesFoldersEmptyAndChineseNames();
    void confinement_data();
    void confinement();
    void offerWithUnsafeNameIsRefused();
    void linkInsideSaveFolderIsNotFollowed();
    void saveFolderThatIsALinkReceives();
    void resumeRules_data();
    void resumeRules();
    void digestMismatchFails_data();
    void digestMismatchFails();
    void identicalTargetIsSkipped();
    void allNoStampsEveryExistingItem();
    void fileReceivedTwiceKeepsTheFirst();
    void refusalAndDisconnect();
    void progressRecordFromTheFirstPiece();
    void recordsWithoutATemporaryFolder_data();
    void recordsWithoutATemporaryFolder();
    void silentSenderAndUserCancel_data();
    void silentSenderAndUserCancel();
    void autoAcceptOnlyForListedAddress_data();
    void autoAcceptOnlyForListedAddress();
    void bookkeepingNamesAreRefused_data();
    void bookkeepingNamesAreRefused();
    void plantedSavedNamesAreIgnored();
    void restoredTargetWithoutPartialIsAsked();
    void oversizedTotalsAreRefused();
    void userFileInPlaceOfPartialIsAsked_data();
    void userFileInPlaceOfPartialIsAsked();
    void restoredFolderIsSearchedOffTheGuiThread_data();
    void restoredFolderIsSearchedOffTheGuiThread();
    void partialSearchIsBounded();
    void resumeKeepsToWhatTheFirstAnswerAllowed_data();
    void resumeKeepsToWhatTheFirstAnswerAllowed();
    void serviceDeletedDuringAQuestion_data();
    void serviceDeletedDuringAQuestion();
    void twoReceptionsOfOneNameKeepTheirOwnBytes_data();
    void twoReceptionsOfOneNameKeepTheirOwnBytes();
    void somethingPutAtTheTargetMeanwhile_data();
    void somethingPutAtTheTargetMeanwhile();
    void folderMadeHereMayHoldAnotherReceptionsFile_data();
    void folderMadeHereMayHoldAnotherReceptionsFile();
    void twoColleaguesAgreedToReplaceOneFile_data();
    void twoColleaguesAgreedToReplaceOneFile();
    void folderAgreedToReplaceKeepsFilesSavedSince_data();
    void folderAgreedToReplaceKeepsFilesSavedSince();
    void linkPlantedWhileAStartQuestionIsOpen_data();
    void linkPlantedWhileAStartQuestionIsOpen();
    void partialFileNameHoldingNoFileOfOurs_data();
    void partialFileNameHoldingNoFileOfOurs();
    void stampedNamesKeepTheirSuffix_data();
    void stampedNamesKeepTheirSuffix();
    void oneNameReceivedThriceInOneSend();
    void stampedFolderAndBareNameWhenTaken();
    void partialSwappedWhileTheFinalQuestionIsOpen_data();
    void partialSwappedWhileTheFinalQuestionIsOpen();
    void folderSwappedBetweenTwoFilesOfOneSend_data();
    void folderSwappedBetweenTwoFilesOfOneSend();
    void saveAsOntoAnotherFileSystem_data();
    void saveAsOntoAnotherFileSystem();
    void saveAsOverAFileSwappedBeforeTheCopyIsNamed();
    void copyAcrossKilledMidwayLeavesNoCopy();
    void reofferAfterTwoConcurrentSends_data();
    void reofferAfterTwoConcurrentSends();
    void recordOfAnEarlierVersionIsResumed();
    void namesWithTheRecordsSeparatorsResume_data();
    void namesWithTheRecordsSeparatorsResume();
    void namesRecordOfAnEarlierVersion_data();
    void namesRecordOfAnEarlierVersion();
    void recordsOfBrokenSendsDoNotPileUp();
    void lockFilesOfRecordsDoNotPileUp();
    void fifoAtProgressRecordDuringResumeHashing();
    void savedNamesRecordReplacedMeanwhile_data();
    void savedNamesRecordReplacedMeanwhile();
    void fileSystemReportingAnotherOwner_data();
    void fileSystemReportingAnotherOwner();
    void saveAsFailureReasons_data();
    void saveAsFailureReasons();
    void noSaveAsFailureReasonInEnglish();
    void agreedFileOnADiskThatRenumbers_data();
    void agreedFileOnADiskThatRenumbers();
    void agreedFileOnARealFatDisk();
    void partialFileSwappedRightBeforeTheMove_data();
    void partialFileSwappedRightBeforeTheMove();
    void twoSendsOfOneNameAndSizeResumeTheirOwn_data();
    void twoSendsOfOneNameAndSizeResumeTheirOwn();
    void brokenSendResumesAfterAnotherColleaguesSendOfItsName();
    void namesOfEveryLength_data();
    void namesOfEveryLength();
    void longNamesBelowAnOfferedFolder_data();
    void longNamesBelowAnOfferedFolder();
    void longNameNeverShortenedToABookkeepingName_data();
    void longNameNeverShortenedToABookkeepingName();
    void twoLongNamesThatBeginAlike_data();
    void twoLongNamesThatBeginAlike();

private:
    // Offers items, accepts into the save folder and drops the link: the
    // target names are saved for a repeated offer. With content, the first
    // item's file breaks off after `sent` bytes. asker answers the questions
    // of that first acceptance.
    // target: where the broken file was to go.
    bool interrupted(const QVector<Item> &items, const QByteArray &content = QByteArray(), int sent = 0,
                     const ZelkReceiveJob::Asker &asker = nullptr, QString *target = nullptr);
    // Connects, verifies as senderId and offers; the job that shows the offer.
    ZelkReceiveJob *offer(ZelkScriptedSender &sender, const QVector<Item> &items, const QString &name = "Sam",
                          const QString &senderId = "S");
    bool acceptInto(ZelkScriptedSender &sender, ZelkReceiveJob *job, const QString &folder);
    // Offers items from S again and sends content whole as the first
    // item's file, "否" to any question: the start's offset, the target the
    // file ended at holding content, and the questions asked. False when
    // the file did not arrive so.
    bool resendWhole(const QVector<Item> &items, const QByteArray &content, quint64 *offset, QString *target,
                     QStringList *questions = nullptr);
    // Offers items from S, answers "是" to every question (adding its text
    // to *questions) and sends the files (relative path, content) in turn;
    // with brokenAfter > 0 the last one breaks off after that many bytes.
    // Each start's answer goes to *starts, the target of each file that
    // ended to *targets. False when the Send did not go so.
    bool sendFiles(const QVector<Item> &items, const QVector<QPair<QString, QByteArray>> &files, int brokenAfter,
                   QVector<ZelkScriptedSender::Answer> *starts, QStringList *targets, QStringList *questions);

    std::unique_ptr<ZelkTestEnvironment> m_env;
    std::unique_ptr<TCPServiceServerListen> m_listen;
    QList<QPointer<ZelkReceiveJob>> m_jobs;
    QString m_save;
};

void tst_ReceiveJob::initTestCase()
{
    VekLoginOptionIntf *option = VekLoginLibrary::loginOptionIntf();
    QVERIFY2(option, "login stand-in not found beside the test");
    VekLoginRecord record;
    record.employeeId = "ME";
    record.userName = "me";
    option->setCurrentUser(record);
}

void tst_ReceiveJob::init()
{
    m_env.reset(new ZelkTestEnvironment);
    ZelkTransHistoryDBManager().CreateDB();
    m_listen.reset(new TCPServiceServerListen(nullptr));
    QVERIFY(m_listen->isListening());
    m_jobs.clear();
    connect(m_listen.get(), &TCPServiceServerListen::sigReceiveJob, this,
            [this](ZelkReceiveJob *job) { m_jobs << job; });
    m_save = m_env->path("box/save");
    QDir().mkpath(m_save);
}

void tst_ReceiveJob::cleanup()
{
    ZelkTargetClaim::setReportedOwnerForTests(-1);
    PlatformFileClaim::setNumbersLastForTests(-1);
    PlatformFileClaim::setBeforeMoveForTests(nullptr);
    m_listen.reset();
    ZelkFileTransferOptionIntf::instance()->clearEmployees();
    ZelkFileTransferOptionIntf::instance()->clearServerAddresses();
    ZelkFileTransferOptionIntf::instance()->setOrganization({});
    m_env.reset();
}

ZelkReceiveJob *tst_ReceiveJob::offer(ZelkScriptedSender &sender, const QVector<Item> &items, const QString &name,
                                      const QString &senderId)
{
    const int before = m_jobs.size();
    if (!sender.connectTo(m_listen->serverPort()))
        return nullptr;
    const ZelkScriptedSender::Answer *v = sender.request(ZelkScriptedSender::verify("ME", senderId));
    if (!v || v->result != 0)
        return nullptr;
    sender.write(ZelkScriptedSender::offer(senderId, name, items, "季度报告"));
    QElapsedTimer t;
    t.start();
    while (m_jobs.size() == before && t.elapsed() < 10000)
        QTest::qWait(5);
    return m_jobs.size() > before ? m_jobs.last().data() : nullptr;
}

bool tst_ReceiveJob::acceptInto(ZelkScriptedSender &sender, ZelkReceiveJob *job, const QString &folder)
{
    const int before = sender.answers.size();
    if (!job->accept(folder))
        return false;
    return sender.waitAnswers(before + 1) && sender.answers.at(before).type == "offer"
           && sender.answers.at(before).result == 0;
}

bool tst_ReceiveJob::resendWhole(const QVector<Item> &items, const QByteArray &content, quint64 *offset,
                                 QString *target, QStringList *questions)
{
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, items);
    if (!job)
        return false;
    auto asked = std::make_shared<QStringList>();
    job->setAsker([asked](ZelkReceiveJob::Question, const QString &text, QString *) {
        *asked << text;
        return int(ZelkReceiveJob::AnswerNo);
    });
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    ZelkScriptedSender::Answer started;
    if (!acceptInto(sender, job, m_save)
        || sender.sendFile(1, items.first().name, content, 1500000000, &started) != 1 || ended.size() != 1)
        return false;
    *offset = started.fileAddr;
    *target = ended.first().at(1).toString();
    if (questions)
        *questions = *asked;
    return readAll(*target) == content;
}

bool tst_ReceiveJob::sendFiles(const QVector<Item> &items, const QVector<QPair<QString, QByteArray>> &files,
                               int brokenAfter, QVector<ZelkScriptedSender::Answer> *starts, QStringList *targets,
                               QStringList *questions)
{
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, items);
    if (!job)
        return false;
    auto asked = std::make_shared<QStringList>();
    job->setAsker([asked](ZelkReceiveJob::Question, const QString &text, QString *) {
        *asked << text;
        return int(ZelkReceiveJob::AnswerYes);
    });
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    const bool accepted = acceptInto(sender, job, m_save);
    *questions << *asked;
    if (!accepted)
        return false;
    for (int i = 0; i < files.size(); ++i) {
        const quint32 flag = quint32(i + 1);
        const QString &path = files.at(i).first;
        const QByteArray &content = files.at(i).second;
        if (brokenAfter > 0 && i + 1 == files.size()) {
            const ZelkScriptedSender::Answer *a =
                sender.request(ZelkScriptedSender::start(flag, path, quint64(content.size()),
                                                         ZelkScriptedSender::md5(content)));
            if (!a || a->type != "start" || a->result != 0)
                return false;
            starts->append(*a);
            if (!sender.request(ZelkScriptedSender::data(flag, a->fileAddr,
                                                         content.mid(int(a->fileAddr), brokenAfter))))
                return false;
            sender.socket.disconnectFromHost();
            break;
        }
        ZelkScriptedSender::Answer started;
        const int result = sender.sendFile(flag, path, content, 1500000000, &started);
        starts->append(started);
        if (result == -2 && started.result == 3)
            continue; // identical: skipped
        if (result != 1)
            return false;
        targets->append(ended.last().at(1).toString());
    }
    const bool done = finished.size() == 1 || finished.wait(ZelkTestHangMs);
    *questions << *asked;
    questions->removeDuplicates();
    return done;
}

void tst_ReceiveJob::receivesFoldersEmptyAndChineseNames()
{
    const QByteArray a = pattern(3);
    const QByteArray deep = pattern(200000, 2);
    const QByteArray report = pattern(70000, 3);
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"a.txt", "FILE", 1, 3},
                                         {"docs", "DIR", 2, quint64(deep.size())},
                                         {"报告.docx", "FILE", 1, quint64(report.size())}});
    QVERIFY(job);
    QCOMPARE(job->status().totalFiles, 4);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QSignalSpy history(job, &ZelkReceiveJob::sigHistory);
    QVERIFY(acceptInto(sender, job, m_save));
    QCOMPARE(ZelkReceiveRecords::savedNamesRecords(m_save, "S").size(), 1);
    QCOMPARE(sender.sendFile(1, "a.txt", a, 1500000000), 1);
    QCOMPARE(sender.sendFile(2, "docs/x/y.bin", deep, 1500000100), 1);
    QCOMPARE(sender.sendFile(3, "docs/空.txt", QByteArray(), 1500000200), 1);
    QCOMPARE(sender.sendFile(4, "报告.docx", report, 1500000300), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Sent));

    QCOMPARE(readAll(m_save + "/a.txt"), a);
    QCOMPARE(readAll(m_save + "/docs/x/y.bin"), deep);
    QCOMPARE(readAll(m_save + "/docs/空.txt"), QByteArray());
    QCOMPARE(readAll(m_save + "/报告.docx"), report);
    QCOMPARE(QFileInfo(m_save + "/docs/x/y.bin").lastModified().toSecsSinceEpoch(), qint64(1500000100));
    QCOMPARE(QFileInfo(m_save + "/报告.docx").lastModified().toSecsSinceEpoch(), qint64(1500000300));
    QCOMPARE(filesBelow(m_save), QStringList({"a.txt", "docs/x/y.bin", "docs/空.txt", "报告.docx"}));

    QCOMPARE(history.size(), 1);
    ST_EmployeeInfo s;
    s.employeeId = "S";
    ZelkTransHistoryDBManager db;
    const int empId = db.QueryEmployeeInfoByEmpId(s);
    QVERIFY(empId > 0);
    QCOMPARE(s.realName, QString("Sam"));
    QList<ST_TransHistoryInfo> rows;
    QCOMPARE(db.QueryTransHistory(empId, rows), 1);
    QCOMPARE(rows.first().transType, QString("接收"));
    QCOMPARE(rows.first().description, QString("季度报告"));
    QMap<int, QList<ZelkTransFileInfo>> files;
    db.QueryTransFiles(empId, files);
    QCOMPARE(files.value(rows.first().transId).size(), 3);
}

void tst_ReceiveJob::confinement_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("parent") << "../evil";
    QTest::newRow("parent inside folder") << "docs/../../evil";
    QTest::newRow("dot") << "docs/./x";
    QTest::newRow("absolute") << "/tmp/evil";
    QTest::newRow("backslash") << "docs\\..\\..\\evil";
    QTest::newRow("drive") << "C:evil";
    QTest::newRow("control character") << QString("docs/a") + QChar(1) + "b";
    QTest::newRow("empty part") << "docs//x";
    QTest::newRow("not offered") << "other/x";
    QTest::newRow("below a file") << "a.txt/x";
    QTest::newRow("empty") << "";
}

void tst_ReceiveJob::confinement()
{
    QFETCH(QString, path);
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"a.txt", "FILE", 1, 10}, {"docs", "DIR", 1, 10}});
    QVERIFY(job);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, m_save));
    const QByteArray bytes = pattern(10);
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, path, bytes, 1, &started), -2);
    // Error, not Skip: a sender counts a skipped file as received.
    QCOMPARE(started.result, 2);
    QTRY_COMPARE_WITH_TIMEOUT(sender.count("broken"), 1, ZelkTestHangMs);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Failed));
    // Nothing anywhere: the saved names are kept outside the save folder.
    QCOMPARE(filesBelow(m_env->path("box")), QStringList());
    QVERIFY(!QFile::exists("/tmp/evil"));
}

void tst_ReceiveJob::offerWithUnsafeNameIsRefused()
{
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(m_listen->serverPort()));
    QVERIFY(sender.request(ZelkScriptedSender::verify("ME", "S")));
    const ZelkScriptedSender::Answer *a =
        sender.request(ZelkScriptedSender::offer("S", "Sam", {{"ok.txt", "FILE", 1, 1}, {"../x", "FILE", 1, 1}}));
    QVERIFY(a);
    QCOMPARE(a->type, QString("offer"));
    QCOMPARE(a->result, 1);
    QVERIFY(m_jobs.isEmpty());

    // A sender's name that is no folder name cannot pick the default folder.
    ZelkScriptedSender other;
    ZelkReceiveJob *job = offer(other, {{"ok.txt", "FILE", 1, 1}}, "../..");
    QVERIFY(job);
    QVERIFY(!job->accept());
    QVERIFY(acceptInto(other, job, m_save));
}

void tst_ReceiveJob::linkInsideSaveFolderIsNotFollowed()
{
    const QString outside = m_env->path("outside");
    QDir().mkpath(outside);
    QDir().mkpath(m_save + "/docs");
    QVERIFY(QFile::link(outside, m_save + "/docs/sub"));
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"docs", "DIR", 1, 4}});
    QVERIFY(job);
    job->setAsker([](ZelkReceiveJob::Question, const QString &, QString *) { return int(ZelkReceiveJob::AnswerYes); });
    QVERIFY(acceptInto(sender, job, m_save));
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, "docs/sub/x", "evil", 1, &started), -2);
    QCOMPARE(started.result, 2);
    QVERIFY(QDir(outside).isEmpty());
}

void tst_ReceiveJob::saveFolderThatIsALinkReceives()
{
    // The folder the user chose may be a link (a Desktop kept on another
    // disk): it is followed, while links below it are not.
    const QString real = m_env->path("box/elsewhere");
    QDir().mkpath(real);
    const QString chosen = m_env->path("box/linked");
    QVERIFY(QFile::link(real, chosen));
    const QByteArray bytes = pattern(5000);
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"docs", "DIR", 1, quint64(bytes.size())}});
    QVERIFY(job);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, chosen));
    QCOMPARE(sender.sendFile(1, "docs/a.bin", bytes, 1500000000), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Sent));
    QCOMPARE(readAll(real + "/docs/a.bin"), bytes);
}

void tst_ReceiveJob::resumeRules_data()
{
    QTest::addColumn<int>("partialSize");
    QTest::addColumn<bool>("withProgress");
    QTest::addColumn<bool>("sameMd5");
    QTest::addColumn<bool>("sameSize");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("foreignProgress");
    QTest::newRow("partial and progress") << 300000 << true << true << true << 300000 << false;
    QTest::newRow("partial without progress") << 300000 << false << true << true << 0 << false;
    QTest::newRow("progress without partial") << -1 << true << true << true << 0 << false;
    QTest::newRow("changed source") << 300000 << true << false << true << 0 << false;
    QTest::newRow("changed size") << 300000 << true << true << false << 0 << false;
    QTest::newRow("partial longer than file") << 600000 << true << true << true << 0 << false;
    QTest::newRow("complete partial") << 500000 << true << true << true << 500000 << false;
    // Another user's record at the name is none of ours.
    QTest::newRow("progress of another user") << 300000 << true << true << true << 0 << true;
}

void tst_ReceiveJob::resumeRules()
{
    QFETCH(int, partialSize);
    QFETCH(bool, withProgress);
    QFETCH(bool, sameMd5);
    QFETCH(bool, sameSize);
    QFETCH(int, offset);
    QFETCH(bool, foreignProgress);
    if (foreignProgress && ::geteuid() != 0)
        QSKIP("a file of another user needs root");
    const QByteArray content = pattern(500000, 5);
    const QString target = m_save + "/f.bin";
    if (partialSize >= 0) {
        QFile partial(ZelkReceiveRecords::partialPath(target));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write(partialSize <= content.size() ? content.left(partialSize) : pattern(partialSize, 9));
    }
    if (withProgress) {
        QSettings progress(ZelkReceiveRecords::progressPath(target), QSettings::IniFormat);
        progress.setValue("FileMD5", sameMd5 ? ZelkScriptedSender::md5(content).toUpper() : QString(32, 'A'));
        progress.setValue("FileTotalSize", sameSize ? content.size() : content.size() + 1);
        progress.setValue("recentBytes", 12);
        progress.setValue("totalBytes", content.size());
    }
    if (foreignProgress)
        QVERIFY(::chown(QFile::encodeName(ZelkReceiveRecords::progressPath(target)).constData(), 65534, 65534) == 0);
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QVERIFY(acceptInto(sender, job, m_save));
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, "f.bin", content, 1, &started), 1);
    QCOMPARE(started.result, 0);
    QCOMPARE(started.fileAddr, quint64(offset));
    QCOMPARE(readAll(target), content);
    QCOMPARE(filesBelow(m_save), QStringList({"f.bin"}));
}

void tst_ReceiveJob::digestMismatchFails_data()
{
    QTest::addColumn<bool>("corruptPartial");
    QTest::addColumn<bool>("lowerCaseMd5");
    QTest::newRow("declared digest of other bytes") << false << false;
    QTest::newRow("corrupted partial") << true << false;
    QTest::newRow("corrupted partial, digest in lower case") << true << true;
}

void tst_ReceiveJob::digestMismatchFails()
{
    QFETCH(bool, corruptPartial);
    QFETCH(bool, lowerCaseMd5);
    const QByteArray content = pattern(100000, 7);
    const QString target = m_save + "/f.bin";
    QString md5 = ZelkScriptedSender::md5(corruptPartial ? content : pattern(100000, 8));
    md5 = lowerCaseMd5 ? md5.toLower() : md5.toUpper();
    if (corruptPartial) {
        QFile partial(ZelkReceiveRecords::partialPath(target));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        QByteArray bad = content.left(40000);
        bad[100] = char(bad[100] ^ 1);
        partial.write(bad);
        QSettings progress(ZelkReceiveRecords::progressPath(target), QSettings::IniFormat);
        progress.setValue("FileMD5", md5);
        progress.setValue("FileTotalSize", content.size());
    }
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    QVERIFY(acceptInto(sender, job, m_save));
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, "f.bin", content, 1, &started, md5), 2); // Error
    QCOMPARE(started.fileAddr, quint64(corruptPartial ? 40000 : 0));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Failed));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(3).toBool(), false);
    QCOMPARE(job->status().doneFiles, 0);
    // No target, no partial, no progress file.
    QCOMPARE(filesBelow(m_save), QStringList());
}

void tst_ReceiveJob::identicalTargetIsSkipped()
{
    const QByteArray content = pattern(50000, 4);
    const QByteArray other = pattern(20, 6);
    QFile existing(m_save + "/same.bin");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write(content);
    existing.close();
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"same.bin", "FILE", 1, quint64(content.size())},
                                         {"new.bin", "FILE", 1, quint64(other.size())}});
    QVERIFY(job);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    int asked = 0;
    job->setAsker([&asked](ZelkReceiveJob::Question, const QString &, QString *) {
        ++asked;
        return int(ZelkReceiveJob::AnswerYes);
    });
    QVERIFY(acceptInto(sender, job, m_save));
    QCOMPARE(asked, 1);
    // Nothing is made for the file while its target's MD5 runs.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(m_save).constData(), IN_CREATE) >= 0);
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, "same.bin", content, 1, &started), -2);
    QStringList made;
    alignas(struct inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (char *at = events; at < events + n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(at);
            if (event->len)
                made << QFile::decodeName(event->name);
            at += sizeof(struct inotify_event) + event->len;
        }
    }
    ::close(watch);
    QCOMPARE(made, QStringList());
    QCOMPARE(started.result, 3);
    QCOMPARE(started.fileAddr, quint64(0));
    QCOMPARE(job->status().doneFiles, 1);
    QCOMPARE(sender.sendFile(2, "new.bin", other, 1), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Sent));
    QCOMPARE(filesBelow(m_save), QStringList({"new.bin", "same.bin"}));
}

void tst_ReceiveJob::allNoStampsEveryExistingItem()
{
    for (const QString &name : {"a.txt", "b", "c.tar.gz"})
        m_env->writeFile("box/save/" + name, "old");
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"a.txt", "FILE", 1, 3}, {"b", "FILE", 1, 3}, {"c.tar.gz", "FILE", 1, 3}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions](ZelkReceiveJob::Question, const QString &text, QString *) {
        questions << text;
        return int(ZelkReceiveJob::AnswerAllNo);
    });
    QVERIFY(acceptInto(sender, job, m_save));
    QCOMPARE(questions, QStringList({"文件a.txt已存在，是否覆盖？"}));
    QStringList targets;
    for (const ZelkTransFileInfo &item : job->items())
        targets << QFileInfo(item.filePath).fileName();
    const QRegularExpression stamped("^a\\((\\d{14})\\)\\.txt$");
    const QRegularExpressionMatch m = stamped.match(targets.at(0));
    QVERIFY2(m.hasMatch(), qPrintable(targets.at(0)));
    const QString stamp = "(" + m.captured(1) + ")";
    QCOMPARE(targets, QStringList({"a" + stamp + ".txt", "b" + stamp, "c.tar" + stamp + ".gz"}));
    for (const QString &name : {"a.txt", "b", "c.tar.gz"})
        QCOMPARE(sender.sendFile(1, name, "new", 1), 1);
    QCOMPARE(readAll(m_save + "/a.txt"), QByteArray("old"));
    QCOMPARE(readAll(m_save + "/a" + stamp + ".txt"), QByteArray("new"));
}

void tst_ReceiveJob::fileReceivedTwiceKeepsTheFirst()
{
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"a.txt", "FILE", 2, 6}});
    QVERIFY(job);
    QVERIFY(acceptInto(sender, job, m_save));
    QCOMPARE(sender.sendFile(1, "a.txt", "one", 1), 1);
    QCOMPARE(sender.sendFile(2, "a.txt", "two", 1), 1);
    QCOMPARE(readAll(m_save + "/a.txt"), QByteArray("one"));
    const QStringList files = filesBelow(m_save);
    QCOMPARE(files.size(), 2);
    QVERIFY2(files.at(0).startsWith("a("), qPrintable(files.join(',')));
    QCOMPARE(readAll(m_save + "/" + files.at(0)), QByteArray("two"));
}

void tst_ReceiveJob::refusalAndDisconnect()
{
    {
        ZelkScriptedSender sender;
        ZelkReceiveJob *job = offer(sender, {{"a.txt", "FILE", 1, 3}});
        QVERIFY(job);
        QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
        job->refuse();
        QVERIFY(sender.waitAnswers(2));
        QCOMPARE(sender.answers.last().result, 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Refused));
        QVERIFY(!job->accept(m_save));
    }
    // The sender goes away in the middle of a file: what arrived stays for a
    // later resume.
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, 100000}});
    QVERIFY(job);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, m_save));
    const QByteArray content = pattern(100000);
    QVERIFY(sender.request(ZelkScriptedSender::start(1, "f.bin", 100000, ZelkScriptedSender::md5(content))));
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content.left(30000))));
    sender.socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Stopped));
    QCOMPARE(readAll(ZelkReceiveRecords::partialPath(m_save + "/f.bin")), content.left(30000));
    QSettings progress(ZelkReceiveRecords::progressPath(m_save + "/f.bin"), QSettings::IniFormat);
    QCOMPARE(progress.value("FileTotalSize").toLongLong(), qint64(100000));
    QVERIFY(!QFile::exists(m_save + "/f.bin"));
}

void tst_ReceiveJob::progressRecordFromTheFirstPiece()
{
    // A receiver killed right after its first piece (no chance to close the
    // file) must still find a resumable pair: the record is on disk as soon
    // as the piece is answered, not a second later.
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, 100000}});
    QVERIFY(job);
    QVERIFY(acceptInto(sender, job, m_save));
    const QByteArray content = pattern(100000);
    const QString md5 = ZelkScriptedSender::md5(content).toUpper();
    QVERIFY(sender.request(ZelkScriptedSender::start(1, "f.bin", 100000, md5)));
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content.left(4096))));
    QSettings progress(ZelkReceiveRecords::progressPath(m_save + "/f.bin"), QSettings::IniFormat);
    QCOMPARE(progress.value("FileMD5").toString(), md5);
    QCOMPARE(progress.value("FileTotalSize").toLongLong(), qint64(100000));
    QCOMPARE(readAll(ZelkReceiveRecords::partialPath(m_save + "/f.bin")), content.left(4096));
    // No temporary record is left beside it.
    QCOMPARE(QDir(m_save).entryList({"*.zelktmp.cfg.*"}, QDir::Files | QDir::Hidden), QStringList());
}

void tst_ReceiveJob::recordsWithoutATemporaryFolder_data()
{
    QTest::addColumn<QString>("temporary");
    QTest::addColumn<bool>("kept");
    // The temporary folder is missing, read-only or full while a file
    // arrives: the records beside it and in the data folder need nothing
    // of it, and the broken Send resumes, into the stamped name where the
    // user kept his file ("否").
    for (const char *temporary : {"missing", "read-only", "full"}) {
        QTest::addRow("%s", temporary) << QString(temporary) << false;
        QTest::addRow("%s, the user's file kept", temporary) << QString(temporary) << true;
    }
}

void tst_ReceiveJob::recordsWithoutATemporaryFolder()
{
    QFETCH(QString, temporary);
    QFETCH(bool, kept);
    QString folder = m_env->path("no such folder/tmp");
    std::unique_ptr<OtherFileSystem> small;
    if (temporary != "missing") {
        // Only a tmpfs of the test's own is filled or made read-only.
        small.reset(new OtherFileSystem(m_env->path("tmp"), m_save));
        if (small->path != m_env->path("tmp"))
            QSKIP("no tmpfs can be mounted here");
        folder = small->path;
    }
    if (temporary == "read-only") {
        QVERIFY(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        QVERIFY(!QFile(folder + "/probe").open(QIODevice::WriteOnly));
    }
    if (temporary == "full") {
        QFile filler(folder + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        for (const int block : {65536, 4096, 1}) {
            const QByteArray bytes(block, 'f');
            while (filler.write(bytes) == block) {
            }
        }
        filler.close();
    }
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder));
    const auto restore = qScopeGuard([&] {
        if (savedTemporary.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemporary);
    });
    if (small)
        QCOMPARE(QDir::tempPath(), folder);
    if (kept)
        m_env->writeFile("box/save/f.bin", "mine");
    const QByteArray content = pattern(300000, 97);
    const QVector<Item> items{{"f.bin", "FILE", 1, quint64(content.size())}};
    const int sent = 100000;
    const ZelkReceiveJob::Asker keep = [](ZelkReceiveJob::Question, const QString &, QString *) {
        return int(ZelkReceiveJob::AnswerNo);
    };
    QString broken;
    QVERIFY(interrupted(items, content, sent, keep, &broken));
    QCOMPARE(broken == m_save + "/f.bin", !kept);
    // The progress record as earlier versions wrote it, byte for byte.
    const QByteArray record = readAll(ZelkReceiveRecords::progressPath(broken));
    const QRegularExpression layout("^\\[General\\]\nFileMD5=" + ZelkScriptedSender::md5(content).toUpper()
                                    + "\nFileTotalSize=300000\n"
                                      "NamesRecord=[0-9a-f]{32}-[0-9a-f]{32}-[0-9a-f]{16}\\.ini\n"
                                      "TargetFile=none\nrecentBytes=100000\ntotalBytes=300000\n$");
    QVERIFY2(layout.match(QString::fromLatin1(record)).hasMatch(), record.constData());
    quint64 offset = 0;
    QString target;
    QStringList questions;
    QVERIFY(resendWhole(items, content, &offset, &target, &questions));
    QCOMPARE(offset, quint64(sent));
    QCOMPARE(target, broken);
    QCOMPARE(questions, QStringList());
    if (kept)
        QCOMPARE(readAll(m_save + "/f.bin"), QByteArray("mine"));
    // Nothing of the reception went to the temporary folder.
    if (small)
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 temporary == "full" ? QStringList{"filler"} : QStringList());
    else
        QVERIFY(!QFileInfo::exists(folder));
}

void tst_ReceiveJob::silentSenderAndUserCancel_data()
{
    QTest::addColumn<bool>("userCancels");
    QTest::addColumn<int>("state");
    QTest::newRow("sender falls silent") << false << int(ZelkTransStatusInfo::Failed);
    QTest::newRow("user ends the reception") << true << int(ZelkTransStatusInfo::Stopped);
}

void tst_ReceiveJob::silentSenderAndUserCancel()
{
    QFETCH(bool, userCancels);
    QFETCH(int, state);
    // A short bound on waiting for the sender (read when the link is made);
    // the user's answer to the offer is not bounded.
    m_env->setEnv("ZELK_FT_PEER_WAIT_MS", "300");
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, 100000}});
    QVERIFY(job);
    QTest::qWait(600);
    QCOMPARE(sender.socket.state(), QAbstractSocket::ConnectedState);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, m_save));
    const QByteArray content = pattern(100000);
    QVERIFY(sender.request(ZelkScriptedSender::start(1, "f.bin", 100000, ZelkScriptedSender::md5(content))));
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content.left(1000))));
    if (userCancels)
        job->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(sender.count("broken"), 1, ZelkTestHangMs);
    QCOMPARE(sender.answers.last().result, 1); // flag 1: the receiving side ends
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), state);
    if (!userCancels)
        QVERIFY(sender.waitClosed());
    // What arrived stays for a later resume.
    QCOMPARE(readAll(ZelkReceiveRecords::partialPath(m_save + "/f.bin")), content.left(1000));
    QVERIFY(QFile::exists(ZelkReceiveRecords::progressPath(m_save + "/f.bin")));
}

void tst_ReceiveJob::autoAcceptOnlyForListedAddress_data()
{
    // Where the sender's addresses come from: the local-network table, the
    // server's look-up answers (the last one counts), or both; and whether a
    // loaded organisation holds him ("" none loaded, "has", "lacks").
    QTest::addColumn<QString>("lan");
    QTest::addColumn<QStringList>("serverAnswers");
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<bool>("accepted");
    // "a>b" in lan: announced at a, signed out and in again at b.
    QTest::newRow("network lists the connecting address") << "127.0.0.1" << QStringList() << "has" << true;
    QTest::newRow("network lists another") << "10.1.2.3" << QStringList() << "has" << false;
    QTest::newRow("listed nowhere") << "" << QStringList() << "has" << false;
    QTest::newRow("server lists the connecting address") << "" << QStringList{"127.0.0.1"} << "has" << true;
    QTest::newRow("server lists another") << "" << QStringList{"10.1.2.3"} << "has" << false;
    QTest::newRow("server's last answer dropped it") << "" << QStringList{"127.0.0.1", ""} << "has" << false;
    QTest::newRow("server dropped it, network lists it") << "127.0.0.1" << QStringList{"127.0.0.1", ""} << "has"
                                                         << true;
    QTest::newRow("network lists it, server another") << "127.0.0.1" << QStringList{"10.1.2.3"} << "has" << false;
    QTest::newRow("network moved him here") << "10.1.2.3>127.0.0.1" << QStringList() << "has" << false;
    QTest::newRow("network moved him here, server agrees") << "10.1.2.3>127.0.0.1" << QStringList{"127.0.0.1"}
                                                           << "has" << true;
    QTest::newRow("listed but no organisation loaded") << "127.0.0.1" << QStringList() << "" << false;
    QTest::newRow("listed but not in the organisation") << "127.0.0.1" << QStringList() << "lacks" << false;
}

void tst_ReceiveJob::autoAcceptOnlyForListedAddress()
{
    QFETCH(QString, lan);
    QFETCH(QStringList, serverAnswers);
    QFETCH(QString, organisation);
    QFETCH(bool, accepted);
    setConfigIniValue("FileTransfer/ReceiveMode", "1");
    setConfigIniValue("FileTransfer/ReceivedfileDir", m_env->path("box/auto"));
    const QStringList announced = lan.split('>', Qt::SkipEmptyParts);
    for (int i = 0; i < announced.size(); ++i) {
        if (i > 0)
            ZelkFileTransferOptionIntf::instance()->removeEmployee("S");
        ST_EmployeeInfoTansfer s;
        s.employeeId = "S";
        s.ipv4List = {QHostAddress(announced.at(i)).toIPv4Address()};
        ZelkFileTransferOptionIntf::instance()->addEmployee(s);
    }
    for (const QString &answer : serverAnswers) {
        QList<quint32> addresses;
        if (!answer.isEmpty())
            addresses << QHostAddress(answer).toIPv4Address();
        ZelkFileTransferOptionIntf::instance()->setServerAddresses("S", addresses);
    }
    if (!organisation.isEmpty()) {
        auto load = QSharedPointer<ZelkOrganizationLoad>::create();
        load->newEmployee()->employeeId = organisation == QLatin1String("has") ? "S" : "T";
        load->setParsed(true);
        ZelkFileTransferOptionIntf::instance()->setOrganization(load);
    }
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"a.txt", "FILE", 1, 3}});
    QVERIFY(job);
    const bool answered = sender.waitAnswers(2, accepted ? 10000 : 500);
    QCOMPARE(answered, accepted);
    if (!accepted) {
        QCOMPARE(job->status().state, int(ZelkTransStatusInfo::WaitingForAccept));
        return;
    }
    QCOMPARE(sender.answers.last().result, 0);
    QCOMPARE(sender.sendFile(1, "a.txt", "abc", 1), 1);
    QCOMPARE(readAll(m_env->path("box/auto/Sam/a.txt")), QByteArray("abc"));
}

void tst_ReceiveJob::bookkeepingNamesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("saved names of this sender") << "settingTrans.cfgS";
    QTest::newRow("saved names, other case") << "SETTINGTRANS.CFG";
    QTest::newRow("partial file") << "a.txt.zelktmp";
    QTest::newRow("progress file, other case") << "a.txt.ZelkTmp.CFG";
}

void tst_ReceiveJob::bookkeepingNamesAreRefused()
{
    QFETCH(QString, name);
    // Offered as an item: refused at once.
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(m_listen->serverPort()));
    QVERIFY(sender.request(ZelkScriptedSender::verify("ME", "S")));
    const ZelkScriptedSender::Answer *a = sender.request(ZelkScriptedSender::offer("S", "Sam", {{name, "FILE", 1, 1}}));
    QVERIFY(a && a->type == "offer");
    QCOMPARE(a->result, 1);
    QVERIFY(m_jobs.isEmpty());
    // Inside an offered folder: the file is refused and the reception ends.
    ZelkScriptedSender other;
    ZelkReceiveJob *job = offer(other, {{"docs", "DIR", 1, 10}});
    QVERIFY(job);
    QVERIFY(acceptInto(other, job, m_save));
    ZelkScriptedSender::Answer started;
    QCOMPARE(other.sendFile(1, "docs/" + name, pattern(10), 1, &started), -2);
    QTRY_COMPARE_WITH_TIMEOUT(other.count("broken"), 1, 10000);
    QCOMPARE(filesBelow(m_save), QStringList());
}

void tst_ReceiveJob::plantedSavedNamesAreIgnored()
{
    // A saved-names file in the save folder (delivered once as an ordinary
    // file by an older client) maps the offered item onto the user's file.
    m_env->writeFile("box/save/victim.doc", "mine");
    m_env->writeFile("box/save/settingTrans.cfgS", "[General]\nnamelst=new.txt|\nrealNamelst=victim.doc|\n");
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"new.txt", "FILE", 1, 3}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions](ZelkReceiveJob::Question, const QString &text, QString *) {
        questions << text;
        return int(ZelkReceiveJob::AnswerNo);
    });
    QVERIFY(acceptInto(sender, job, m_save));
    QCOMPARE(job->items().value("new.txt").filePath, m_save + "/new.txt");
    QCOMPARE(sender.sendFile(1, "new.txt", "new", 1), 1);
    QCOMPARE(readAll(m_save + "/victim.doc"), QByteArray("mine"));
    QCOMPARE(readAll(m_save + "/new.txt"), QByteArray("new"));
    QVERIFY(questions.isEmpty());
}

void tst_ReceiveJob::restoredTargetWithoutPartialIsAsked()
{
    // The first acceptance settles b.txt; the link goes before any byte.
    {
        ZelkScriptedSender sender;
        ZelkReceiveJob *job = offer(sender, {{"b.txt", "FILE", 1, 3}});
        QVERIFY(job);
        QVERIFY(acceptInto(sender, job, m_save));
        QCOMPARE(ZelkReceiveRecords::savedNamesRecords(m_save, "S").size(), 1);
        QVERIFY(!ZelkReceiveRecords::savedNamesRecords(m_save, "S").first().startsWith(m_env->path("box")));
    }
    // Meanwhile the user made a b.txt of his own: the same offer again asks.
    m_env->writeFile("box/save/b.txt", "mine");
    ZelkScriptedSender again;
    ZelkReceiveJob *job = offer(again, {{"b.txt", "FILE", 1, 3}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions](ZelkReceiveJob::Question, const QString &text, QString *) {
        questions << text;
        return int(ZelkReceiveJob::AnswerNo);
    });
    QVERIFY(acceptInto(again, job, m_save));
    QCOMPARE(questions, QStringList({"文件b.txt已存在，是否覆盖？"}));
    QCOMPARE(again.sendFile(1, "b.txt", "new", 1), 1);
    QCOMPARE(readAll(m_save + "/b.txt"), QByteArray("mine"));
    // Complete: the saved names are gone.
    QTRY_VERIFY_WITH_TIMEOUT(ZelkReceiveRecords::savedNamesRecords(m_save, "S").isEmpty(), 10000);
}

void tst_ReceiveJob::oversizedTotalsAreRefused()
{
    ZelkScriptedSender sender;
    QVERIFY(sender.connectTo(m_listen->serverPort()));
    QVERIFY(sender.request(ZelkScriptedSender::verify("ME", "S")));
    QVector<Item> items;
    for (int i = 0; i < 3; ++i)
        items.append({QString("f%1").arg(i), "DIR", 0xffffffffu, quint64(1) << 62});
    const ZelkScriptedSender::Answer *a = sender.request(ZelkScriptedSender::offer("S", "Sam", items));
    QVERIFY(a && a->type == "offer");
    QCOMPARE(a->result, 1);
    QVERIFY(m_jobs.isEmpty());
}

bool tst_ReceiveJob::interrupted(const QVector<Item> &items, const QByteArray &content, int sent,
                                 const ZelkReceiveJob::Asker &asker, QString *target)
{
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, items);
    if (!job)
        return false;
    job->setAsker(asker);
    if (!acceptInto(sender, job, m_save))
        return false;
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QSignalSpy started(job, &ZelkReceiveJob::sigFileStarted);
    if (sent > 0) {
        const QString name = items.first().name;
        const QString md5 = ZelkScriptedSender::md5(content);
        const ZelkScriptedSender::Answer *a =
            sender.request(ZelkScriptedSender::start(1, name, quint64(content.size()), md5));
        if (!a || a->result != 0 || !sender.request(ZelkScriptedSender::data(1, 0, content.left(sent))))
            return false;
        if (target)
            *target = started.value(0).value(1).toString();
    }
    sender.socket.disconnectFromHost();
    return finished.wait(ZelkTestHangMs) || finished.size() == 1;
}

void tst_ReceiveJob::userFileInPlaceOfPartialIsAsked_data()
{
    QTest::addColumn<int>("offeredSize");
    QTest::addColumn<bool>("sameContent");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("kept");
    // The partial's record already tells a file of another size at the
    // acceptance, which asks. One of the same size shows at the file's
    // start, by its digest: that partial work is left to its own Send, and
    // the file arrives under a stamped name without a question.
    QTest::newRow("other size, kept") << 300001 << false << int(ZelkReceiveJob::AnswerNo) << true << true;
    QTest::newRow("same size, kept") << 300000 << false << int(ZelkReceiveJob::AnswerNo) << false << true;
    QTest::newRow("same size, box closed") << 300000 << false << int(ZelkReceiveJob::AnswerClosed) << false << true;
    QTest::newRow("same size, overwrite") << 300000 << false << int(ZelkReceiveJob::AnswerYes) << false << true;
    // The partial is this very file's: it resumes, into a stamped name when
    // the user's file stays.
    QTest::newRow("the partial's own file, kept") << 300000 << true << int(ZelkReceiveJob::AnswerNo) << true << true;
    QTest::newRow("the partial's own file, overwrite")
        << 300000 << true << int(ZelkReceiveJob::AnswerYes) << true << false;
}

void tst_ReceiveJob::userFileInPlaceOfPartialIsAsked()
{
    QFETCH(int, offeredSize);
    QFETCH(bool, sameContent);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, kept);
    // S's b.txt breaks off after 128 KiB; then the user keeps a b.txt of
    // his own there, and S offers b.txt again.
    const QByteArray first = pattern(300000, 11);
    QVERIFY(interrupted({{"b.txt", "FILE", 1, quint64(first.size())}}, first, 128 * 1024));
    QVERIFY(QFile::exists(ZelkReceiveRecords::partialPath(m_save + "/b.txt")));
    m_env->writeFile("box/save/b.txt", "mine");

    const QByteArray second = sameContent ? first : pattern(offeredSize, 12);
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"b.txt", "FILE", 1, quint64(second.size())}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions, answer](ZelkReceiveJob::Question, const QString &text, QString *) {
        questions << text;
        return answer;
    });
    QSignalSpy history(job, &ZelkReceiveJob::sigHistory);
    QVERIFY(acceptInto(sender, job, m_save));
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, "b.txt", second, 1500000000, &started), 1);
    QCOMPARE(questions, asked ? QStringList({"文件b.txt已存在，是否覆盖？"}) : QStringList());
    QCOMPARE(started.fileAddr, quint64(sameContent ? 128 * 1024 : 0));
    QCOMPARE(readAll(m_save + "/b.txt"), kept ? QByteArray("mine") : second);
    QStringList files;
    for (const QString &file : filesBelow(m_save)) {
        if (file != "b.txt" && !ZelkReceiveJob::isBookkeepingName(file))
            files << file;
    }
    QCOMPARE(files.size(), kept ? 1 : 0);
    QCOMPARE(history.size(), 1);
    if (kept) {
        const QRegularExpression stamped("^b\\(\\d{14}\\)\\.txt$");
        QVERIFY2(stamped.match(files.first()).hasMatch(), qPrintable(files.first()));
        QCOMPARE(readAll(m_save + "/" + files.first()), second);
        // The history names the file where it is.
        QCOMPARE(job->items().value("b.txt").filePath, m_save + "/" + files.first());
    }
    if (!sameContent) {
        // The first Send's partial work and its record stay: offered again,
        // it resumes.
        quint64 offset = 0;
        QString target;
        QVERIFY(resendWhole({{"b.txt", "FILE", 1, quint64(first.size())}}, first, &offset, &target));
        QCOMPARE(offset, quint64(128 * 1024));
    }
}

void tst_ReceiveJob::restoredFolderIsSearchedOffTheGuiThread_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("withPartial");
    // A partial file below: the folder is taken over without a question.
    QTest::newRow("small tree with a partial file") << 20 << true;
    // Past the bound nothing is known of the tree: the folder is asked about.
    QTest::newRow("200000 entries") << 200000 << false;
}

void tst_ReceiveJob::restoredFolderIsSearchedOffTheGuiThread()
{
    QFETCH(int, entries);
    QFETCH(bool, withPartial);
    QVERIFY(interrupted({{"docs", "DIR", 1, 10}}));
    const QString docs = m_save + "/docs";
    for (int made = 0, folder = 0; made < entries; ++folder) {
        const QByteArray dir = QFile::encodeName(docs + QString("/d%1").arg(folder));
        QVERIFY(QDir().mkpath(QFile::decodeName(dir)));
        ++made;
        for (int i = 0; i < 1000 && made < entries; ++i, ++made) {
            const int fd = ::open((dir + "/f" + QByteArray::number(i)).constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
    }
    if (withPartial)
        m_env->writeFile("box/save/docs/d0/x.bin.zelktmp", "part");

    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"docs", "DIR", 1, 10}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions](ZelkReceiveJob::Question, const QString &text, QString *) {
        questions << text;
        return int(ZelkReceiveJob::AnswerYes);
    });
    // The event loop turns while the tree is searched: an event posted
    // before the acceptance runs before its answer.
    int turnsBeforeAnswer = -1;
    QTimer::singleShot(0, job, [&] { turnsBeforeAnswer = job->isAccepted() ? 0 : 1; });
    const int before = sender.answers.size();
    QVERIFY(job->accept(m_save));
    QVERIFY(sender.waitAnswers(before + 1));
    QCOMPARE(sender.answers.at(before).type, QString("offer"));
    QCOMPARE(sender.answers.at(before).result, 0);
    QCOMPARE(turnsBeforeAnswer, 1);
    QCOMPARE(questions, withPartial ? QStringList() : QStringList({"文件docs已存在，是否覆盖？"}));
}

void tst_ReceiveJob::partialSearchIsBounded()
{
    for (int i = 0; i < 30; ++i)
        m_env->writeFile(QString("box/tree/d%1/f%2").arg(i % 3).arg(i), "x");
    const QString tree = m_env->path("box/tree");
    int visited = 0;
    QCOMPARE(ZelkReceiveJob::findPartialWork(tree, 10, &visited), ZelkReceiveJob::PartialWork::Unknown);
    QCOMPARE(visited, 10);
    QCOMPARE(ZelkReceiveJob::findPartialWork(tree, 1000), ZelkReceiveJob::PartialWork::None);
    m_env->writeFile("box/tree/d1/sub/f.bin.zelktmp", "part");
    QCOMPARE(ZelkReceiveJob::findPartialWork(tree, 1000), ZelkReceiveJob::PartialWork::Found);
    // A link named like a partial file is no partial work.
    QFile::remove(tree + "/d1/sub/f.bin.zelktmp");
    QVERIFY(QFile::link(tree + "/d0/f0", tree + "/d1/sub/g.bin.zelktmp"));
    QCOMPARE(ZelkReceiveJob::findPartialWork(tree, 1000), ZelkReceiveJob::PartialWork::None);
}

void tst_ReceiveJob::resumeKeepsToWhatTheFirstAnswerAllowed_data()
{
    QTest::addColumn<bool>("existedAtFirst");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("asked");
    QTest::newRow("nothing there then or now") << false << "nothing" << false;
    QTest::newRow("replacing allowed, file untouched") << true << "nothing" << false;
    QTest::newRow("replacing allowed, file removed") << true << "removed" << false;
    QTest::newRow("replacing allowed, another file put there") << true << "replaced" << true;
    QTest::newRow("replacing allowed, file rewritten in place") << true << "rewritten" << true;
}

void tst_ReceiveJob::resumeKeepsToWhatTheFirstAnswerAllowed()
{
    QFETCH(bool, existedAtFirst);
    QFETCH(QString, meanwhile);
    QFETCH(bool, asked);
    // S's c.txt breaks off after 128 KiB. When a c.txt lay there, the user
    // let it be replaced. Then something may happen to c.txt, and S offers
    // the same c.txt again: it resumes; only a c.txt that is not what the
    // user allowed to replace is asked about (and kept here).
    const QByteArray content = pattern(300000, 13);
    const QVector<Item> items{{"c.txt", "FILE", 1, quint64(content.size())}};
    const QString target = m_save + "/c.txt";
    if (existedAtFirst)
        m_env->writeFile("box/save/c.txt", "old!");
    QStringList first;
    QVERIFY(interrupted(items, content, 128 * 1024, [&first](ZelkReceiveJob::Question, const QString &text, QString *) {
        first << text;
        return int(ZelkReceiveJob::AnswerYes);
    }));
    QCOMPARE(first.size(), existedAtFirst ? 1 : 0);
    QVERIFY(QFile::exists(ZelkReceiveRecords::partialPath(target)));
    if (meanwhile == "removed") {
        QVERIFY(QFile::remove(target));
    } else if (meanwhile == "replaced") {
        QVERIFY(QFile::remove(target));
        m_env->writeFile("box/save/c.txt", "mine, put here later");
    } else if (meanwhile == "rewritten") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write("mine"), qint64(4));
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
    }
    const QByteArray userFile = readAll(target);

    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, items);
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions](ZelkReceiveJob::Question, const QString &text, QString *) {
        questions << text;
        return int(ZelkReceiveJob::AnswerNo);
    });
    QVERIFY(acceptInto(sender, job, m_save));
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, "c.txt", content, 1500000000, &started), 1);
    QCOMPARE(started.fileAddr, quint64(128 * 1024));
    QCOMPARE(questions, asked ? QStringList({"文件c.txt已存在，是否覆盖？"}) : QStringList());
    QStringList others = filesBelow(m_save);
    others.removeOne("c.txt");
    if (!asked) {
        QCOMPARE(readAll(target), content);
        QCOMPARE(others, QStringList());
        return;
    }
    QCOMPARE(readAll(target), userFile);
    QCOMPARE(others.size(), 1);
    QVERIFY2(QRegularExpression("^c\\(\\d{14}\\)\\.txt$").match(others.first()).hasMatch(), qPrintable(others.first()));
    QCOMPARE(readAll(m_save + "/" + others.first()), content);
}

void tst_ReceiveJob::serviceDeletedDuringAQuestion_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("acceptance") << "accept";
    QTest::newRow("acceptance after the folder search") << "folder";
    QTest::newRow("file start, an earlier version's partial of another file") << "start";
    QTest::newRow("file start, resumed") << "resume";
    QTest::newRow("final rename") << "rename";
}

void tst_ReceiveJob::serviceDeletedDuringAQuestion()
{
    // Whatever runs while a question is open may end the listen service
    // and every reception with it; the question then returns to nothing.
    QFETCH(QString, when);
    const QByteArray content = pattern(300000, 21);
    const QVector<Item> items = when == "folder" ? QVector<Item>{{"docs", "DIR", 1, 10}}
                                                 : QVector<Item>{{"b.txt", "FILE", 1, quint64(content.size())}};
    if (when == "folder")
        QVERIFY(interrupted(items));
    else if (when == "start" || when == "resume")
        QVERIFY(interrupted(items, when == "start" ? pattern(300000, 22) : content, 128 * 1024));
    // A record of an earlier version names no Send: its partial work of
    // another file is renewed, after the question about b.txt.
    if (when == "start") {
        QFile record(ZelkReceiveRecords::progressPath(m_save + "/b.txt"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QByteArray kept =
            QString::fromUtf8(record.readAll()).remove(QRegularExpression("NamesRecord=[^\n]*\n")).toUtf8();
        record.close();
        m_env->writeFile("box/save/b.txt.zelktmp.cfg", kept);
    }
    if (when == "folder")
        m_env->writeFile("box/save/docs/mine.txt", "mine");
    else if (when != "rename")
        m_env->writeFile("box/save/b.txt", "mine");

    ZelkScriptedSender sender;
    QPointer<ZelkReceiveJob> job = offer(sender, items);
    QVERIFY(job);
    QStringList questions;
    job->setAsker([this, &questions](ZelkReceiveJob::Question question, const QString &text, QString *) {
        questions << text;
        m_listen.reset();
        return int(question == ZelkReceiveJob::RenameQuestion ? ZelkReceiveJob::AnswerRetry
                                                              : ZelkReceiveJob::AnswerYes);
    });
    if (when == "accept") {
        QVERIFY(!job->accept(m_save));
    } else if (when == "folder") {
        // The answer waits for the search of the folder.
        QVERIFY(job->accept(m_save));
    } else {
        QVERIFY(acceptInto(sender, job, m_save));
        const QString md5 = ZelkScriptedSender::md5(content);
        if (when == "rename") {
            const ZelkScriptedSender::Answer *a =
                sender.request(ZelkScriptedSender::start(1, "b.txt", quint64(content.size()), md5));
            QVERIFY(a && a->type == "start" && a->result == 0);
            QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content)));
            // A folder took the name meanwhile: the partial file cannot get it.
            m_env->writeFile("box/save/b.txt/kept.txt", "kept");
            sender.write(ZelkScriptedSender::end(1, 1500000000));
        } else if (when != "folder") {
            sender.write(ZelkScriptedSender::start(1, "b.txt", quint64(content.size()), md5));
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!job, ZelkTestHangMs);
    QCOMPARE(questions.size(), 1);
    QVERIFY(sender.waitClosed());
}

void tst_ReceiveJob::twoReceptionsOfOneNameKeepTheirOwnBytes_data()
{
    QTest::addColumn<QString>("order");
    // Frames of the two files alternate; one or the other ends first.
    QTest::newRow("interleaved, first ends first") << "first";
    QTest::newRow("interleaved, second ends first") << "second";
    // The first is done before the second starts: its file was not there
    // when the second was accepted, and is asked about.
    QTest::newRow("one after the other") << "after";
}

void tst_ReceiveJob::twoReceptionsOfOneNameKeepTheirOwnBytes()
{
    // Two Sends of report.xlsx from senders of the same name, accepted into
    // the same folder: each file answered as finished is on disk whole,
    // under the name its reception reports; neither replaces the other.
    QFETCH(QString, order);
    const QByteArray one = pattern(300000, 31);
    const QByteArray two = pattern(300000, 32);
    const QVector<Item> items{{"report.xlsx", "FILE", 1, quint64(one.size())}};
    ZelkScriptedSender first;
    ZelkScriptedSender second;
    ZelkReceiveJob *jobOne = offer(first, items);
    QVERIFY(jobOne);
    ZelkReceiveJob *jobTwo = offer(second, items);
    QVERIFY(jobTwo);
    QStringList questions;
    const ZelkReceiveJob::Asker asker = [&questions](ZelkReceiveJob::Question, const QString &text, QString *) {
        questions << text;
        return int(ZelkReceiveJob::AnswerNo);
    };
    jobOne->setAsker(asker);
    jobTwo->setAsker(asker);
    QSignalSpy endedOne(jobOne, &ZelkReceiveJob::sigFileEnded);
    QSignalSpy endedTwo(jobTwo, &ZelkReceiveJob::sigFileEnded);
    QVERIFY(acceptInto(first, jobOne, m_save));
    QVERIFY(acceptInto(second, jobTwo, m_save));

    if (order == "after") {
        QCOMPARE(first.sendFile(1, "report.xlsx", one, 1500000000), 1);
        QCOMPARE(second.sendFile(1, "report.xlsx", two, 1500000000), 1);
        QCOMPARE(questions, QStringList({"文件report.xlsx已存在，是否覆盖？"}));
    } else {
        const ZelkScriptedSender::Answer *a =
            first.request(ZelkScriptedSender::start(1, "report.xlsx", quint64(one.size()), ZelkScriptedSender::md5(one)));
        QVERIFY(a && a->result == 0);
        a = second.request(ZelkScriptedSender::start(1, "report.xlsx", quint64(two.size()), ZelkScriptedSender::md5(two)));
        QVERIFY(a && a->result == 0);
        for (int at = 0; at < one.size(); at += 65536) {
            QVERIFY(first.request(ZelkScriptedSender::data(1, quint64(at), one.mid(at, 65536))));
            QVERIFY(second.request(ZelkScriptedSender::data(1, quint64(at), two.mid(at, 65536))));
        }
        ZelkScriptedSender &early = order == "first" ? first : second;
        ZelkScriptedSender &late = order == "first" ? second : first;
        a = early.request(ZelkScriptedSender::end(1, 1500000000));
        QVERIFY(a && a->type == "end");
        QCOMPARE(a->result, 1);
        a = late.request(ZelkScriptedSender::end(1, 1500000000));
        QVERIFY(a && a->type == "end");
        QCOMPARE(a->result, 1);
        QCOMPARE(questions, QStringList());
    }
    QCOMPARE(endedOne.size(), 1);
    QCOMPARE(endedTwo.size(), 1);
    const QString targetOne = endedOne.first().at(1).toString();
    const QString targetTwo = endedTwo.first().at(1).toString();
    QVERIFY(endedOne.first().at(3).toBool());
    QVERIFY(endedTwo.first().at(3).toBool());
    QVERIFY(targetOne != targetTwo);
    QCOMPARE(ZelkScriptedSender::md5(readAll(targetOne)), ZelkScriptedSender::md5(one));
    QCOMPARE(ZelkScriptedSender::md5(readAll(targetTwo)), ZelkScriptedSender::md5(two));
    // The first accepted that lands first keeps the name; the other is stamped.
    QCOMPARE(targetOne, m_save + "/report.xlsx");
    QVERIFY2(QRegularExpression("^report\\(\\d{14}\\)\\.xlsx$").match(QFileInfo(targetTwo).fileName()).hasMatch(),
             qPrintable(targetTwo));
    QCOMPARE(filesBelow(m_save).size(), 2);
    // The history of each names where its file is.
    QCOMPARE(jobTwo->items().value("report.xlsx").filePath, targetTwo);
}

void tst_ReceiveJob::somethingPutAtTheTargetMeanwhile_data()
{
    QTest::addColumn<bool>("existedAtStart");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("endResult");
    QTest::addColumn<QString>("endError");
    // Where the received file is to be afterwards: "target", "saved as",
    // or "" (nowhere, the file failed).
    QTest::addColumn<QString>("receivedAt");
    const int retry = ZelkReceiveJob::AnswerRetry;
    const int cancel = ZelkReceiveJob::AnswerCancel;
    const int saveAs = ZelkReceiveJob::AnswerSaveAs;
    const QString cancelled = "接收方文件已被打开，无法重命名，主动取消。";
    QTest::newRow("user's file saved meanwhile, retry") << false << "saved" << retry << 1 << "" << "target";
    QTest::newRow("user's file saved meanwhile, cancel") << false << "saved" << cancel << 2 << cancelled << "";
    QTest::newRow("user's file saved meanwhile, save as") << false << "saved" << saveAs << 1 << "" << "saved as";
    QTest::newRow("replaced file left as it was") << true << "nothing" << cancel << 1 << "" << "target";
    QTest::newRow("replaced file rewritten meanwhile, cancel") << true << "rewritten" << cancel << 2 << cancelled << "";
    QTest::newRow("replaced file rewritten meanwhile, retry") << true << "rewritten" << retry << 1 << "" << "target";
    // Another program took the partial file's name: its file is left alone
    // and the reception fails rather than report another file as this one.
    QTest::newRow("partial file replaced meanwhile") << false << "partial" << cancel << 2 << "接收方文件校验失败。" << "";
}

void tst_ReceiveJob::somethingPutAtTheTargetMeanwhile()
{
    QFETCH(bool, existedAtStart);
    QFETCH(QString, meanwhile);
    QFETCH(int, answer);
    QFETCH(int, endResult);
    QFETCH(QString, endError);
    QFETCH(QString, receivedAt);
    const QByteArray content = pattern(200000, 41);
    const QString target = m_save + "/f.bin";
    const QString savedAs = m_save + "/elsewhere.bin";
    if (existedAtStart)
        m_env->writeFile("box/save/f.bin", "old");
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions, answer, savedAs](ZelkReceiveJob::Question question, const QString &text, QString *path) {
        questions << text;
        if (question == ZelkReceiveJob::OverwriteQuestion)
            return int(ZelkReceiveJob::AnswerYes);
        if (path)
            *path = savedAs;
        return answer;
    });
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, m_save));
    const ZelkScriptedSender::Answer *a =
        sender.request(ZelkScriptedSender::start(1, "f.bin", quint64(content.size()), ZelkScriptedSender::md5(content)));
    QVERIFY(a && a->result == 0);
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content.left(100000))));
    QByteArray userFile;
    if (meanwhile == "saved") {
        userFile = "mine, saved while the file came";
        m_env->writeFile("box/save/f.bin", userFile);
    } else if (meanwhile == "rewritten") {
        userFile = "old, rewritten";
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(userFile), qint64(userFile.size()));
    } else if (meanwhile == "partial") {
        const QString partial = ZelkReceiveRecords::partialPath(target);
        QVERIFY(QFile::remove(partial));
        userFile = "another program's";
        m_env->writeFile("box/save/f.bin.zelktmp", userFile);
    } else if (existedAtStart) {
        userFile = "old";
    }
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 100000, content.mid(100000))));
    // A file that fails is broken off first, then its end is answered.
    sender.write(ZelkScriptedSender::end(1, 1500000000));
    QTRY_COMPARE_WITH_TIMEOUT(sender.count("end"), 1, ZelkTestHangMs);
    for (const ZelkScriptedSender::Answer &answered : qAsConst(sender.answers)) {
        if (answered.type == "end") {
            QCOMPARE(answered.result, endResult);
            QCOMPARE(answered.error, endError);
        }
    }

    const QString rename = "目标文件[f.bin]无法重建，请确认是否已经被其它应用程序打开？";
    QStringList expected;
    if (existedAtStart)
        expected << "文件f.bin已存在，是否覆盖？";
    if (meanwhile == "saved" || meanwhile == "rewritten")
        expected << rename;
    QCOMPARE(questions, expected);
    if (endResult != 1) {
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
        QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Failed));
    }
    if (receivedAt == "target") {
        QCOMPARE(readAll(target), content);
    } else {
        // What the user (or another program) put there stays.
        QCOMPARE(readAll(meanwhile == "partial" ? ZelkReceiveRecords::partialPath(target) : target), userFile);
    }
    if (receivedAt == "saved as")
        QCOMPARE(readAll(savedAs), content);
    if (meanwhile == "partial")
        QVERIFY(!QFile::exists(target));
}

void tst_ReceiveJob::folderMadeHereMayHoldAnotherReceptionsFile_data()
{
    // The answer the user gives to every question; "" no window (every
    // question gets the answer that keeps what is there).
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("retry") << "retry";
    QTest::newRow("no window") << "";
    QTest::newRow("yes") << "yes";
}

void tst_ReceiveJob::folderMadeHereMayHoldAnotherReceptionsFile()
{
    // Two Sends of a folder docs, accepted while there was none. The first
    // makes docs; the second puts docs/z.bin in it; the first's own z.bin
    // then is asked about at its start like a file offered alone: it goes
    // beside the other's, or replaces it only when the user says so.
    QFETCH(QString, answer);
    const QByteArray a = pattern(1000, 51);
    const QByteArray first = pattern(2000, 52);
    const QByteArray second = pattern(3000, 53);
    ZelkScriptedSender one;
    ZelkScriptedSender two;
    ZelkReceiveJob *jobOne = offer(one, {{"docs", "DIR", 2, quint64(a.size() + first.size())}});
    QVERIFY(jobOne);
    ZelkReceiveJob *jobTwo = offer(two, {{"docs", "DIR", 1, quint64(second.size())}});
    QVERIFY(jobTwo);
    QStringList questions;
    if (!answer.isEmpty()) {
        const ZelkReceiveJob::Asker asker = [&questions, answer](ZelkReceiveJob::Question, const QString &text,
                                                                  QString *) {
            questions << text;
            return int(answer == "yes"     ? ZelkReceiveJob::AnswerYes
                       : answer == "retry" ? ZelkReceiveJob::AnswerRetry
                                           : ZelkReceiveJob::AnswerCancel);
        };
        jobOne->setAsker(asker);
        jobTwo->setAsker(asker);
    }
    QSignalSpy finishedOne(jobOne, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(one, jobOne, m_save));
    QVERIFY(acceptInto(two, jobTwo, m_save));
    QCOMPARE(one.sendFile(1, "docs/a.bin", a, 1500000000), 1);
    QCOMPARE(two.sendFile(1, "docs/z.bin", second, 1500000000), 1);
    QCOMPARE(one.sendFile(2, "docs/z.bin", first, 1500000000), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finishedOne.size(), 1, ZelkTestHangMs);
    QCOMPARE(finishedOne.first().first().toInt(), int(ZelkTransStatusInfo::Sent));
    QCOMPARE(readAll(m_save + "/docs/a.bin"), a);
    const QStringList files = filesBelow(m_save);
    if (answer == "yes") {
        QCOMPARE(readAll(m_save + "/docs/z.bin"), first);
        QCOMPARE(files, QStringList({"docs/a.bin", "docs/z.bin"}));
    } else {
        // The other Send's file stays whole; this one's is beside it.
        QCOMPARE(readAll(m_save + "/docs/z.bin"), second);
        QCOMPARE(files.size(), 3);
        const QStringList stamped = files.filter(QRegularExpression("^docs/z\\(\\d{14}\\)\\.bin$"));
        QCOMPARE(stamped.size(), 1);
        QCOMPARE(readAll(m_save + "/" + stamped.first()), first);
    }
    QCOMPARE(questions, answer.isEmpty() ? QStringList() : QStringList({"文件z.bin已存在，是否覆盖？"}));
}

void tst_ReceiveJob::twoColleaguesAgreedToReplaceOneFile_data()
{
    // The answer to the question at the second file's start.
    QTest::addColumn<bool>("replaceAgain");
    QTest::newRow("kept") << false;
    QTest::newRow("replaced") << true;
}

void tst_ReceiveJob::twoColleaguesAgreedToReplaceOneFile()
{
    // report.xlsx is there; two colleagues send report.xlsx and the user
    // lets each Send replace it. The first replaces it; the second finds
    // the first's file there, not the one the user let go, and asks again.
    QFETCH(bool, replaceAgain);
    m_env->writeFile("box/save/report.xlsx", "the user's own report");
    const QByteArray one = pattern(200000, 61);
    const QByteArray two = pattern(200000, 62);
    const QVector<Item> items{{"report.xlsx", "FILE", 1, quint64(one.size())}};
    ZelkScriptedSender first;
    ZelkScriptedSender second;
    ZelkReceiveJob *jobOne = offer(first, items);
    QVERIFY(jobOne);
    ZelkReceiveJob *jobTwo = offer(second, items, "Sue");
    QVERIFY(jobTwo);
    QStringList questions;
    // Yes at both acceptances; then the answer of the row.
    const ZelkReceiveJob::Asker asker = [&questions, replaceAgain](ZelkReceiveJob::Question, const QString &text,
                                                                    QString *) {
        questions << text;
        return int(questions.size() <= 2 || replaceAgain ? ZelkReceiveJob::AnswerYes : ZelkReceiveJob::AnswerNo);
    };
    jobOne->setAsker(asker);
    jobTwo->setAsker(asker);
    QSignalSpy endedTwo(jobTwo, &ZelkReceiveJob::sigFileEnded);
    QVERIFY(acceptInto(first, jobOne, m_save));
    QVERIFY(acceptInto(second, jobTwo, m_save));
    QCOMPARE(first.sendFile(1, "report.xlsx", one, 1500000000), 1);
    QCOMPARE(readAll(m_save + "/report.xlsx"), one);
    QCOMPARE(second.sendFile(1, "report.xlsx", two, 1500000000), 1);
    QCOMPARE(endedTwo.size(), 1);
    const QString targetTwo = endedTwo.first().at(1).toString();
    QCOMPARE(readAll(targetTwo), two);
    const QStringList files = filesBelow(m_save);
    if (replaceAgain) {
        QCOMPARE(targetTwo, m_save + "/report.xlsx");
        QCOMPARE(files, QStringList({"report.xlsx"}));
    } else {
        // The first colleague's file, answered as finished, is still there.
        QCOMPARE(readAll(m_save + "/report.xlsx"), one);
        QVERIFY2(QRegularExpression("^report\\(\\d{14}\\)\\.xlsx$").match(QFileInfo(targetTwo).fileName()).hasMatch(),
                 qPrintable(targetTwo));
        QCOMPARE(files.size(), 2);
    }
    const QString asked = "文件report.xlsx已存在，是否覆盖？";
    QCOMPARE(questions, QStringList({asked, asked, asked}));
}

void tst_ReceiveJob::folderAgreedToReplaceKeepsFilesSavedSince_data()
{
    // What happens to docs/x.bin: "before" it lies there before the user
    // agrees; "saved" the user saves it after he agreed, "rewritten" he
    // rewrites the one that lay there; "moved" he puts in place of docs a
    // folder whose x.bin was last changed before he agreed. Then the answer
    // at the file's start.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("replaceAtStart");
    QTest::addColumn<bool>("asked");
    QTest::newRow("there before the answer") << "before" << false << false;
    QTest::newRow("saved since, kept") << "saved" << false << true;
    QTest::newRow("saved since, replaced") << "saved" << true << true;
    QTest::newRow("rewritten since, kept") << "rewritten" << false << true;
    QTest::newRow("moved in since, kept") << "moved" << false << true;
}

void tst_ReceiveJob::folderAgreedToReplaceKeepsFilesSavedSince()
{
    // docs is there; the user lets the offered folder docs replace it. A
    // file in it that is not as it was when he agreed is asked about.
    QFETCH(QString, meanwhile);
    QFETCH(bool, replaceAtStart);
    QFETCH(bool, asked);
    const QByteArray content = pattern(100000, 71);
    const QString target = m_save + "/docs/x.bin";
    m_env->writeFile("box/save/docs/old.txt", "old");
    const QString drafts = m_save + "/drafts";
    if (meanwhile != "saved") {
        const QString before = meanwhile == "moved" ? "box/save/drafts/x.bin" : "box/save/docs/x.bin";
        m_env->writeFile(before, "x as it was");
        // The file systems stamp changes by a coarse clock: the answer
        // comes on a later tick than the file's last change.
        QElapsedTimer waited;
        waited.start();
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(m_env->path(before)).constData(), &st) == 0);
        for (struct timespec now {}; waited.elapsed() < 5000; QTest::qWait(5)) {
            ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
            if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
                break;
        }
    }
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"docs", "DIR", 1, quint64(content.size())}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions, replaceAtStart](ZelkReceiveJob::Question, const QString &text, QString *) {
        questions << text;
        return int(text.contains("docs") || replaceAtStart ? ZelkReceiveJob::AnswerYes : ZelkReceiveJob::AnswerNo);
    });
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    QVERIFY(acceptInto(sender, job, m_save));
    QByteArray userFile = "x as it was";
    if (meanwhile == "saved") {
        userFile = "x, saved after the answer";
        m_env->writeFile("box/save/docs/x.bin", userFile);
    } else if (meanwhile == "rewritten") {
        userFile = "x, rewritten";
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(userFile), qint64(userFile.size()));
    } else if (meanwhile == "moved") {
        // Renames change only the folders and old.txt: x.bin keeps the
        // change time it had before the answer.
        const QString docs = m_save + "/docs";
        QVERIFY(::rename(QFile::encodeName(docs + "/old.txt").constData(),
                         QFile::encodeName(drafts + "/old.txt").constData())
                == 0);
        QVERIFY(QDir(docs).removeRecursively());
        QVERIFY(::rename(QFile::encodeName(drafts).constData(), QFile::encodeName(docs).constData()) == 0);
    }
    QCOMPARE(sender.sendFile(1, "docs/x.bin", content, 1500000000), 1);
    QStringList expected{"文件docs已存在，是否覆盖？"};
    if (asked)
        expected << "文件x.bin已存在，是否覆盖？";
    QCOMPARE(questions, expected);
    QCOMPARE(ended.size(), 1);
    const QString received = ended.first().at(1).toString();
    QCOMPARE(readAll(received), content);
    QCOMPARE(readAll(m_save + "/docs/old.txt"), QByteArray("old"));
    if (!asked || replaceAtStart) {
        QCOMPARE(received, target);
        QCOMPARE(filesBelow(m_save), QStringList({"docs/old.txt", "docs/x.bin"}));
        return;
    }
    QCOMPARE(readAll(target), userFile);
    QVERIFY2(QRegularExpression("/docs/x\\(\\d{14}\\)\\.bin$").match(received).hasMatch(), qPrintable(received));
    QCOMPARE(filesBelow(m_save).size(), 3);
}

void tst_ReceiveJob::linkPlantedWhileAStartQuestionIsOpen_data()
{
    // Who puts the link at the partial file's name: the receiving user's
    // own programs, or another user who may write the shared folder.
    QTest::addColumn<bool>("otherUser");
    QTest::newRow("same user") << false;
    QTest::newRow("another user") << true;
}

void tst_ReceiveJob::linkPlantedWhileAStartQuestionIsOpen()
{
    // While "文件f.bin已存在，是否覆盖？" is open at the file's start, a link
    // to the user's private file takes the partial file's name. The answer
    // "是" writes nothing through it.
    QFETCH(bool, otherUser);
    if (otherUser && ::geteuid() != 0)
        QSKIP("acting as another user needs root");
    const QByteArray secret = "the receiving user's private file";
    const QString privateFile = m_env->writeFile("private.txt", secret);
    QVERIFY(::chmod(QFile::encodeName(privateFile).constData(), 0600) == 0);
    if (otherUser) {
        // A folder the group shares: others may pass through to it and write it.
        for (const QString &folder : {m_env->root(), m_env->path("box")})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0711) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_save).constData(), 0777) == 0);
    }
    const QByteArray content = pattern(200000, 81);
    const QString partial = ZelkReceiveRecords::partialPath(m_save + "/f.bin");
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QStringList questions;
    bool planted = false;
    job->setAsker([&](ZelkReceiveJob::Question, const QString &text, QString *) {
        questions << text;
        planted = plantLink(privateFile, partial, otherUser);
        return int(ZelkReceiveJob::AnswerYes);
    });
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, m_save));
    // The user's f.bin appears after the acceptance: its start asks.
    m_env->writeFile("box/save/f.bin", "mine");
    const ZelkScriptedSender::Answer *a =
        sender.request(ZelkScriptedSender::start(1, "f.bin", quint64(content.size()), ZelkScriptedSender::md5(content)));
    QVERIFY(a && a->type == "start");
    QCOMPARE(questions, QStringList({"文件f.bin已存在，是否覆盖？"}));
    QVERIFY(planted);
    if (a->result == 0) {
        // What a sender would do with an OK: every byte, then the end.
        for (int at = 0; at < content.size(); at += 65536)
            sender.request(ZelkScriptedSender::data(1, quint64(at), content.mid(at, 65536)));
        sender.request(ZelkScriptedSender::end(1, 1500000000));
    }
    QCOMPARE(readAll(privateFile), secret);
    QVERIFY(a->result != 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Failed));
    QCOMPARE(readAll(m_save + "/f.bin"), QByteArray("mine"));
}

void tst_ReceiveJob::partialFileNameHoldingNoFileOfOurs_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("a link to a private file") << "link";
    QTest::newRow("another user's file") << "foreign";
    // With a record that makes it look like this file's partial work.
    QTest::newRow("a second name of a private file") << "hardlink";
}

void tst_ReceiveJob::partialFileNameHoldingNoFileOfOurs()
{
    // Before the file starts, the partial file's name holds something that
    // is not the user's partial file alone: it is neither followed, written,
    // truncated nor removed, and the file ends before a byte is written.
    QFETCH(QString, what);
    if (what == "foreign" && ::geteuid() != 0)
        QSKIP("a file of another user needs root");
    const QByteArray content = pattern(200000, 91);
    const QByteArray secret = content.left(1000) + "private";
    const QString privateFile = m_env->writeFile("private.txt", secret);
    QVERIFY(::chmod(QFile::encodeName(privateFile).constData(), 0600) == 0);
    const QString target = m_save + "/f.bin";
    const QString partial = ZelkReceiveRecords::partialPath(target);
    if (what == "link") {
        QVERIFY(QFile::link(privateFile, partial));
    } else if (what == "foreign") {
        m_env->writeFile("box/save/f.bin.zelktmp", secret);
        QVERIFY(::chown(QFile::encodeName(partial).constData(), 65534, 65534) == 0);
    } else {
        QVERIFY(::link(QFile::encodeName(privateFile).constData(), QFile::encodeName(partial).constData()) == 0);
        m_env->writeFile("box/save/f.bin.zelktmp.cfg", "[General]\nFileMD5=" + ZelkScriptedSender::md5(content).toLatin1()
                                                          + "\nFileTotalSize=200000\n");
    }
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, m_save));
    ZelkScriptedSender::Answer started;
    const int end = sender.sendFile(1, "f.bin", content, 1500000000, &started);
    QVERIFY(end != 1);
    QVERIFY(started.result != 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Failed));
    QCOMPARE(readAll(privateFile), secret);
    QCOMPARE(readAll(partial), secret);
    QVERIFY(!QFileInfo::exists(target));
}


void tst_ReceiveJob::stampedNamesKeepTheirSuffix_data()
{
    QTest::addColumn<int>("receptions");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("stampsTaken");
    // Receptions of report.xlsx into one folder, all started before any
    // ends: the first takes the name (when nothing lay there), the others
    // are stamped as their files start.
    QTest::newRow("three receptions") << 3 << false << false;
    QTest::newRow("three receptions, first stamped name taken") << 3 << false << true;
    QTest::newRow("four receptions, first stamped name taken") << 4 << false << true;
    // The user's report.xlsx stays ("否" to every question): stamped at the
    // acceptance, then once more where two acceptances chose one name.
    QTest::newRow("two kept, in one second") << 2 << true << false;
    QTest::newRow("four kept, first stamped name taken") << 4 << true << true;
}

void tst_ReceiveJob::stampedNamesKeepTheirSuffix()
{
    QFETCH(int, receptions);
    QFETCH(bool, existing);
    QFETCH(bool, stampsTaken);
    if (existing)
        m_env->writeFile("box/save/report.xlsx", "mine");
    const QStringList taken = stampsTaken ? takeStampedNames(m_save, "report", ".xlsx") : QStringList();
    const QStringList before = filesBelow(m_save);

    std::vector<std::unique_ptr<ZelkScriptedSender>> senders;
    QList<ZelkReceiveJob *> jobs;
    QList<QByteArray> contents;
    std::vector<std::unique_ptr<QSignalSpy>> ended;
    const ZelkReceiveJob::Asker asker = [](ZelkReceiveJob::Question, const QString &, QString *) {
        return int(ZelkReceiveJob::AnswerNo);
    };
    for (int i = 0; i < receptions; ++i) {
        contents << pattern(100000, 60 + i);
        senders.emplace_back(new ZelkScriptedSender);
        ZelkReceiveJob *job = offer(*senders.back(), {{"report.xlsx", "FILE", 1, 100000}});
        QVERIFY(job);
        job->setAsker(asker);
        ended.emplace_back(new QSignalSpy(job, &ZelkReceiveJob::sigFileEnded));
        jobs << job;
    }
    for (int i = 0; i < receptions; ++i)
        QVERIFY(acceptInto(*senders[i], jobs[i], m_save));
    for (int i = 0; i < receptions; ++i) {
        const ZelkScriptedSender::Answer *a = senders[i]->request(
            ZelkScriptedSender::start(1, "report.xlsx", 100000, ZelkScriptedSender::md5(contents[i])));
        QVERIFY(a && a->type == "start");
        QCOMPARE(a->result, 0);
    }
    for (int at = 0; at < 100000; at += 50000) {
        for (int i = 0; i < receptions; ++i)
            QVERIFY(senders[i]->request(ZelkScriptedSender::data(1, quint64(at), contents[i].mid(at, 50000))));
    }
    QSet<QString> targets;
    const QRegularExpression stamped("^report\\(\\d{14}\\)(\\([1-9]\\d{0,3}\\))?\\.xlsx$");
    for (int i = 0; i < receptions; ++i) {
        const ZelkScriptedSender::Answer *a = senders[i]->request(ZelkScriptedSender::end(1, 1500000000));
        QVERIFY(a && a->type == "end");
        QCOMPARE(a->result, 1);
        QCOMPARE(ended[i]->size(), 1);
        const QString target = ended[i]->first().at(1).toString();
        const QString name = QFileInfo(target).fileName();
        if (i == 0 && !existing)
            QCOMPARE(name, QString("report.xlsx"));
        else
            QVERIFY2(stamped.match(name).hasMatch(), qPrintable(name));
        QVERIFY2(!taken.contains(name), qPrintable(name));
        targets.insert(target);
        QCOMPARE(readAll(target), contents[i]);
        QCOMPARE(jobs[i]->items().value("report.xlsx").filePath, target);
    }
    QCOMPARE(targets.size(), receptions);
    // Nothing that lay there was replaced, nothing else is left.
    for (const QString &name : taken)
        QCOMPARE(readAll(m_save + "/" + name), QByteArray("taken"));
    if (existing)
        QCOMPARE(readAll(m_save + "/report.xlsx"), QByteArray("mine"));
    QCOMPARE(filesBelow(m_save).size(), before.size() + receptions);
}

void tst_ReceiveJob::oneNameReceivedThriceInOneSend()
{
    // A sender that names a.txt three times: none replaces another, and
    // every later one is stamped before its suffix.
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"a.txt", "FILE", 3, 9}});
    QVERIFY(job);
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    QVERIFY(acceptInto(sender, job, m_save));
    QCOMPARE(sender.sendFile(1, "a.txt", "one", 1), 1);
    QCOMPARE(sender.sendFile(2, "a.txt", "two", 1), 1);
    QCOMPARE(sender.sendFile(3, "a.txt", "six", 1), 1);
    QCOMPARE(ended.size(), 3);
    const QString second = QFileInfo(ended.at(1).at(1).toString()).fileName();
    const QString third = QFileInfo(ended.at(2).at(1).toString()).fileName();
    const QRegularExpressionMatch m = QRegularExpression("^a(\\(\\d{14}\\))\\.txt$").match(second);
    QVERIFY2(m.hasMatch(), qPrintable(second));
    QCOMPARE(third, "a" + m.captured(1) + "(1).txt");
    QStringList expected{"a.txt", second, third};
    expected.sort();
    QCOMPARE(filesBelow(m_save), expected);
    QCOMPARE(readAll(m_save + "/a.txt"), QByteArray("one"));
    QCOMPARE(readAll(m_save + "/" + second), QByteArray("two"));
    QCOMPARE(readAll(m_save + "/" + third), QByteArray("six"));
}

void tst_ReceiveJob::stampedFolderAndBareNameWhenTaken()
{
    // A folder and a name without a suffix, both kept ("全部否"), whose
    // first stamped names are taken: "(1)" follows the stamp at their end.
    QVERIFY(QDir().mkpath(m_save + "/docs"));
    m_env->writeFile("box/save/b", "mine");
    const QStringList docsTaken = takeStampedNames(m_save, "docs", "");
    const QStringList bTaken = takeStampedNames(m_save, "b", "");
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"b", "FILE", 1, 3}, {"docs", "DIR", 1, 3}});
    QVERIFY(job);
    job->setAsker([](ZelkReceiveJob::Question, const QString &, QString *) {
        return int(ZelkReceiveJob::AnswerAllNo);
    });
    QVERIFY(acceptInto(sender, job, m_save));
    const QString docs = QFileInfo(job->items().value("docs").filePath).fileName();
    const QString b = QFileInfo(job->items().value("b").filePath).fileName();
    const QRegularExpressionMatch m = QRegularExpression("^docs(\\(\\d{14}\\))\\(1\\)$").match(docs);
    QVERIFY2(m.hasMatch(), qPrintable(docs));
    QCOMPARE(b, "b" + m.captured(1) + "(1)");
    QCOMPARE(sender.sendFile(1, "b", "new", 1), 1);
    QCOMPARE(sender.sendFile(2, "docs/x.txt", "doc", 1), 1);
    QCOMPARE(readAll(m_save + "/" + b), QByteArray("new"));
    QCOMPARE(readAll(m_save + "/" + docs + "/x.txt"), QByteArray("doc"));
    QCOMPARE(readAll(m_save + "/b"), QByteArray("mine"));
    for (const QString &name : docsTaken + bTaken)
        QCOMPARE(readAll(m_save + "/" + name), QByteArray("taken"));
}

void tst_ReceiveJob::saveAsOntoAnotherFileSystem_data()
{
    // The disk saved onto: a tmpfs, or a FAT disk, which keeps no modes and
    // makes no unnamed files; the one owner it shows for every entry (-1:
    // the real ones); whether only that owner may set a file's mode and
    // times there (as on an export that squashes every user to one), which
    // the user is not; whether an exclusive lock there needs a descriptor
    // open for writing (flock as byte-range locks, as on NFS).
    QTest::addColumn<QString>("savedName");
    QTest::addColumn<QString>("disk");
    QTest::addColumn<long>("shownOwner");
    QTest::addColumn<bool>("ownerOnlySetsTimes");
    QTest::addColumn<bool>("locksAsOnNfs");
    QTest::newRow("short name") << "saved.bin" << "tmpfs" << -1L << false << false;
    // As long as a folder allows: no longer name is made on the way.
    QTest::newRow("255-byte name") << QString(251, QLatin1Char('s')) + ".bin" << "tmpfs" << -1L << false << false;
    QTest::newRow("a disk showing another owner") << "saved.bin" << "tmpfs" << 65534L << false << false;
    QTest::newRow("locks as on NFS") << "saved.bin" << "tmpfs" << -1L << false << true;
    QTest::newRow("a FAT disk") << "saved.bin" << "FAT" << -1L << false << false;
    QTest::newRow("a FAT disk showing another owner") << "saved.bin" << "FAT" << 65534L << false << false;
    QTest::newRow("a disk refusing times to a user squashed to another owner")
        << "saved.bin" << "FAT" << 65534L << true << false;
}

void tst_ReceiveJob::saveAsOntoAnotherFileSystem()
{
    // The final name is taken by the user's own file; the user saves the
    // received one elsewhere, on another disk. The first try runs out of
    // room there: nothing is left under that name, the question comes
    // again and says why, and the second try lands whole.
    QFETCH(QString, savedName);
    QFETCH(QString, disk);
    QFETCH(long, shownOwner);
    QFETCH(bool, ownerOnlySetsTimes);
    QFETCH(bool, locksAsOnNfs);
    std::unique_ptr<OtherFileSystem> tmpfs;
    std::unique_ptr<FatDisk> fat;
    QString otherPath;
    if (disk == "FAT") {
        QString options = shownOwner >= 0 ? QString("uid=%1").arg(shownOwner) : QString();
        // The kernel, not the driver, checks who may set what.
        if (ownerOnlySetsTimes)
            options += ",default_permissions";
        fat.reset(new FatDisk(m_env->path("fatdisk"), options));
        if (fat->path.isEmpty())
            QSKIP(qPrintable(fat->why));
        otherPath = fat->path;
    } else {
        if (shownOwner >= 0 && ::geteuid() != 0)
            QSKIP("giving a file away needs root");
        tmpfs.reset(new OtherFileSystem(m_env->path("other"), m_save));
        if (tmpfs->path.isEmpty())
            QSKIP(qPrintable(tmpfs->why));
        otherPath = tmpfs->path;
    }
    const QByteArray content = pattern(300000, 71);
    const QString target = m_save + "/f.bin";
    const QString full = otherPath + "/full.bin";
    const QString savedAs = otherPath + "/" + savedName;
    // Hidden copies on a disk without unnamed files: one left by a program
    // that died midway, which the next copy there sweeps (the disk shows it
    // with the owner it shows for every entry), and one another program is
    // writing (it holds its lock), which stays.
    QFile left(otherPath + "/.zelkcopy-a1b2c3");
    QVERIFY(left.open(QIODevice::WriteOnly) && left.write("half") == 4);
    left.close();
    if (disk == "tmpfs" && shownOwner >= 0) {
        QCOMPARE(::chown(QFile::encodeName(left.fileName()).constData(), uid_t(shownOwner), gid_t(-1)), 0);
        ZelkTargetClaim::setReportedOwnerForTests(shownOwner);
    }
    const QString writing = ".zelkcopy-d4e5f6";
    QFile written(otherPath + "/" + writing);
    QVERIFY(written.open(QIODevice::WriteOnly) && ::flock(written.handle(), LOCK_EX) == 0);
    // Root sets the times of any owner's file; a user squashed to another
    // owner does not.
    std::unique_ptr<ZelkWithoutFileOverride> asUser;
    if (ownerOnlySetsTimes) {
        asUser.reset(new ZelkWithoutFileOverride(ZelkWithoutFileOverride::OwnersRights));
        const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
        QVERIFY(asUser->ok() && ::futimens(written.handle(), times) != 0 && errno == EPERM);
    }
    std::unique_ptr<ZelkLockForTests> locks;
    if (locksAsOnNfs)
        locks.reset(new ZelkLockForTests(&zelkLockAsOnNfs));
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QStringList questions;
    QStringList seenAtSecond;
    bool partialAtSecond = false;
    struct rlimit unlimited;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    job->setAsker([&](ZelkReceiveJob::Question, const QString &text, QString *path) {
        questions << text;
        struct rlimit small = unlimited;
        switch (questions.size()) {
        case 1:
            // The disk fills at 100,000 bytes.
            small.rlim_cur = 100000;
            ::setrlimit(RLIMIT_FSIZE, &small);
            *path = full;
            return int(ZelkReceiveJob::AnswerSaveAs);
        case 2:
            ::setrlimit(RLIMIT_FSIZE, &unlimited);
            seenAtSecond = QDir(otherPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            partialAtSecond = QFile::exists(ZelkReceiveRecords::partialPath(target));
            *path = savedAs;
            return int(ZelkReceiveJob::AnswerSaveAs);
        default:
            return int(ZelkReceiveJob::AnswerCancel);
        }
    });
    QVERIFY(acceptInto(sender, job, m_save));
    const ZelkScriptedSender::Answer *a =
        sender.request(ZelkScriptedSender::start(1, "f.bin", quint64(content.size()), ZelkScriptedSender::md5(content)));
    QVERIFY(a && a->result == 0);
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content.left(150000))));
    m_env->writeFile("box/save/f.bin", "mine");
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 150000, content.mid(150000))));
    // A file that fails is broken off first, then its end is answered.
    sender.write(ZelkScriptedSender::end(1, 1500000000));
    const bool answered = sender.waitAnswers(sender.answers.size() + 1)
                          && QTest::qWaitFor([&sender] { return sender.count("end") == 1; }, ZelkTestHangMs);
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, oldSignal);
    QVERIFY(answered);
    QCOMPARE(questions.size(), 2);
    QCOMPARE(questions.first(), QString("目标文件[f.bin]无法重建，请确认是否已经被其它应用程序打开？"));
    QCOMPARE(questions.last(), QString("目标文件[f.bin]无法重建，请确认是否已经被其它应用程序打开？\n"
                                       "另存为[full.bin]失败：文件超出磁盘允许的大小。"));
    QCOMPARE(seenAtSecond, QStringList({writing}));
    QVERIFY(partialAtSecond);
    QCOMPARE(sender.answers.last().type, QString("end"));
    QCOMPARE(sender.answers.last().result, 1);
    QCOMPARE(readAll(savedAs), content);
    // The FAT driver here stamps a file it renames with the time of the move.
    if (disk != "FAT")
        QCOMPARE(QFileInfo(savedAs).lastModified().toSecsSinceEpoch(), qint64(1500000000));
    QVERIFY(!QFile::exists(full));
    QCOMPARE(readAll(target), QByteArray("mine"));
    QCOMPARE(filesBelow(m_save), QStringList({"f.bin"}));
    QCOMPARE(QDir(otherPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({writing, savedName}));
    QCOMPARE(job->items().value("f.bin").filePath, savedAs);
}

void tst_ReceiveJob::saveAsOverAFileSwappedBeforeTheCopyIsNamed()
{
    // The user saves the received file elsewhere, on another disk, over a
    // file of his there. Right before the whole copy takes that name,
    // another program puts its own file there: that file stays, the copy
    // goes, and the question comes again.
    OtherFileSystem other(m_env->path("other"), m_save);
    if (other.path.isEmpty())
        QSKIP(qPrintable(other.why));
    const QByteArray content = pattern(200000, 73);
    const QString target = m_save + "/f.bin";
    swappedChosen = other.path + "/saved.bin";
    QFile old(swappedChosen);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&](ZelkReceiveJob::Question, const QString &text, QString *path) {
        questions << text;
        if (questions.size() > 1)
            return int(ZelkReceiveJob::AnswerCancel);
        *path = swappedChosen;
        return int(ZelkReceiveJob::AnswerSaveAs);
    });
    QVERIFY(acceptInto(sender, job, m_save));
    const ZelkScriptedSender::Answer *a =
        sender.request(ZelkScriptedSender::start(1, "f.bin", quint64(content.size()), ZelkScriptedSender::md5(content)));
    QVERIFY(a && a->result == 0);
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content)));
    m_env->writeFile("box/save/f.bin", "mine");
    PlatformFileClaim::setBeforeMoveForTests(&swapChosenFromTheCopy);
    sender.write(ZelkScriptedSender::end(1, 1500000000));
    const bool answered = sender.waitAnswers(sender.answers.size() + 1)
                          && QTest::qWaitFor([&sender] { return sender.count("end") == 1; }, ZelkTestHangMs);
    PlatformFileClaim::setBeforeMoveForTests(nullptr);
    QVERIFY(answered);
    QCOMPARE(questions.size(), 2);
    QCOMPARE(questions.last(), QString("目标文件[f.bin]无法重建，请确认是否已经被其它应用程序打开？\n"
                                       "另存为[saved.bin]失败：该位置已有其它文件。"));
    QCOMPARE(readAll(swappedChosen), swappedIn);
    QCOMPARE(QDir(other.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"saved.bin"}));
    QCOMPARE(readAll(target), QByteArray("mine"));
}

void tst_ReceiveJob::partialSwappedWhileTheFinalQuestionIsOpen_data()
{
    // The answers given to the final move's questions in turn; what another
    // program puts at the partial file's name while the first is open.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("planted");
    const int retry = ZelkReceiveJob::AnswerRetry;
    const int saveAs = ZelkReceiveJob::AnswerSaveAs;
    const int closed = ZelkReceiveJob::AnswerClosed;
    QTest::newRow("retry, another file") << QList<int>{retry} << "file";
    QTest::newRow("retry, a link to a private file") << QList<int>{retry} << "link";
    QTest::newRow("save as on the same disk, another file") << QList<int>{saveAs} << "file";
    QTest::newRow("save as on the same disk, a link") << QList<int>{saveAs} << "link";
    // The question closed from its title bar: not asked again.
    QTest::newRow("closed") << QList<int>{closed} << "file";
}

void tst_ReceiveJob::partialSwappedWhileTheFinalQuestionIsOpen()
{
    // The user's own f.bin blocks the final move; while its question is
    // open another program takes the partial file's name. Whatever the
    // answer, nothing is moved or let go for bytes that are not these, and
    // the file fails.
    QFETCH(QList<int>, answers);
    QFETCH(QString, planted);
    const QByteArray content = pattern(200000, 43);
    const QByteArray secret = "the receiving user's private file";
    const QByteArray other = "another program's file";
    const QString privateFile = m_env->writeFile("private.txt", secret);
    const QString target = m_save + "/f.bin";
    const QString partial = ZelkReceiveRecords::partialPath(target);
    const QString chosen = m_save + "/chosen.bin";
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    int asked = 0;
    bool swapped = false;
    job->setAsker([&](ZelkReceiveJob::Question, const QString &, QString *path) {
        if (asked == 0) {
            // The answer is held until the swap is done.
            QFile::remove(partial);
            swapped = planted == "link" ? QFile::link(privateFile, partial)
                                        : !m_env->writeFile("box/save/f.bin.zelktmp", other).isEmpty();
        }
        if (path)
            *path = chosen;
        return asked < answers.size() ? answers.at(asked++) : int(ZelkReceiveJob::AnswerCancel);
    });
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    QVERIFY(acceptInto(sender, job, m_save));
    const ZelkScriptedSender::Answer *a =
        sender.request(ZelkScriptedSender::start(1, "f.bin", quint64(content.size()), ZelkScriptedSender::md5(content)));
    QVERIFY(a && a->result == 0);
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content)));
    m_env->writeFile("box/save/f.bin", "mine");
    sender.write(ZelkScriptedSender::end(1, 1500000000));
    QTRY_COMPARE_WITH_TIMEOUT(sender.count("end"), 1, ZelkTestHangMs);
    QVERIFY(swapped);
    QCOMPARE(asked, answers.size());
    QCOMPARE(sender.answers.last().type, QString("end"));
    QCOMPARE(sender.answers.last().result, 2);
    QCOMPARE(sender.answers.last().error, QString("接收方文件校验失败。"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Failed));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(3).toBool(), false);
    QCOMPARE(readAll(target), QByteArray("mine"));
    QCOMPARE(readAll(privateFile), secret);
    QVERIFY(!QFileInfo(chosen).exists() && !QFileInfo(chosen).isSymLink());
    if (planted == "link")
        QCOMPARE(QFileInfo(partial).symLinkTarget(), privateFile);
    else
        QCOMPARE(readAll(partial), other);
}

void tst_ReceiveJob::folderSwappedBetweenTwoFilesOfOneSend_data()
{
    // Which folder of the Send is swapped after its first file arrived,
    // and for what.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("swappedFor");
    QTest::newRow("the offered folder, for a link") << "docs" << "link";
    QTest::newRow("a folder inside it, for a link") << "docs/sub" << "link";
    QTest::newRow("the offered folder, for a file") << "docs" << "file";
}

void tst_ReceiveJob::folderSwappedBetweenTwoFilesOfOneSend()
{
    // A folder of a Send is replaced, between two of its files, by a link
    // to a folder outside the save folder (or by a file): the second file
    // fails and nothing is written outside.
    QFETCH(QString, folder);
    QFETCH(QString, swappedFor);
    const QByteArray first = pattern(3000, 61);
    const QByteArray second = pattern(5000, 62);
    const QString outside = m_env->path("outside");
    QVERIFY(QDir().mkpath(outside));
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"docs", "DIR", 2, quint64(first.size() + second.size())}});
    QVERIFY(job);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, m_save));
    QCOMPARE(sender.sendFile(1, folder + "/a.txt", first, 1500000000), 1);
    const QString swapped = m_save + "/" + folder;
    QVERIFY(QDir(swapped).removeRecursively());
    if (swappedFor == "link")
        QVERIFY(QFile::link(outside, swapped));
    else
        m_env->writeFile("box/save/" + folder, "a file now");
    ZelkScriptedSender::Answer started;
    QVERIFY(sender.sendFile(2, folder + "/b.txt", second, 1500000000, &started) != 1);
    QVERIFY(started.result != 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Failed));
    QCOMPARE(filesBelow(outside), QStringList());
}

void tst_ReceiveJob::copyAcrossKilledMidwayLeavesNoCopy()
{
    // A checked copy onto another disk is cut short: the program dies
    // halfway (the disk's size limit hit with no handler for SIGXFSZ, as
    // abrupt as a kill -9). No copy is left in the chosen folder, named or
    // hidden. The reception runs in a child: this test program again, with
    // the chosen folder in its environment.
    const QString into = qEnvironmentVariable("ZELK_TEST_COPY_INTO");
    if (!into.isEmpty()) {
        const QByteArray content = pattern(300000, 73);
        ZelkScriptedSender sender;
        ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
        QVERIFY(job);
        job->setAsker([&](ZelkReceiveJob::Question, const QString &, QString *path) {
            const struct rlimit none = {0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            std::signal(SIGXFSZ, SIG_DFL);
            const struct rlimit small = {100000, 100000};
            QFile asked(qEnvironmentVariable("ZELK_TEST_COPY_ASKED"));
            asked.open(QIODevice::WriteOnly);
            asked.close();
            ::setrlimit(RLIMIT_FSIZE, &small);
            *path = into + "/saved.bin";
            return int(ZelkReceiveJob::AnswerSaveAs);
        });
        QVERIFY(acceptInto(sender, job, m_save));
        const ZelkScriptedSender::Answer *a = sender.request(
            ZelkScriptedSender::start(1, "f.bin", quint64(content.size()), ZelkScriptedSender::md5(content)));
        QVERIFY(a && a->result == 0);
        QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content)));
        // The final name is taken: the question, and "另存为" onto the other disk.
        m_env->writeFile("box/save/f.bin", "mine");
        sender.request(ZelkScriptedSender::end(1, 1500000000));
        QFAIL("the copy did not die");
    }
    OtherFileSystem other(m_env->path("other"), m_save);
    if (other.path.isEmpty())
        QSKIP(qPrintable(other.why));
    const QString asked = m_env->path("asked");
    QVERIFY(QDir().mkpath(m_env->path("child")));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZELK_TEST_COPY_INTO", other.path);
    environment.insert("ZELK_TEST_COPY_ASKED", asked);
    // What the child leaves of its own goes with this test's folder.
    environment.insert("TMPDIR", m_env->path("child"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"copyAcrossKilledMidwayLeavesNoCopy"});
    QVERIFY(child.waitForFinished(ZelkTestHangMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(asked));
    QCOMPARE(QDir(other.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void tst_ReceiveJob::reofferAfterTwoConcurrentSends_data()
{
    QTest::addColumn<bool>("sameItems");
    QTest::addColumn<bool>("otherCompletes");
    QTest::newRow("other items, the other Send completes") << false << true;
    QTest::newRow("other items, both broken") << false << false;
    QTest::newRow("the same items, both broken") << true << false;
}

void tst_ReceiveJob::reofferAfterTwoConcurrentSends()
{
    // S sends report.xlsx, which the user keeps ("否": stamped), and at the
    // same time a second Send. Every broken Send offered again resumes
    // where it broke, under the name it had, without a question.
    QFETCH(bool, sameItems);
    QFETCH(bool, otherCompletes);
    m_env->writeFile("box/save/report.xlsx", "mine");
    const QByteArray report = pattern(300000, 81);
    const QByteArray other = pattern(200000, 82);
    const QVector<Item> reportItems{{"report.xlsx", "FILE", 1, quint64(report.size())}};
    const QVector<Item> otherItems =
        sameItems ? reportItems : QVector<Item>{{"other.txt", "FILE", 1, quint64(other.size())}};
    const QByteArray &otherContent = sameItems ? report : other;
    const QString otherName = otherItems.first().name;
    const ZelkReceiveJob::Asker keep = [](ZelkReceiveJob::Question, const QString &, QString *) {
        return int(ZelkReceiveJob::AnswerNo);
    };
    {
        ZelkScriptedSender one;
        ZelkScriptedSender two;
        ZelkReceiveJob *jobOne = offer(one, reportItems);
        QVERIFY(jobOne);
        jobOne->setAsker(keep);
        QVERIFY(acceptInto(one, jobOne, m_save));
        const ZelkScriptedSender::Answer *a = one.request(
            ZelkScriptedSender::start(1, "report.xlsx", quint64(report.size()), ZelkScriptedSender::md5(report)));
        QVERIFY(a && a->result == 0);
        QVERIFY(one.request(ZelkScriptedSender::data(1, 0, report.left(120000))));
        ZelkReceiveJob *jobTwo = offer(two, otherItems);
        QVERIFY(jobTwo);
        jobTwo->setAsker(keep);
        QSignalSpy finishedOne(jobOne, &ZelkReceiveJob::sigFinished);
        QSignalSpy finishedTwo(jobTwo, &ZelkReceiveJob::sigFinished);
        QVERIFY(acceptInto(two, jobTwo, m_save));
        if (otherCompletes) {
            QCOMPARE(two.sendFile(1, otherName, otherContent, 1500000000), 1);
        } else {
            a = two.request(ZelkScriptedSender::start(1, otherName, quint64(otherContent.size()),
                                                      ZelkScriptedSender::md5(otherContent)));
            QVERIFY(a && a->result == 0);
            QVERIFY(two.request(ZelkScriptedSender::data(1, 0, otherContent.left(60000))));
        }
        one.socket.disconnectFromHost();
        two.socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(finishedOne.size(), 1, ZelkTestHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(finishedTwo.size(), 1, ZelkTestHangMs);
    }
    QCOMPARE(ZelkReceiveRecords::savedNamesRecords(m_save, "S").size(), otherCompletes ? 1 : 2);

    // Offered again, each broken Send once.
    QList<QVector<Item>> again{reportItems};
    QList<QByteArray> againContent{report};
    if (!otherCompletes) {
        again << otherItems;
        againContent << otherContent;
    }
    QList<quint64> offsets;
    for (int i = 0; i < again.size(); ++i) {
        quint64 offset = 0;
        QString target;
        QStringList questions;
        QVERIFY(resendWhole(again.at(i), againContent.at(i), &offset, &target, &questions));
        QCOMPARE(questions, QStringList());
        offsets << offset;
        if (again.at(i).first().name == "report.xlsx")
            QVERIFY2(QRegularExpression("^report\\(\\d{14}\\)(\\(1\\))?\\.xlsx$")
                         .match(QFileInfo(target).fileName())
                         .hasMatch(),
                     qPrintable(target));
    }
    std::sort(offsets.begin(), offsets.end());
    if (otherCompletes)
        QCOMPARE(offsets, QList<quint64>({120000}));
    else
        QCOMPARE(offsets, QList<quint64>({60000, 120000}));
    // Nothing half is left, no record either.
    for (const QString &file : filesBelow(m_save))
        QVERIFY2(!ZelkReceiveJob::isBookkeepingName(file), qPrintable(file));
    QCOMPARE(filesBelow(m_save).size(), 3);
    QCOMPARE(readAll(m_save + "/report.xlsx"), QByteArray("mine"));
    QTRY_COMPARE_WITH_TIMEOUT(ZelkReceiveRecords::savedNamesRecords(m_save, "S"), QStringList(), 10000);
}

void tst_ReceiveJob::recordOfAnEarlierVersionIsResumed()
{
    // A broken Send whose target names an earlier version kept in its one
    // record for the folder and the sender: offered again, it resumes.
    m_env->writeFile("box/save/b.txt", "mine");
    const QByteArray content = pattern(300000, 91);
    const ZelkReceiveJob::Asker keep = [](ZelkReceiveJob::Question, const QString &, QString *) {
        return int(ZelkReceiveJob::AnswerNo);
    };
    QVERIFY(interrupted({{"b.txt", "FILE", 1, quint64(content.size())}}, content, 100000, keep));
    const QStringList records = ZelkReceiveRecords::savedNamesRecords(m_save, "S");
    QCOMPARE(records.size(), 1);
    const QString stamped =
        QSettings(records.first(), QSettings::IniFormat).value("realNamelst").toString().section('|', 0, 0);
    QVERIFY2(stamped.startsWith("b("), qPrintable(stamped));
    // As the earlier version wrote it.
    QVERIFY(QFile::remove(records.first()));
    QFile legacy(ZelkReceiveRecords::legacySavedNamesPath(m_save, "S"));
    QVERIFY(legacy.open(QIODevice::WriteOnly));
    legacy.write("[General]\nnamelst=b.txt|\nrealNamelst=" + stamped.toUtf8() + "|\n");
    legacy.close();

    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"b.txt", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions](ZelkReceiveJob::Question, const QString &text, QString *) {
        questions << text;
        return int(ZelkReceiveJob::AnswerNo);
    });
    QVERIFY(acceptInto(sender, job, m_save));
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, "b.txt", content, 1500000000, &started), 1);
    QCOMPARE(questions, QStringList());
    QCOMPARE(started.fileAddr, quint64(100000));
    QCOMPARE(readAll(m_save + "/" + stamped), content);
    QStringList expected{"b.txt", stamped};
    expected.sort();
    QCOMPARE(filesBelow(m_save), expected);
    QTRY_COMPARE_WITH_TIMEOUT(ZelkReceiveRecords::savedNamesRecords(m_save, "S"), QStringList(), 10000);
}

void tst_ReceiveJob::namesWithTheRecordsSeparatorsResume_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");
    // "|" ends each name in a names record and "%" escapes it there; the
    // others mean something to the settings parser. Every name sorts
    // before "c.txt", the other item.
    const char *const names[] = {"a|b.txt", "a||b|.txt", "a%7Cb.txt", "a%b.txt", "a%", "a,b.txt", "a;b.txt",
                                 "a=b.txt", "a\"b\".txt", "@Variant(a).txt", "[a].txt", "#a.txt", "报|告.txt"};
    for (const char *name : names) {
        QTest::addRow("%s", name) << QString::fromUtf8(name) << false;
        QTest::addRow("%s, stamped beside the user's file", name) << QString::fromUtf8(name) << true;
    }
}

void tst_ReceiveJob::namesWithTheRecordsSeparatorsResume()
{
    // A Send of such a name and "c.txt" breaks off in the first file and is
    // sent again: the first resumes under the name it had (stamped where
    // the user kept his own file), "c.txt" arrives as itself, nothing is
    // asked, and the user's "b.txt" stays.
    QFETCH(QString, name);
    QFETCH(bool, kept);
    const QByteArray content = pattern(300000, 61);
    const QByteArray other = pattern(5000, 62);
    const QVector<Item> items{{name, "FILE", 1, quint64(content.size())},
                              {"c.txt", "FILE", 1, quint64(other.size())}};
    m_env->writeFile("box/save/b.txt", "user's b");
    if (kept)
        m_env->writeFile("box/save/" + name, "mine");
    const ZelkReceiveJob::Asker keep = [](ZelkReceiveJob::Question, const QString &, QString *) {
        return int(ZelkReceiveJob::AnswerNo);
    };
    QString broken;
    QVERIFY(interrupted(items, content, 100000, keep, &broken));
    QCOMPARE(QFileInfo(broken).fileName() == name, !kept);

    QVector<ZelkScriptedSender::Answer> starts;
    QStringList targets;
    QStringList questions;
    QVERIFY(sendFiles(items, {{name, content}, {"c.txt", other}}, 0, &starts, &targets, &questions));
    QCOMPARE(questions, QStringList());
    QCOMPARE(starts.first().fileAddr, quint64(100000));
    QCOMPARE(targets, QStringList({broken, m_save + "/c.txt"}));
    QCOMPARE(readAll(broken), content);
    QCOMPARE(readAll(m_save + "/c.txt"), other);
    QCOMPARE(readAll(m_save + "/b.txt"), QByteArray("user's b"));
    QStringList expected{"b.txt", "c.txt", QFileInfo(broken).fileName()};
    if (kept) {
        QCOMPARE(readAll(m_save + "/" + name), QByteArray("mine"));
        expected << name;
    }
    expected.sort();
    QCOMPARE(filesBelow(m_save), expected);
    QTRY_COMPARE_WITH_TIMEOUT(ZelkReceiveRecords::savedNamesRecords(m_save, "S"), QStringList(), 10000);
}

void tst_ReceiveJob::namesRecordOfAnEarlierVersion_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("read");
    // Earlier versions joined the names as they were: a "|" inside a name
    // split it, and "%" was no escape.
    for (const char *name : {"a.txt", "a|b.txt", "a||b|.txt", "a%7Cb.txt", "a%b.txt", "a,b.txt"})
        QTest::addRow("%s", name) << QString::fromUtf8(name) << QString() << true;
    // Parts that do not add up to the names: which part is whose cannot be
    // told, and the existing file is asked about.
    QTest::newRow("a|b.txt, a part too many") << "a|b.txt" << "x|" << false;
}

void tst_ReceiveJob::namesRecordOfAnEarlierVersion()
{
    // A Send broken off after the user kept his file under its name, whose
    // names record an earlier version wrote: offered again, it resumes
    // under the stamped name without a question, where the record can be
    // read back as it was meant.
    QFETCH(QString, name);
    QFETCH(QString, between);
    QFETCH(bool, read);
    const QByteArray content = pattern(300000, 63);
    const QVector<Item> items{{name, "FILE", 1, quint64(content.size())}, {"c.txt", "FILE", 1, 5000}};
    m_env->writeFile("box/save/" + name, "mine");
    const ZelkReceiveJob::Asker keep = [](ZelkReceiveJob::Question, const QString &, QString *) {
        return int(ZelkReceiveJob::AnswerNo);
    };
    QString broken;
    QVERIFY(interrupted(items, content, 100000, keep, &broken));
    const QString stamped = QFileInfo(broken).fileName();
    QVERIFY2(stamped != name, qPrintable(stamped));
    const QStringList records = ZelkReceiveRecords::savedNamesRecords(m_save, "S");
    QCOMPARE(records.size(), 1);
    QVERIFY(QFile::remove(records.first()));
    // As an earlier version wrote it: the names as they are, each followed
    // by "|", under the digest of that text.
    const QString names = name + "|c.txt|";
    const QString old =
        QFileInfo(records.first()).path() + "/" + QFileInfo(records.first()).fileName().section('-', 0, 0) + "-"
        + QCryptographicHash::hash(names.toUtf8(), QCryptographicHash::Sha256).toHex().left(32) + "-00000000000000aa.ini";
    {
        QSettings record(old, QSettings::IniFormat);
        record.setValue("namelst", names);
        record.setValue("realNamelst", stamped + "|" + between + "c.txt|");
    }

    quint64 offset = 0;
    QString target;
    QStringList questions;
    QVERIFY(resendWhole(items, content, &offset, &target, &questions));
    QCOMPARE(readAll(m_save + "/" + name), QByteArray("mine"));
    if (read) {
        QCOMPARE(questions, QStringList());
        QCOMPARE(offset, quint64(100000));
        QCOMPARE(target, broken);
    } else {
        QCOMPARE(questions, QStringList{QStringLiteral("文件%1已存在，是否覆盖？").arg(name)});
        QCOMPARE(offset, quint64(0));
    }
}

void tst_ReceiveJob::recordsOfBrokenSendsDoNotPileUp()
{
    // Sends broken off after the acceptance and never offered again: the
    // newest few records stay for a later offer, no more.
    for (int i = 0; i < 12; ++i)
        QVERIFY(interrupted({{QString("f%1.txt").arg(i), "FILE", 1, 3}}));
    const QStringList records = ZelkReceiveRecords::savedNamesRecords(m_save, "S");
    QVERIFY2(records.size() <= 8, qPrintable(records.join(',')));
    QVERIFY(!records.isEmpty());
    // The newest is there: its offer asks nothing again.
    QSettings newest(records.first(), QSettings::IniFormat);
    QCOMPARE(newest.value("namelst").toString(), QString("f11.txt|"));
}

void tst_ReceiveJob::lockFilesOfRecordsDoNotPileUp()
{
    // A program that died holding a record it had just removed left the
    // record's lock file: it goes as the next record is kept. One held for
    // a record about to be written stays, and a reception that ends lets
    // go of its own.
    const QString names = QFileInfo(ZelkReceiveRecords::legacySavedNamesPath(m_save, "S")).path();
    QVERIFY(QDir().mkpath(names));
    const QString gone = names + "/gone.ini";
    QFile left(ZelkRecordHold::lockPath(gone));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.close();
    ZelkRecordHold writing;
    QCOMPARE(writing.take(names + "/coming.ini"), ZelkRecordHold::Held);
    ZelkRecordHold again;
    QCOMPARE(again.take(names + "/coming.ini"), ZelkRecordHold::Busy);

    QVERIFY(interrupted({{"f.txt", "FILE", 1, 3}}));
    QVERIFY(!QFileInfo::exists(ZelkRecordHold::lockPath(gone)));
    QVERIFY(QFileInfo::exists(ZelkRecordHold::lockPath(names + "/coming.ini")));
    const QStringList records = ZelkReceiveRecords::savedNamesRecords(m_save, "S");
    QCOMPARE(records.size(), 1);
    QVERIFY(!QFileInfo::exists(ZelkRecordHold::lockPath(records.first())));
    writing.release();
    QCOMPARE(QDir(names).entryList(QDir::Files | QDir::Hidden), QStringList({QFileInfo(records.first()).fileName()}));
}

void tst_ReceiveJob::fifoAtProgressRecordDuringResumeHashing()
{
    // A complete partial file of f.bin resumes; the user's f.bin is in the
    // way. While the partial is hashed, its progress record becomes a FIFO
    // that nobody writes to: the start is answered all the same.
    constexpr qint64 size = qint64(256) << 20;
    const QString target = m_env->writeFile("box/save/f.bin", "mine");
    const QString partial = ZelkReceiveRecords::partialPath(target);
    const QString record = ZelkReceiveRecords::progressPath(target);
    QCryptographicHash zeros(QCryptographicHash::Md5);
    const QByteArray block(1 << 20, '\0');
    for (qint64 at = 0; at < size; at += block.size())
        zeros.addData(block);
    const QString md5 = QString::fromLatin1(zeros.result().toHex());
    {
        QFile file(partial);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse: quick to make, long enough to hash
    }
    m_env->writeFile("box/save/f.bin.zelktmp.cfg",
                     "[General]\nFileMD5=" + md5.toLatin1() + "\nFileTotalSize=" + QByteArray::number(size) + "\n");
    const QString fifo = m_save + "/fifo";
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);

    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(size)}});
    QVERIFY(job);
    job->setAsker([](ZelkReceiveJob::Question, const QString &, QString *) { return int(ZelkReceiveJob::AnswerYes); });
    QVERIFY(acceptInto(sender, job, m_save));
    SwapOnFirstRead swap(partial, fifo, record);
    QVERIFY(swap.watching());
    FifoRescue rescue(record, 10000);
    const ZelkScriptedSender::Answer *started =
        sender.request(ZelkScriptedSender::start(1, "f.bin", quint64(size), md5));
    QVERIFY(started);
    QCOMPARE(started->result, 0);
    QCOMPARE(started->fileAddr, quint64(size));
    rescue.stop();
    QVERIFY2(swap.swappedWhileRead(), "the record was not swapped while the partial file was hashed");
    QVERIFY2(!rescue.rescued(), "the start waited on the FIFO");
    const ZelkScriptedSender::Answer *end = sender.request(ZelkScriptedSender::end(1, 1500000000));
    QVERIFY(end);
    QCOMPARE(end->result, 1);
    QCOMPARE(QFileInfo(target).size(), size);
    QCOMPARE(filesBelow(m_save), QStringList({"f.bin"}));
}

void tst_ReceiveJob::savedNamesRecordReplacedMeanwhile_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a link to a private file") << true;
    QTest::newRow("a FIFO nobody writes to") << false;
}

void tst_ReceiveJob::savedNamesRecordReplacedMeanwhile()
{
    // After the acceptance the reception's record of target names is
    // replaced; then its file goes to a stamped name (another reception
    // holds f.bin), which the record follows. The record is put back in
    // place: what lies at its name is neither followed nor waited on.
    QFETCH(bool, link);
    const QByteArray secret = "[General]\nmine=1\n";
    const QString privateFile = m_env->writeFile("private.ini", secret);
    const QByteArray content = pattern(50000, 71);
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    QVERIFY(acceptInto(sender, job, m_save));
    const QStringList records = ZelkReceiveRecords::savedNamesRecords(m_save, "S");
    QCOMPARE(records.size(), 1);
    const QString record = records.first();
    QVERIFY(QFile::remove(record));
    if (link)
        QVERIFY(QFile::link(privateFile, record));
    else
        QVERIFY(::mkfifo(QFile::encodeName(record).constData(), 0600) == 0);
    FifoRescue rescue(record, 10000);
    ZelkTargetClaim other;
    QCOMPARE(other.claim(m_save + "/f.bin"), ZelkTargetClaim::Claimed);
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, "f.bin", content, 1500000000, &started), 1);
    rescue.stop();
    QVERIFY2(!rescue.rescued(), "the reception waited on the FIFO");
    QCOMPARE(readAll(privateFile), secret);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(readAll(ended.first().at(1).toString()), content);
}

void tst_ReceiveJob::fileSystemReportingAnotherOwner_data()
{
    // Whether a broken Send left its partial work at f.bin first.
    QTest::addColumn<bool>("partialLeft");
    QTest::newRow("a file made by the reception") << false;
    QTest::newRow("a partial file found there") << true;
}

void tst_ReceiveJob::fileSystemReportingAnotherOwner()
{
    // The save folder's file system shows one other owner for every entry,
    // new ones included. A partial file the reception made itself is its
    // own; so is the one a broken Send left there, with its progress
    // record: the file is resumed where it broke.
    QFETCH(bool, partialLeft);
    const QByteArray content = pattern(150000, 73);
    const QString target = m_save + "/f.bin";
    if (partialLeft) {
        m_env->writeFile("box/save/f.bin.zelktmp", content.left(40000));
        m_env->writeFile("box/save/f.bin.zelktmp.cfg",
                         "[General]\nFileMD5=" + ZelkScriptedSender::md5(content).toLatin1() + "\nFileTotalSize=150000\n");
    }
    ZelkTargetClaim::setReportedOwnerForTests(65534);
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, m_save));
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, "f.bin", content, 1500000000, &started), 1);
    QCOMPARE(started.fileAddr, quint64(partialLeft ? 40000 : 0));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Sent));
    QCOMPARE(readAll(target), content);
    QCOMPARE(filesBelow(m_save), QStringList({"f.bin"}));
}

void tst_ReceiveJob::saveAsFailureReasons_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no room") << int(ENOSPC) << "磁盘空间不足";
    QTest::newRow("no permission") << int(EPERM) << "没有写入权限";
    QTest::newRow("a read-only disk") << int(EROFS) << "磁盘为只读";
    QTest::newRow("checked after writing") << int(EIO) << "写入后校验失败";
    // Errors without a sentence of their own.
    QTest::newRow("not implemented by the disk") << int(ENOSYS) << "系统错误（错误号 38）";
    QTest::newRow("not supported by the disk") << int(EOPNOTSUPP) << "系统错误（错误号 95）";
    QTest::newRow("a number the system does not know") << 4000 << "系统错误（错误号 4000）";
}

void tst_ReceiveJob::saveAsFailureReasons()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    QCOMPARE(ZelkReceiveJob::moveFailureText(error), reason);
}

void tst_ReceiveJob::noSaveAsFailureReasonInEnglish()
{
    // Whatever the error, the user reads a Chinese reason.
    static const QRegularExpression latin("[A-Za-z]");
    for (int error = 1; error < 200; ++error) {
        const QString reason = ZelkReceiveJob::moveFailureText(error);
        QVERIFY2(!reason.isEmpty() && !latin.match(reason).hasMatch(),
                 qPrintable(QString("errno %1: %2").arg(error).arg(reason)));
    }
}

void tst_ReceiveJob::agreedFileOnADiskThatRenumbers_data()
{
    // Whether the disk keeps inode numbers; when the user's f.bin, which he
    // agreed to have replaced, shows under a new number (a copy of it takes
    // its place, as a disk that renumbers its files shows it) and what else
    // differs in that copy; the question then asked besides the first.
    QTest::addColumn<bool>("numbersLast");
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("differs");
    QTest::addColumn<QString>("asked");
    const QString overwrite = "文件f.bin已存在，是否覆盖？";
    const QString rebuild = "目标文件[f.bin]无法重建，请确认是否已经被其它应用程序打开？";
    QTest::newRow("renumbered during the transfer") << false << "during" << "" << "";
    QTest::newRow("renumbered before the file starts") << false << "before" << "" << "";
    QTest::newRow("renumbered, another time") << false << "during" << "time" << rebuild;
    QTest::newRow("renumbered, another size") << false << "during" << "size" << rebuild;
    QTest::newRow("renumbered before the start, another time") << false << "before" << "time" << overwrite;
    QTest::newRow("numbers last: a copy is another file") << true << "during" << "" << rebuild;
    QTest::newRow("numbers last: a copy before the start") << true << "before" << "" << overwrite;
}

void tst_ReceiveJob::agreedFileOnADiskThatRenumbers()
{
    // The user lets the reception replace his f.bin. On a disk whose inode
    // numbers do not last, the file he agreed to is the one at its name with
    // the size and time it had then, whatever its number; anything else,
    // and on other disks any other file, is asked about and kept.
    QFETCH(bool, numbersLast);
    QFETCH(QString, when);
    QFETCH(QString, differs);
    QFETCH(QString, asked);
    PlatformFileClaim::setNumbersLastForTests(numbersLast ? 1 : 0);
    const QByteArray content = pattern(200000, 91);
    const QString target = m_save + "/f.bin";
    const QByteArray mine = "the user's own f.bin";
    const QByteArray copied = differs == "size" ? mine + ", rewritten" : mine;
    const auto setTime = [](const QString &path, time_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    };
    m_env->writeFile("box/save/f.bin", mine);
    QVERIFY(setTime(target, 1400000000));
    const auto renumber = [&] {
        const QString copy = m_env->writeFile("box/save/f.bin.copy", copied);
        return !copy.isEmpty() && setTime(copy, differs == "time" ? 1400000002 : 1400000000)
               && ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()) == 0;
    };
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions](ZelkReceiveJob::Question question, const QString &text, QString *) {
        questions << text;
        if (question != ZelkReceiveJob::OverwriteQuestion)
            return int(ZelkReceiveJob::AnswerCancel);
        return int(questions.size() == 1 ? ZelkReceiveJob::AnswerYes : ZelkReceiveJob::AnswerNo);
    });
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    QVERIFY(acceptInto(sender, job, m_save));
    if (when == "before")
        QVERIFY(renumber());
    const ZelkScriptedSender::Answer *a =
        sender.request(ZelkScriptedSender::start(1, "f.bin", quint64(content.size()), ZelkScriptedSender::md5(content)));
    QVERIFY(a && a->result == 0);
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content.left(100000))));
    if (when == "during")
        QVERIFY(renumber());
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 100000, content.mid(100000))));
    sender.write(ZelkScriptedSender::end(1, 1500000000));
    QVERIFY(QTest::qWaitFor([&sender] { return sender.count("end") == 1; }, ZelkTestHangMs));
    QStringList expected{"文件f.bin已存在，是否覆盖？"};
    if (!asked.isEmpty())
        expected << asked;
    QCOMPARE(questions, expected);
    QCOMPARE(sender.answers.last().type, QString("end"));
    if (asked.isEmpty()) {
        QCOMPARE(sender.answers.last().result, 1);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(readAll(target), content);
        QCOMPARE(filesBelow(m_save), QStringList({"f.bin"}));
        return;
    }
    QCOMPARE(readAll(target), copied);
    if (asked.startsWith("文件f.bin")) {
        // Kept: the file arrives under a stamped name.
        QCOMPARE(sender.answers.last().result, 1);
        QCOMPARE(ended.size(), 1);
        QVERIFY(ended.first().at(1).toString() != target);
        QCOMPARE(readAll(ended.first().at(1).toString()), content);
    } else {
        QCOMPARE(sender.answers.last().result, 2);
    }
}

void tst_ReceiveJob::agreedFileOnARealFatDisk()
{
    // The save folder is on a FAT disk. The user lets the reception replace
    // his f.bin; while the file arrives the kernel drops the disk's files
    // from memory, and f.bin shows under a new number. It is still the file
    // he agreed to: replaced without another question.
    FatDisk fat(m_env->path("fatdisk"));
    if (fat.path.isEmpty())
        QSKIP(qPrintable(fat.why));
    QFile dropCaches("/proc/sys/vm/drop_caches");
    if (!dropCaches.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        QSKIP("the kernel's caches cannot be dropped here");
    const QByteArray content = pattern(200000, 93);
    const QString target = fat.path + "/f.bin";
    QFile mine(target);
    QVERIFY(mine.open(QIODevice::WriteOnly) && mine.write("the user's own f.bin") == 20);
    mine.close();
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    QStringList questions;
    job->setAsker([&questions](ZelkReceiveJob::Question question, const QString &text, QString *) {
        questions << text;
        return int(question == ZelkReceiveJob::OverwriteQuestion ? ZelkReceiveJob::AnswerYes
                                                                   : ZelkReceiveJob::AnswerCancel);
    });
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    QVERIFY(acceptInto(sender, job, fat.path));
    const ZelkScriptedSender::Answer *a =
        sender.request(ZelkScriptedSender::start(1, "f.bin", quint64(content.size()), ZelkScriptedSender::md5(content)));
    QVERIFY(a && a->result == 0);
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content.left(100000))));
    struct stat before;
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &before), 0);
    ::sync();
    QCOMPARE(dropCaches.write("2\n"), qint64(2));
    struct stat after;
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &after), 0);
    QVERIFY2(after.st_ino != before.st_ino, "the disk kept its file's number");
    QVERIFY(sender.request(ZelkScriptedSender::data(1, 100000, content.mid(100000))));
    sender.write(ZelkScriptedSender::end(1, 1500000000));
    QVERIFY(QTest::qWaitFor([&sender] { return sender.count("end") == 1; }, ZelkTestHangMs));
    QCOMPARE(questions, QStringList({"文件f.bin已存在，是否覆盖？"}));
    QCOMPARE(sender.answers.last().result, 1);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(readAll(target), content);
    QCOMPARE(filesBelow(fat.path), QStringList({"f.bin"}));
}

void tst_ReceiveJob::partialFileSwappedRightBeforeTheMove_data()
{
    QTest::addColumn<bool>("userFile"); // the user's f.bin, which he lets go
    QTest::newRow("nothing at the target") << false;
    QTest::newRow("a file the user lets the reception replace") << true;
}

void tst_ReceiveJob::partialFileSwappedRightBeforeTheMove()
{
    // Another process puts its own file at the partial file's name right
    // after the final move looked at it. Its file never takes the target's
    // name: it is back at the partial file's name, the target is as it was
    // and the file fails.
    QFETCH(bool, userFile);
    const QByteArray content = pattern(100000, 87);
    const QString target = m_save + "/f.bin";
    swappedPartial = ZelkReceiveRecords::partialPath(target);
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{"f.bin", "FILE", 1, quint64(content.size())}});
    QVERIFY(job);
    job->setAsker([](ZelkReceiveJob::Question, const QString &, QString *) { return int(ZelkReceiveJob::AnswerYes); });
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, m_save));
    if (userFile)
        m_env->writeFile("box/save/f.bin", "mine");
    PlatformFileClaim::setBeforeMoveForTests(&swapPartial);
    QVERIFY(sender.sendFile(1, "f.bin", content, 1500000000) != 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Failed));
    QCOMPARE(readAll(swappedPartial), swappedIn);
    if (userFile)
        QCOMPARE(readAll(target), QByteArray("mine"));
    else
        QVERIFY(!QFileInfo::exists(target));
}

void tst_ReceiveJob::twoSendsOfOneNameAndSizeResumeTheirOwn_data()
{
    QTest::addColumn<bool>("olderFirst");
    QTest::newRow("the older Send offered again first") << true;
    QTest::newRow("the newer Send offered again first") << false;
}

void tst_ReceiveJob::twoSendsOfOneNameAndSizeResumeTheirOwn()
{
    // S sends two versions of report.xlsx, of one size; the user keeps his
    // own report.xlsx. Both break, at 120000 and 60000; offered again, each
    // resumes its own partial work.
    QFETCH(bool, olderFirst);
    m_env->writeFile("box/save/report.xlsx", "mine");
    const QByteArray one = pattern(300000, 83);
    const QByteArray two = pattern(300000, 84);
    const QVector<Item> items{{"report.xlsx", "FILE", 1, quint64(one.size())}};
    const ZelkReceiveJob::Asker keep = [](ZelkReceiveJob::Question, const QString &, QString *) {
        return int(ZelkReceiveJob::AnswerNo);
    };
    QVERIFY(interrupted(items, one, 120000, keep));
    QVERIFY(interrupted(items, two, 60000, keep));
    QCOMPARE(ZelkReceiveRecords::savedNamesRecords(m_save, "S").size(), 2);

    const QList<QByteArray> contents = olderFirst ? QList<QByteArray>{one, two} : QList<QByteArray>{two, one};
    QStringList targets;
    for (const QByteArray &content : contents) {
        quint64 offset = 0;
        QString target;
        QStringList questions;
        QVERIFY(resendWhole(items, content, &offset, &target, &questions));
        QCOMPARE(offset, quint64(content == one ? 120000 : 60000));
        QCOMPARE(questions, QStringList());
        targets << target;
    }
    QVERIFY(targets.first() != targets.last());
    QCOMPARE(readAll(m_save + "/report.xlsx"), QByteArray("mine"));
    QCOMPARE(filesBelow(m_save).size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(ZelkReceiveRecords::savedNamesRecords(m_save, "S"), QStringList(), 10000);
}

void tst_ReceiveJob::brokenSendResumesAfterAnotherColleaguesSendOfItsName()
{
    // S's f.bin breaks at 100000. T sends another f.bin of the same size
    // into the same folder, whole; then S offers his again and resumes.
    const QByteArray mine = pattern(250000, 85);
    const QByteArray theirs = pattern(250000, 86);
    const QVector<Item> items{{"f.bin", "FILE", 1, quint64(mine.size())}};
    QVERIFY(interrupted(items, mine, 100000));
    {
        ZelkScriptedSender other;
        ZelkReceiveJob *job = offer(other, items, "Tom", "T");
        QVERIFY(job);
        QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
        QVERIFY(acceptInto(other, job, m_save));
        ZelkScriptedSender::Answer started;
        QCOMPARE(other.sendFile(1, "f.bin", theirs, 1500000000, &started), 1);
        QCOMPARE(started.fileAddr, quint64(0));
        QCOMPARE(ended.size(), 1);
        QVERIFY(ended.first().at(1).toString() != m_save + "/f.bin");
        QCOMPARE(readAll(ended.first().at(1).toString()), theirs);
    }
    quint64 offset = 0;
    QString target;
    QVERIFY(resendWhole(items, mine, &offset, &target));
    QCOMPARE(offset, quint64(100000));
    QCOMPARE(target, m_save + "/f.bin");
    QCOMPARE(filesBelow(m_save).size(), 2);
}

void tst_ReceiveJob::namesOfEveryLength_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("how");
    const QString txt = ".txt";
    for (const char *how : {"fresh", "stamped", "renewed half pair", "broken and resumed",
                            "resumed beside the user's file", "stamped, broken and resumed"}) {
        for (int bytes : {231, 240, 247, 248, 255, 300}) {
            QTest::addRow("%s, ASCII, %d bytes", how, bytes) << nameOfBytes(bytes, false, txt) << txt << how;
            QTest::addRow("%s, Chinese, %d bytes", how, bytes) << nameOfBytes(bytes, true, txt) << txt << how;
        }
        for (int bytes : {255, 300}) {
            QTest::addRow("%s, Chinese without suffix, %d bytes", how, bytes)
                << nameOfBytes(bytes, true, QString()) << QString() << how;
            // Text after the last "." too long to stay whole beside a stamp
            // and a mark: no suffix, the name is all stem.
            QTest::addRow("%s, long tail, %d bytes", how, bytes) << "v1." + nameOfBytes(bytes - 3, false, QString())
                                                                 << QString() << how;
            QTest::addRow("%s, Chinese tail, %d bytes", how, bytes)
                << "v1." + nameOfBytes(bytes - 3, true, QString()) << QString() << how;
        }
    }
}

void tst_ReceiveJob::namesOfEveryLength()
{
    // A name the folder can hold arrives under exactly that name, whatever
    // the reception keeps beside it meanwhile (the partial file and its
    // record, the name a half pair is renewed under); a longer one arrives
    // under as much of its beginning as fits with its mark and suffix, the
    // name the history records and the questions name. Where the user keeps his
    // file ("否"), the file arrives stamped beside it, the part before the
    // stamp giving way where that does not fit.
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QFETCH(QString, how);
    const QByteArray content = pattern(200000, 91);
    const QVector<Item> items{{name, "FILE", 1, quint64(content.size())}};
    const int sent = 65536;
    quint64 offset = 0;
    QString target;
    QString kept;
    QStringList questions;
    if (how == "stamped, broken and resumed") {
        // The user's file at the name, kept ("否"): the file goes to a
        // stamped name, breaks off there and resumes there, no question
        // asked again.
        ZelkScriptedSender sender;
        ZelkReceiveJob *job = offer(sender, items);
        QVERIFY(job);
        QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
        QVERIFY(acceptInto(sender, job, m_save));
        QCOMPARE(sender.sendFile(1, name, pattern(200000, 92), 1500000000), 1);
        QCOMPARE(ended.size(), 1);
        kept = ended.first().at(1).toString();
        QString broken;
        auto asked = std::make_shared<QStringList>();
        QVERIFY(interrupted(items, content, sent,
                            [asked](ZelkReceiveJob::Question, const QString &text, QString *) {
                                *asked << text;
                                return int(ZelkReceiveJob::AnswerNo);
                            },
                            &broken));
        QCOMPARE(asked->size(), 1);
        QVERIFY(broken != kept);
        QVERIFY(resendWhole(items, content, &offset, &target, &questions));
        QCOMPARE(offset, quint64(sent));
        QCOMPARE(target, broken);
        QCOMPARE(questions, QStringList());
        questions = *asked;
    } else if (how == "fresh" || how == "stamped") {
        ZelkScriptedSender sender;
        ZelkReceiveJob *job = offer(sender, items);
        QVERIFY(job);
        QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
        QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
        QVERIFY(acceptInto(sender, job, m_save));
        QCOMPARE(sender.sendFile(1, name, content, 1500000000), 1);
        QCOMPARE(ended.size(), 1);
        target = ended.first().at(1).toString();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
        QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Sent));
        if (how == "stamped") {
            kept = target;
            QVERIFY(resendWhole(items, pattern(200000, 92), &offset, &target, &questions));
        }
    } else {
        QString broken;
        QVERIFY(interrupted(items, content, sent, nullptr, &broken));
        // The partial file and its record: under the names earlier
        // versions gave them where those fit, else under forms of their own.
        const QStringList left = filesBelow(m_save);
        QCOMPARE(left.size(), 2);
        const QString record = left.filter(QRegularExpression("\\.zelktmp\\.cfg$")).value(0);
        const QString partial = left.filter(QRegularExpression("\\.zelktmp$")).value(0);
        QVERIFY2(!record.isEmpty() && !partial.isEmpty(), qPrintable(left.join('\n')));
        if (utf8Bytes(name + ".zelktmp") <= 255)
            QCOMPARE(partial, name + ".zelktmp");
        if (utf8Bytes(name + ".zelktmp.cfg") <= 255)
            QCOMPARE(record, name + ".zelktmp.cfg");
        if (how == "renewed half pair")
            QVERIFY(QFile::remove(m_save + "/" + record));
        if (how == "resumed beside the user's file") {
            kept = broken;
            QFile mine(kept);
            QVERIFY(mine.open(QIODevice::WriteOnly) && mine.write("mine") == 4);
        }
        QVERIFY(resendWhole(items, content, &offset, &target, &questions));
        QCOMPARE(offset, quint64(how == "renewed half pair" ? 0 : sent));
        QCOMPARE(readAll(target), content);
    }
    const QString saved = QFileInfo(kept.isEmpty() ? target : kept).fileName();
    QVERIFY2(heldAs(name, saved, suffix), qPrintable(saved));
    if (kept.isEmpty()) {
        QCOMPARE(target, m_save + "/" + saved);
        QCOMPARE(readAll(target), content);
        QCOMPARE(filesBelow(m_save), QStringList{saved});
    }
    if (how == "fresh") {
        ST_EmployeeInfo s;
        s.employeeId = "S";
        ZelkTransHistoryDBManager db;
        const int empId = db.QueryEmployeeInfoByEmpId(s);
        QMap<int, QList<ZelkTransFileInfo>> files;
        db.QueryTransFiles(empId, files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().size(), 1);
        QCOMPARE(files.first().first().fileName, saved);
        QCOMPARE(files.first().first().filePath, target);
    }
    if (kept.isEmpty())
        return;
    QCOMPARE(kept, m_save + "/" + saved);
    QCOMPARE(questions, QStringList{QStringLiteral("文件%1已存在，是否覆盖？").arg(saved)});
    const QString stamped = QFileInfo(target).fileName();
    const QRegularExpressionMatch m =
        QRegularExpression("^(.*)\\(\\d{14}\\)" + QRegularExpression::escape(suffix) + "$").match(stamped);
    QVERIFY2(m.hasMatch(), qPrintable(stamped));
    const QString stem = saved.left(saved.size() - suffix.size());
    // The mark of a name saved shortened stays beside the stamp: the part
    // before it gives way.
    const int mark = utf8Bytes(name) > 255 ? 17 : 0;
    const QString before = m.captured(1);
    if (utf8Bytes(saved) + 16 <= 255)
        QCOMPARE(before, stem);
    else
        QVERIFY2(utf8Bytes(stamped) <= 255 && utf8Bytes(stamped) > 252 && before.endsWith(stem.right(mark))
                     && stem.left(stem.size() - mark).startsWith(before.left(before.size() - mark)),
                 qPrintable(stamped));
    const QByteArray mine = how == "resumed beside the user's file" ? QByteArray("mine") : pattern(200000, 92);
    QCOMPARE(readAll(kept), how == "stamped" ? content : mine);
    QCOMPARE(readAll(target), how == "stamped" ? pattern(200000, 92) : content);
    QStringList both{saved, stamped};
    both.sort();
    QCOMPARE(filesBelow(m_save), both);
}

void tst_ReceiveJob::longNamesBelowAnOfferedFolder_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("path");
    const QString longFile = nameOfBytes(300, true, ".txt");
    const QString longFolder = nameOfBytes(300, false, QString());
    QTest::newRow("file") << "docs" << "docs/" + longFile;
    QTest::newRow("folder inside") << "docs" << "docs/" + longFolder + "/a.txt";
    QTest::newRow("offered folder") << longFolder << longFolder + "/" + longFile;
}

void tst_ReceiveJob::longNamesBelowAnOfferedFolder()
{
    // Every part of a path that its folder cannot hold is saved shortened,
    // the same way again when the broken file resumes.
    QFETCH(QString, item);
    QFETCH(QString, path);
    const QByteArray content = pattern(200000, 93);
    const QVector<Item> items{{item, "DIR", 1, quint64(content.size())}};
    QString first;
    {
        ZelkScriptedSender sender;
        ZelkReceiveJob *job = offer(sender, items);
        QVERIFY(job);
        QSignalSpy started(job, &ZelkReceiveJob::sigFileStarted);
        QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
        QVERIFY(acceptInto(sender, job, m_save));
        const ZelkScriptedSender::Answer *a = sender.request(
            ZelkScriptedSender::start(1, path, quint64(content.size()), ZelkScriptedSender::md5(content)));
        QVERIFY(a && a->type == "start");
        QCOMPARE(a->result, 0);
        QVERIFY(sender.request(ZelkScriptedSender::data(1, 0, content.left(65536))));
        QCOMPARE(started.size(), 1);
        first = started.first().at(1).toString();
        sender.socket.disconnectFromHost();
        QVERIFY(finished.wait(ZelkTestHangMs) || finished.size() == 1);
    }
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, items);
    QVERIFY(job);
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    QVERIFY(acceptInto(sender, job, m_save));
    ZelkScriptedSender::Answer started;
    QCOMPARE(sender.sendFile(1, path, content, 1500000000, &started), 1);
    QCOMPARE(started.fileAddr, quint64(65536));
    QCOMPARE(ended.size(), 1);
    const QString target = ended.first().at(1).toString();
    QCOMPARE(target, first);
    QCOMPARE(readAll(target), content);
    const QString relative = QDir(m_save).relativeFilePath(target);
    const QStringList saved = relative.split('/');
    const QStringList offered = path.split('/');
    QCOMPARE(saved.size(), offered.size());
    for (int i = 0; i < saved.size(); ++i)
        QVERIFY2(heldAs(offered.at(i), saved.at(i), i + 1 < saved.size() ? QString() : ".txt"),
                 qPrintable(saved.at(i)));
    QCOMPARE(filesBelow(m_save), QStringList{relative});
}

void tst_ReceiveJob::longNameNeverShortenedToABookkeepingName_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("path");
    // Cut to fit, its beginning ends in ".zelktmp" before the suffix ".cfg".
    const QString name = QString(243, 'a') + ".zelktmp" + QString(50, 'b') + ".cfg";
    QTest::newRow("offered") << name << name;
    QTest::newRow("inside an offered folder") << "docs" << "docs/" + name;
}

void tst_ReceiveJob::longNameNeverShortenedToABookkeepingName()
{
    // Cut alone, the name would pass for a reception's own file; the mark
    // after the cut keeps it the user's: it arrives, and is nothing else.
    QFETCH(QString, item);
    QFETCH(QString, path);
    ZelkScriptedSender sender;
    ZelkReceiveJob *job = offer(sender, {{item, item == path ? "FILE" : "DIR", 1, 10}});
    QVERIFY(job);
    QSignalSpy ended(job, &ZelkReceiveJob::sigFileEnded);
    QSignalSpy finished(job, &ZelkReceiveJob::sigFinished);
    QVERIFY(acceptInto(sender, job, m_save));
    QCOMPARE(sender.sendFile(1, path, pattern(10), 1), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, ZelkTestHangMs);
    QCOMPARE(finished.first().first().toInt(), int(ZelkTransStatusInfo::Sent));
    QCOMPARE(ended.size(), 1);
    const QString target = ended.first().at(1).toString();
    const QString saved = QFileInfo(target).fileName();
    QVERIFY2(heldAs(path.split('/').last(), saved, ".cfg"), qPrintable(saved));
    QVERIFY(!ZelkReceiveJob::isBookkeepingName(saved));
    QCOMPARE(readAll(target), pattern(10));
    QCOMPARE(filesBelow(m_save), QStringList{QDir(m_save).relativeFilePath(target)});
}

void tst_ReceiveJob::twoLongNamesThatBeginAlike_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::addColumn<QString>("how");
    for (bool inFolder : {false, true}) {
        for (const char *how : {"one Send", "a Send each", "broken in the second and offered again"})
            QTest::addRow("%s, %s", inFolder ? "files of an offered folder" : "files offered by themselves", how)
                << inFolder << QString(how);
    }
}

void tst_ReceiveJob::twoLongNamesThatBeginAlike()
{
    // Two names no folder here holds that differ only past what a folder
    // holds: both arrive whole, each under a name of its own, the same again
    // when the Send is offered anew. Neither is taken for the other: no
    // question about the first as the second arrives, no resume of the
    // other's partial file; each history row names the file saved so.
    QFETCH(bool, inFolder);
    QFETCH(QString, how);
    const QString common = QString(90, QChar(0x4e2d)); // 270 bytes
    const QStringList names{common + QStringLiteral("甲.txt"), common + QStringLiteral("乙.txt")};
    const QVector<QByteArray> contents{pattern(200000, 94), pattern(200000, 95)};
    const auto items = [&](const QVector<int> &which) {
        QVector<Item> out;
        if (inFolder)
            return QVector<Item>{{"docs", "DIR", quint32(which.size()), quint64(200000 * which.size())}};
        for (int i : which)
            out << Item{names.at(i), "FILE", 1, quint64(contents.at(i).size())};
        return out;
    };
    const auto files = [&](const QVector<int> &which) {
        QVector<QPair<QString, QByteArray>> out;
        for (int i : which)
            out << qMakePair(inFolder ? "docs/" + names.at(i) : names.at(i), contents.at(i));
        return out;
    };
    QVector<ZelkScriptedSender::Answer> starts;
    QStringList targets;
    QStringList questions;
    if (how == "one Send") {
        QVERIFY(sendFiles(items({0, 1}), files({0, 1}), 0, &starts, &targets, &questions));
    } else if (how == "a Send each") {
        QVERIFY(sendFiles(items({0}), files({0}), 0, &starts, &targets, &questions));
        QVERIFY(sendFiles(items({1}), files({1}), 0, &starts, &targets, &questions));
    } else {
        QVERIFY(sendFiles(items({0, 1}), files({0, 1}), 65536, &starts, &targets, &questions));
        starts.clear();
        QVERIFY(sendFiles(items({0, 1}), files({0, 1}), 0, &starts, &targets, &questions));
        QCOMPARE(starts.size(), 2);
        QCOMPARE(starts.at(0).result, 3); // the first, whole, is there
        QCOMPARE(starts.at(1).result, 0);
        QCOMPARE(starts.at(1).fileAddr, quint64(65536));
    }
    const QString folder = inFolder ? m_save + "/docs" : m_save;
    QStringList saved = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    saved.sort();
    QCOMPARE(filesBelow(m_save).size(), 2);
    QStringList held;
    for (int i = 0; i < 2; ++i) {
        for (const QString &file : saved) {
            if (readAll(folder + "/" + file) == contents.at(i))
                held << file;
        }
        QVERIFY2(held.size() == i + 1 && heldAs(names.at(i), held.at(i), ".txt"), qPrintable(saved.join('\n')));
        QVERIFY(targets.contains(folder + "/" + held.at(i)));
    }
    // Asked only about what the first Send left under the name offered
    // again: the folder, or the whole first file of a broken Send.
    QStringList asked;
    if (inFolder && how == "a Send each")
        asked << QStringLiteral("文件docs已存在，是否覆盖？");
    if (!inFolder && how.startsWith("broken"))
        asked << QStringLiteral("文件%1已存在，是否覆盖？").arg(held.at(0));
    QCOMPARE(questions, asked);
    ST_EmployeeInfo s;
    s.employeeId = "S";
    ZelkTransHistoryDBManager db;
    QMap<int, QList<ZelkTransFileInfo>> transfers;
    db.QueryTransFiles(db.QueryEmployeeInfoByEmpId(s), transfers);
    QStringList rows;
    for (const QList<ZelkTransFileInfo> &transfer : qAsConst(transfers)) {
        for (const ZelkTransFileInfo &row : transfer) {
            QCOMPARE(row.fileName, QFileInfo(row.filePath).fileName());
            rows << row.fileName;
        }
    }
    rows.sort();
    if (inFolder)
        QCOMPARE(rows, how == "a Send each" ? QStringList({"docs", "docs"}) : QStringList({"docs"}));
    else
        QCOMPARE(rows, saved);
}

ZELK_TEST_MAIN(tst_ReceiveJob)
#include "tst_receivejob.moc"
