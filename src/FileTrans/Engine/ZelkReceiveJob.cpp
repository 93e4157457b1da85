#include "FileTrans/Engine/ZelkReceiveJob.h"

#include "Common/system/ZelkFolderUtils.h"
#include "Common/system/ZelkSettingsValues.h"
#include "FileTrans/Connection/TCPServiceClientBasic.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"
#include "FileTrans/Records/ZelkFileTransferOptionIntf.h"
#include "FileTrans/Engine/ZelkCopyAcross.h"
#include "FileTrans/Engine/ZelkTransHistoryDBManager.h"
#include "Platform/core/PlatformNameFit.h"

#include <QDebug>
#include <QDirIterator>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 HashAsideBytes = 8 * 1024 * 1024;
// Entries looked at below restored folders for partial files, all folders
// of one acceptance together: a folder of a larger tree is simply asked about.
constexpr int MaxPartialWalkEntries = 100000;
// Stamped forms of one name tried before a reception gives up on it.
constexpr int MaxStampedNames = 1000;

// Runs work on a thread of its own and hands its result to done on the
// thread of context, unless context is gone by then.
template <typename Result>
void runInWorker(QObject *context, std::function<Result()> work, std::function<void(const Result &)> done)
{
    auto result = std::make_shared<Result>();
    QThread *thread = QThread::create([work, result] { *result = work(); });
    QPointer<QObject> guard(context);
    QObject::connect(thread, &QThread::finished, context, [guard, done, result] {
        if (guard)
            done(*result);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

struct PrefixHash
{
    bool ok = false;
    qint64 size = 0;
    TvMD5Context md5;
};

std::string bytesOf(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString pathOf(const std::string &bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// path as its folder holds it (PlatformNameFit::heldName). Names that begin
// alike and part only beyond what the folder holds keep apart by the mark,
// on every Send and every resume: cut alone they would be one name, and
// one file would be taken for the other.
QString heldName(const QString &path, bool folder)
{
    return pathOf(PlatformNameFit::heldName(bytesOf(path), folder));
}

bool setTimes(int fd, qint64 modified)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = time_t(modified);
    times[1].tv_nsec = 0;
    return ::futimens(fd, times) == 0;
}

} // namespace

QString ZelkReceiveJob::moveFailureText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EFBIG:
        return QStringLiteral("文件超出磁盘允许的大小");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EROFS:
        return QStringLiteral("磁盘为只读");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
        return QStringLiteral("该位置已有其它文件");
    case ENAMETOOLONG:
        return QStringLiteral("文件名过长");
    case EIO:
        return QStringLiteral("写入后校验失败");
    default:
        return QStringLiteral("系统错误（错误号 %1）").arg(error);
    }
}

ZelkReceiveJob::ZelkReceiveJob(TCPServiceClientBasic *connection, const QHostAddress &peerAddress, bool direct,
                               QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_peerAddress(peerAddress)
    , m_direct(direct)
    , m_claim(std::make_unique<ZelkTargetClaim>())
    , m_records(&ZelkReceiveJob::isOfferableName)
{
    md5Init(m_md5);
    // Starts and ends come as the connection's reader returns, never inside
    // it (they may ask the user), with no pass of the event loop between a
    // request and its answer; pieces are written at once because their
    // bytes live only during the call.
    connect(m_connection, &TCPServiceClientBasic::sigClientTransferFileStart, this,
            &ZelkReceiveJob::slotTransferFileStart);
    connect(m_connection,
            QOverload<double, qlonglong, qlonglong, const char *, qlonglong, QString>::of(
                &TCPServiceClientBasic::sigBytesArrived),
            this, &ZelkReceiveJob::slotBytesArrived);
    // After the pieces before it, which were written at once.
    connect(m_connection, &TCPServiceClientBasic::sigTransferFileFinshed, this,
            &ZelkReceiveJob::slotTransferFileFinshed);
    connect(m_connection, &TCPServiceClientBasic::sigTransferFileResponeFinshed, this,
            &ZelkReceiveJob::slotTransferFileResponeFinshed);
    connect(m_connection, &TCPServiceClientBasic::sigTransferBroken, this, &ZelkReceiveJob::slotTransferBroken,
            Qt::QueuedConnection);
    connect(m_connection, &TCPServiceClientBasic::sigTransferDisConnect, this, &ZelkReceiveJob::slotDisConnect,
            Qt::QueuedConnection);
    // The server connection's own failures reach a relayed reception as a
    // disconnect naming its sender.
    if (m_direct)
        connect(m_connection, &TCPServiceClientBasic::sigTransferFailed, this,
                [this](QAbstractSocket::SocketError error) {
                    // A sender who closes is a disconnect, not a failure.
                    if (error != QAbstractSocket::RemoteHostClosedError)
                        QTimer::singleShot(0, this, &ZelkReceiveJob::slotTransferFailed);
                });
}

ZelkReceiveJob::~ZelkReceiveJob()
{
    closePartial();
    m_records.release();
    holdFolder(&m_currentFolder, -1);
    holdFolder(&m_saveFolderFd, -1);
}

void ZelkReceiveJob::holdFolder(int *held, int fd)
{
    if (*held >= 0)
        ::close(*held);
    *held = fd;
}

bool ZelkReceiveJob::isSafeComponent(const QString &name)
{
    return componentFault(name) == ZelkOfferRefusal::None;
}

ZelkOfferRefusal::Reason ZelkReceiveJob::componentFault(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return ZelkOfferRefusal::NotAName;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f)
            return ZelkOfferRefusal::ControlCharacter;
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return ZelkOfferRefusal::PathSeparator;
    }
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).toLatin1() != 0
        && QChar(name.at(0)).isLetter())
        return ZelkOfferRefusal::DrivePrefix;
    return ZelkOfferRefusal::None;
}

bool ZelkReceiveJob::isBookkeepingName(const QString &name)
{
    return name.startsWith(QLatin1String("settingTrans.cfg"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(ZelkReceiveRecords::PartialSuffix), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(ZelkReceiveRecords::ProgressSuffix), Qt::CaseInsensitive);
}

ZelkOfferRefusal::Reason ZelkReceiveJob::offerNameFault(const QString &name)
{
    const ZelkOfferRefusal::Reason fault = componentFault(name);
    return fault == ZelkOfferRefusal::None && isBookkeepingName(name) ? ZelkOfferRefusal::ReservedName : fault;
}

bool ZelkReceiveJob::isOfferableName(const QString &name)
{
    return offerNameFault(name) == ZelkOfferRefusal::None;
}

ZelkReceiveJob::PartialWork ZelkReceiveJob::findPartialWork(const QString &folder, int maxEntries, int *visited)
{
    // No name filter: the iterator would walk every entry looking for the
    // next match, past any count kept here.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    PartialWork result = PartialWork::None;
    int seen = 0;
    while (it.hasNext()) {
        if (seen >= maxEntries) {
            result = PartialWork::Unknown;
            break;
        }
        ++seen;
        it.next();
        if (it.fileName().endsWith(QLatin1String(ZelkReceiveRecords::PartialSuffix))
            && ZelkTargetClaim::pathState(it.filePath()).file) {
            result = PartialWork::Found;
            break;
        }
    }
    if (visited)
        *visited += seen;
    return result;
}

QString ZelkReceiveJob::stampedPath(const QString &path, bool folder, const QDateTime &stamp, int n)
{
    QString text = stamp.toString(QStringLiteral("(yyyyMMddhhmmss)"));
    if (n > 0)
        text += QStringLiteral("(%1)").arg(n);
    // A stamped name is taken only where nothing lies and no other item is
    // to go, so the stem gives way unmarked; the mark of a name already
    // shortened stays with the stamp, keeping it apart from the stamped
    // forms of other long names.
    return pathOf(PlatformNameFit::insertedName(bytesOf(path), folder, bytesOf(text)));
}

QString ZelkReceiveJob::unstampedPath(const QString &path, bool folder, const QDateTime &stamp)
{
    const std::string bytes = bytesOf(path);
    const QRegularExpression stamped(QRegularExpression::escape(stamp.toString(QStringLiteral("(yyyyMMddhhmmss)")))
                                     + QStringLiteral("(\\([1-9][0-9]*\\))?$"));
    // Before the suffix, or at the end where the text after the last "."
    // was too long to stay whole beside the stamp (PlatformNameFit::insertAt).
    for (const size_t at : {PlatformNameFit::suffixAt(bytes, folder), bytes.size()}) {
        const QString head = pathOf(bytes.substr(0, at));
        const QRegularExpressionMatch m = stamped.match(head);
        if (m.hasMatch())
            return head.left(m.capturedStart()) + pathOf(bytes.substr(at));
    }
    return path;
}

int ZelkReceiveJob::defaultAnswer(Question question)
{
    switch (question) {
    case OverwriteQuestion:
        return AnswerNo;
    case RenameQuestion:
        return AnswerCancel;
    case AbortQuestion:
        return AnswerYes;
    case DiskFullNotice:
        break;
    }
    return 0;
}

int ZelkReceiveJob::ask(Question question, const QString &text, QString *path)
{
    // A copy: the question's loop may delete this job, and the asker with it,
    // before the asker returns. Callers check that the job is still there.
    const Asker asker = m_asker ? m_asker : m_fallbackAsker;
    if (asker)
        return asker(question, text, path);
    return defaultAnswer(question);
}

bool ZelkReceiveJob::setOffer(const Zelk::p2p_SendFile_Request &offer)
{
    m_sender.employeeId = QString::fromStdString(offer.userid());
    if (!m_direct) {
        m_senderConfirmed = !m_relaySender.isEmpty() && m_sender.employeeId == m_relaySender;
        if (!m_senderConfirmed)
            qWarning() << "receive: relayed offer claims" << m_sender.employeeId << "but comes from" << m_relaySender;
        m_sender.employeeId = m_relaySender;
    }
    m_sender.realName = QString::fromStdString(offer.username());
    m_sender.organizationId = QString::fromStdString(offer.usercode());
    m_senderName = m_sender.realName;
    m_description = QString::fromStdString(offer.description());
    bool valid = isSafeComponent(m_sender.employeeId);
    bool fits = true;
    for (int i = 0; i < offer.fileinfor_size(); ++i) {
        const Zelk::FileInfo &entry = offer.fileinfor(i);
        const QString name = QString::fromStdString(entry.infoname());
        const ZelkOfferRefusal::Reason fault = offerNameFault(name);
        if (fault != ZelkOfferRefusal::None && !m_refusal.isSet())
            m_refusal = {fault, name};
        ZelkTransFileInfo item;
        item.fileName = name;
        item.relativePath = name;
        item.fileType = QString::fromStdString(entry.infotype());
        item.fileSize = qint64(qMin<quint64>(entry.filesize(), quint64(1) << 62));
        item.fileCount = int(qMin<quint32>(entry.filecount(), 0x7fffffff));
        // Totals that do not fit are no real offer.
        if (__builtin_add_overflow(m_status.totalFiles, item.fileCount, &m_status.totalFiles)
            || __builtin_add_overflow(m_status.totalBytes, item.fileSize, &m_status.totalBytes))
            fits = false;
        if (!m_items.contains(name))
            m_offerOrder.append(name);
        m_items.insert(name, item);
    }
    m_status.state = ZelkTransStatusInfo::WaitingForAccept;
    if (m_refusal.isSet()) {
        qWarning() << "receive: offer refused, a name is not a safe path component, sender" << m_sender.employeeId;
        refuse();
        return false;
    }
    if (!fits || !valid || m_items.isEmpty()) {
        qWarning() << "receive: offer refused, its sender id, file count or size does not fit, sender"
                   << m_sender.employeeId;
        m_refusal.reason = ZelkOfferRefusal::BadOffer;
        refuse();
        return false;
    }
    m_offerValid = true;
    emitStatus();
    return true;
}

void ZelkReceiveJob::startAutoAccept()
{
    if (!m_offerValid || configIniValue(QStringLiteral("FileTransfer/ReceiveMode"), QStringLiteral("0"))
                             == QLatin1String("0"))
        return;
    const ZelkFileTransferOptionIntf *known = ZelkFileTransferOptionIntf::instance();
    if (!m_direct) {
        if (!m_senderConfirmed || !known->isInOrganization(m_sender.employeeId)) {
            qWarning() << "receive: no automatic acceptance of the relayed offer from" << m_sender.employeeId;
            return;
        }
        QTimer::singleShot(10, this, [this] { accept(); });
        return;
    }
    // Only a sender who connects from an address that the local-network
    // table or the server's last look-up answer lists for him, and who is in
    // the organisation once it is loaded; anyone else waits for the user.
    bool ok = false;
    const quint32 from = m_peerAddress.toIPv4Address(&ok);
    if (!ok || !known->isKnownAddress(m_sender.employeeId, from) || !known->isInOrganization(m_sender.employeeId)) {
        qWarning() << "receive: no automatic acceptance for" << m_sender.employeeId << "from"
                   << m_peerAddress.toString();
        return;
    }
    QTimer::singleShot(10, this, [this] { accept(); });
}

bool ZelkReceiveJob::accept(const QString &folder)
{
    if (!m_offerValid || m_accepted || m_answering || m_finished
        || m_status.state != ZelkTransStatusInfo::WaitingForAccept)
        return false;
    if (!folder.isEmpty()) {
        m_saveFolder = QDir::cleanPath(QDir(folder).absolutePath());
    } else if (m_saveFolder.isEmpty()) {
        if (!isSafeComponent(m_senderName)) {
            qWarning() << "receive: the sender's name is no folder name:" << m_senderName;
            return false;
        }
        const QString base = configIniValue(QStringLiteral("FileTransfer/ReceivedfileDir"), dataDirectory());
        m_saveFolder = QDir::cleanPath(QDir(base).absolutePath() + QLatin1Char('/') + m_senderName);
    }
    m_acceptTime = QDateTime::currentDateTime();
    QDir().mkpath(m_saveFolder);
    // Everything below the save folder is reached from this descriptor
    // alone: a link put in the tree later leads nowhere. The save folder
    // itself is the user's choice and may well be a link (a Desktop kept on
    // another disk): it is followed once, here.
    holdFolder(&m_saveFolderFd, ::open(QFile::encodeName(m_saveFolder).constData(),
                                       O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_saveFolderFd < 0)
        qWarning() << "receive: the save folder cannot be opened:" << m_saveFolder << "errno" << errno;
    // Names settled by an earlier acceptance of the same items resume their
    // partial files without a question, but only where that partial work is
    // there: a file's partial and record must be of a file of the offered
    // size (its digest is checked at its start), a folder must hold a
    // partial file. Any other existing target is asked about.
    QMap<QString, ZelkTransFileInfo> settled = m_items;
    m_records.setOwner(m_saveFolder, m_sender.employeeId);
    const bool restored = m_records.restore(settled);
    QSet<QString> takenOver;
    QMap<QString, QString> folders;
    for (auto it = settled.begin(); it != settled.end(); ++it) {
        if (!restored) {
            it->filePath = heldName(m_saveFolder + QLatin1Char('/') + it->relativePath,
                                    it->fileType == QLatin1String("DIR"));
            continue;
        }
        const ZelkTargetClaim::PathState state = ZelkTargetClaim::pathState(it->filePath);
        if (!state.exists || state.link)
            continue;
        if (it->fileType == QLatin1String("DIR")) {
            if (state.folder)
                folders.insert(it.key(), it->filePath);
        } else if (ZelkReceiveRecords::partialMatches(it->filePath, it->fileSize)) {
            takenOver.insert(it.key());
        }
    }
    m_answering = true;
    if (folders.isEmpty())
        return settleTargets(settled, takenOver);
    // A folder may hold any tree: searched on a worker thread, within a
    // bound, while the window stays live.
    runInWorker<QSet<QString>>(
        this,
        [folders] {
            QSet<QString> found;
            int visited = 0;
            for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
                if (findPartialWork(it.value(), MaxPartialWalkEntries - visited, &visited) == PartialWork::Found)
                    found.insert(it.key());
            }
            return found;
        },
        [this, settled, takenOver](const QSet<QString> &found) {
            if (m_finished) {
                m_answering = false;
                return;
            }
            const QPointer<ZelkReceiveJob> alive(this);
            if (!settleTargets(settled, takenOver + found) && alive && !m_finished)
                emit sigAcceptClosed();
        });
    return true;
}

bool ZelkReceiveJob::settleTargets(QMap<QString, ZelkTransFileInfo> settled, const QSet<QString> &takenOver)
{
    const QPointer<ZelkReceiveJob> alive(this);
    bool allYes = false;
    bool allNo = false;
    // What lies at a target as the user agrees to have it replaced: a file
    // by its identity; for a folder, every entry below it by its identity
    // (a name not among them had nothing then).
    QMap<QString, QString> agreedFiles;
    const auto agree = [&agreedFiles](const QString &target) {
        struct stat st;
        if (::lstat(QFile::encodeName(target).constData(), &st) != 0)
            return;
        if (!S_ISDIR(st.st_mode)) {
            agreedFiles.insert(target, ZelkTargetClaim::identityOf(st, {AT_FDCWD, QFile::encodeName(target)}));
            return;
        }
        // Bounded: a file beyond the bound counts as put there since, and
        // is asked about. Whether numbers last is looked up once a device.
        QHash<quint64, bool> numbersLast;
        QDirIterator walk(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        for (int n = 0; walk.hasNext() && n < MaxPartialWalkEntries; ++n) {
            const QString path = QDir::cleanPath(walk.next());
            const QByteArray name = QFile::encodeName(path);
            struct stat entry;
            if (::lstat(name.constData(), &entry) != 0 || S_ISDIR(entry.st_mode))
                continue;
            const quint64 device = entry.st_dev;
            if (!numbersLast.contains(device))
                numbersLast.insert(device, PlatformFileClaim::numbersLast(AT_FDCWD, name.toStdString()));
            agreedFiles.insert(path, ZelkTargetClaim::identityOf(entry, numbersLast.value(device)));
        }
    };
    for (auto it = settled.begin(); it != settled.end(); ++it) {
        const QString target = it->filePath;
        const QFileInfo info(target);
        if (!info.exists() && !info.isSymLink())
            continue;
        const bool folderItem = it->fileType == QLatin1String("DIR");
        // Taken over for its partial work: what is there was agreed to when
        // that work began, and is asked about again at the file's start.
        if (takenOver.contains(it.key()) && !info.isSymLink())
            continue;
        if (allYes) {
            agree(target);
            continue;
        }
        if (allNo) {
            it->filePath = freeStampedName(target, folderItem, settled);
            continue;
        }
        const int answer = ask(OverwriteQuestion, QStringLiteral("文件%1已存在，是否覆盖？").arg(savedName(*it)));
        if (!alive)
            return false;
        switch (answer) {
        case AnswerYes:
            agree(target);
            break;
        case AnswerNo:
            it->filePath = freeStampedName(target, folderItem, settled);
            break;
        case AnswerAllYes:
            allYes = true;
            agree(target);
            break;
        case AnswerAllNo:
            allNo = true;
            it->filePath = freeStampedName(target, folderItem, settled);
            break;
        default:
            m_answering = false;
            return false; // closed: nothing answered, the user may accept again
        }
    }
    m_items = settled;
    m_agreedFiles = agreedFiles;
    m_records.store(m_items);
    m_answering = false;
    if (m_finished)
        return false; // the sender left while the question was open
    m_accepted = true;
    QString peer = m_sender.employeeId;
    m_connection->SendFileRespose(false, peer);
    emitStatus();
    return true;
}

void ZelkReceiveJob::refuse()
{
    if (m_accepted || m_finished)
        return;
    QString peer = m_sender.employeeId;
    m_connection->SendFileRespose(true, peer, m_refusal.wireText());
    finish(ZelkTransStatusInfo::Refused);
}

void ZelkReceiveJob::cancel()
{
    if (m_finished)
        return;
    if (!m_accepted) {
        refuse();
        return;
    }
    QString peer = m_sender.employeeId;
    m_connection->SendFileTransferBroken(1, peer);
    closePartial();
    finish(ZelkTransStatusInfo::Stopped);
}

void ZelkReceiveJob::close()
{
    if (!m_finished && m_status.state == ZelkTransStatusInfo::WaitingForAccept && !m_accepted)
        refuse();
    else if (!m_finished)
        cancel();
    emit sigClosed();
}

QString ZelkReceiveJob::takeRecordOfThisFile()
{
    // Later starts of this acceptance went to the names held; they stay.
    const auto item = m_items.constFind(m_current.relativePath);
    if (m_fileStarts != 1 || item == m_items.constEnd() || item->fileType == QLatin1String("DIR"))
        return QString();
    return m_records.takeRecordOf(m_current.relativePath, m_current.fileSize, m_currentMd5, m_items);
}

int ZelkReceiveJob::openFolder(const QString &folder)
{
    if (m_saveFolderFd < 0)
        return -1;
    int fd = ::fcntl(m_saveFolderFd, F_DUPFD_CLOEXEC, 0);
    if (folder == m_saveFolder)
        return fd;
    // One component at a time from the save folder, never through a link;
    // what is missing is made.
    for (const QString &part : folder.mid(m_saveFolder.size() + 1).split(QLatin1Char('/'))) {
        if (fd < 0)
            return -1;
        const QByteArray name = QFile::encodeName(part);
        int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && (::mkdirat(fd, name.constData(), 0777) == 0 || errno == EEXIST))
            next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            qWarning() << "receive: no folder of ours at" << part << "below" << m_saveFolder << "errno" << errno;
        ::close(fd);
        fd = next;
    }
    return fd;
}

QString ZelkReceiveJob::targetOf(const QString &relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (!isOfferableName(part)) {
            qWarning() << "receive: refused path from the sender:" << relativePath;
            return QString();
        }
    }
    const auto item = m_items.constFind(parts.first());
    if (item == m_items.constEnd()) {
        qWarning() << "receive: path outside the offered items:" << relativePath;
        return QString();
    }
    if (parts.size() > 1 && item->fileType != QLatin1String("DIR")) {
        qWarning() << "receive: path below an offered file:" << relativePath;
        return QString();
    }
    QString target = item->filePath;
    for (int i = 1; i < parts.size(); ++i)
        target = heldName(target + QLatin1Char('/') + parts.at(i), i + 1 < parts.size());
    target = QDir::cleanPath(target);
    if (!target.startsWith(m_saveFolder + QLatin1Char('/'))) {
        qWarning() << "receive: target outside the save folder:" << target;
        return QString();
    }
    // A name shortened to fit is checked like the name it came from.
    for (const QString &part : target.mid(m_saveFolder.size() + 1).split(QLatin1Char('/'))) {
        if (!isOfferableName(part)) {
            qWarning() << "receive: refused target name:" << target;
            return QString();
        }
    }
    return target;
}

void ZelkReceiveJob::answerStart(qint64 offset, Zelk::p2p_StartTransferFile_Reponse_Result result)
{
    QString peer = m_sender.employeeId;
    m_connection->SendFileStartRespose(offset, result, peer);
}

void ZelkReceiveJob::breakOff(const char *why, bool fail)
{
    qWarning() << "receive: breaking off:" << why;
    QString peer = m_sender.employeeId;
    m_connection->SendFileTransferBroken(1, peer);
    closePartial();
    if (fail)
        finish(ZelkTransStatusInfo::Failed);
}

void ZelkReceiveJob::slotTransferFileStart(const Zelk::p2p_StartTransferFile_Request &req, QString peer)
{
    if (!acting(peer) || m_finished)
        return;
    if (!m_accepted || m_completed) {
        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
        breakOff("a file start outside an accepted reception", true);
        return;
    }
    closePartial();
    ++m_generation;
    m_current = ZelkTransFileInfo();
    m_current.fileFlag = int(req.fileflag());
    m_current.fileName = QString::fromStdString(req.filename());
    m_current.relativePath = QString::fromStdString(req.relativepath());
    m_current.fileType = QStringLiteral("FILE");
    m_current.fileSize = qint64(qMin<quint64>(req.filetotalsize(), quint64(1) << 62));
    m_current.fileCount = 1;
    m_currentMd5 = QString::fromStdString(req.filemd5()).toUpper();
    m_status.currentName = m_current.fileName;
    m_status.currentSize = m_current.fileSize;
    m_status.currentBytes = 0;
    m_status.state = ZelkTransStatusInfo::Transferring;

    QString target = targetOf(m_current.relativePath);
    // The name shown and recorded for the file is checked like the path.
    if (!isOfferableName(m_current.fileName)) {
        qWarning() << "receive: refused file name from the sender:" << m_current.fileName;
        target.clear();
    }
    // A refused file is answered Error, never Skip: a sender counts a
    // skipped file as received.
    if (target.isEmpty()) {
        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
        breakOff("a name breaks confinement", true);
        return;
    }
    if (!ZelkReceiveRecords::isMd5Text(m_currentMd5)) {
        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
        breakOff("a file start without its MD5", true);
        return;
    }
    if (m_committedBytes + m_current.fileSize > m_status.totalBytes) {
        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
        breakOff("more bytes than offered", true);
        return;
    }
    m_committedBytes += m_current.fileSize;
    // A file received in this acceptance is never replaced.
    if (m_receivedTargets.contains(target)) {
        const QString plain = unstampedPath(target, false, m_acceptTime);
        for (int n = 0; m_receivedTargets.contains(target); ++n)
            target = stampedPath(plain, false, m_acceptTime, n);
    }
    const QString folder = target.left(target.lastIndexOf(QLatin1Char('/')));
    holdFolder(&m_currentFolder, openFolder(folder));
    if (m_currentFolder < 0) {
        qWarning() << "receive: target path holds a link or no folder:" << target;
        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
        breakOff("a name breaks confinement", true);
        return;
    }
    m_current.filePath = target;
    const int generation = m_generation;
    const QByteArray name = QFile::encodeName(target.mid(folder.size() + 1));
    struct stat existing;
    if (::fstatat(m_currentFolder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(existing.st_mode)) {
        claimTarget(generation, target);
        return;
    }
    // Identical target: compared off the GUI thread, before anything is
    // made for the file.
    const int fd =
        ::openat(m_currentFolder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const QString expected = m_currentMd5;
    runInWorker<QString>(
        this,
        [fd] {
            QFile file;
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
                || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                if (fd >= 0)
                    ::close(fd);
                return QString();
            }
            TvMD5Context md5;
            md5Init(md5);
            return md5UpdateFromDevice(md5, &file) ? md5HexDigest(md5) : QString();
        },
        [this, generation, expected, target](const QString &md5) {
            if (generation != m_generation || m_finished)
                return;
            if (md5.isEmpty() || md5.compare(expected, Qt::CaseInsensitive) != 0) {
                QTimer::singleShot(0, this, [this, generation, target] { claimTarget(generation, target); });
                return;
            }
            // What was here stays; the previous file's hold goes.
            m_claim->release();
            m_status.currentBytes = m_status.currentSize;
            emitStatus();
            answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Skip);
            emit sigFileStarted(m_current.relativePath, m_current.filePath, 0, true);
            ++m_status.doneFiles;
            m_status.doneBytes += m_status.currentSize;
            m_status.currentBytes = 0;
            m_status.currentSize = 0;
            emitStatus();
            slotTransferFileResponeFinshed(m_sender.employeeId);
        });
}

void ZelkReceiveJob::claimTarget(int generation, QString target)
{
    if (generation != m_generation || m_finished)
        return;
    // A name another running reception writes to, in this process or
    // another of the user, stays its own: this file arrives under a stamped
    // name that nothing uses. A partial file's name that holds anything but
    // a file of the user's ends the reception before a byte is written.
    ++m_fileStarts;
    ZelkTargetClaim::Result claimed = m_claim->claim(target, false, m_currentFolder);
    // Another Send of these names and sizes but other content left its
    // partial work here: it stays for that Send's resume. This file takes
    // its own record's partial work, or a stamped name.
    QString othersRecord;
    if (claimed == ZelkTargetClaim::Claimed && !m_claim->created()
        && ZelkReceiveRecords::anotherSendsPartial(target, m_current.fileSize, m_currentMd5, &othersRecord)) {
        m_claim->release();
        const QString own = takeRecordOfThisFile();
        if (!own.isEmpty()) {
            qInfo() << "receive:" << target << "holds another Send's partial file; this one resumes at" << own;
            target = own;
            holdFolder(&m_currentFolder, openFolder(target.left(target.lastIndexOf(QLatin1Char('/')))));
            claimed = m_currentFolder < 0 ? ZelkTargetClaim::Refused : m_claim->claim(target, false, m_currentFolder);
        } else {
            qInfo() << "receive:" << target << "holds another Send's partial file; it stays";
            // The record held was that Send's: it stays as it is, and this
            // reception keeps a record of its own.
            if (!othersRecord.isEmpty() && m_records.heldName() == othersRecord) {
                m_records.leaveRecord();
                m_records.store(m_items);
            }
            claimed = ZelkTargetClaim::Busy;
        }
    }
    if (claimed == ZelkTargetClaim::Refused) {
        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
        breakOff("the partial file cannot be taken", true);
        return;
    }
    if (claimed == ZelkTargetClaim::Busy) {
        auto claim = std::make_unique<ZelkTargetClaim>();
        const QString free = freeStampedTarget(target, claim.get());
        if (free.isEmpty()) {
            answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
            breakOff("no free name beside a target in use", true);
            return;
        }
        qInfo() << "receive:" << target << "is being received by another reception; this file goes to" << free;
        m_claim = std::move(claim);
        target = free;
        itemFollows(target);
    }
    m_current.filePath = target;
    m_current.tempPath = ZelkReceiveRecords::partialPath(target);
    m_current.tempConfigPath = ZelkReceiveRecords::progressPath(target);
    // Even in a folder this reception made: another reception may have
    // finished a file of the same name there.
    struct stat existing;
    const bool existingLink = ::fstatat(m_claim->folder(), m_claim->targetName().constData(), &existing,
                                        AT_SYMLINK_NOFOLLOW)
                                  == 0
                              && S_ISLNK(existing.st_mode);
    const ZelkTargetClaim::PathState progress = ZelkTargetClaim::pathState(m_current.tempConfigPath);
    if (existingLink || progress.link) {
        qWarning() << "receive: target path holds a link:" << target;
        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
        breakOff("a name breaks confinement", true);
        return;
    }
    m_partialFound = !m_claim->created();
    m_progressFound = progress.exists;
    m_progressOnDisk = false;
    emitStatus();
    beginFile(generation, -1, TvMD5Context());
}

// offset -1: decide between resume and fresh start; otherwise the resumed
// prefix of that size has been hashed into prefix.
void ZelkReceiveJob::beginFile(int generation, qint64 offset, const TvMD5Context &prefix)
{
    if (generation != m_generation || m_finished)
        return;
    const QString progressPath = m_current.tempConfigPath;
    if (offset < 0) {
        // Resume only what was the same file: same digest, same size, and
        // no more bytes than the file has.
        const bool resumable = m_partialFound && m_progressFound
                               && ZelkReceiveRecords::partialMatches(m_current.filePath, m_current.fileSize, m_currentMd5);
        if (!resumable) {
            // Half a pair goes; nothing is removed that is not there. The
            // partial file held is replaced by a new empty one.
            if (m_progressFound)
                QFile::remove(progressPath);
            if (m_partialFound && !m_claim->renew()) {
                answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
                breakOff("the partial file cannot be made", true);
                return;
            }
        } else {
            // Read through the descriptor held, never by name; a copy of
            // it, as the claim may go while the worker reads.
            const int fd = ::fcntl(m_claim->descriptor(), F_DUPFD_CLOEXEC, 0);
            runInWorker<PrefixHash>(
                this,
                [fd] {
                    PrefixHash h;
                    md5Init(h.md5);
                    QFile file;
                    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)
                        && md5UpdateFromDevice(h.md5, &file)) {
                        h.ok = true;
                        h.size = file.size();
                    } else if (fd >= 0 && !file.isOpen()) {
                        ::close(fd);
                    }
                    return h;
                },
                [this, generation](const PrefixHash &h) {
                    if (generation != m_generation || m_finished)
                        return;
                    if (h.ok) {
                        m_progressOnDisk = true;
                        beginFile(generation, h.size, h.md5);
                        return;
                    }
                    QFile::remove(m_current.tempConfigPath);
                    if (!m_claim->renew()) {
                        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
                        breakOff("the partial file cannot be made", true);
                        return;
                    }
                    beginFile(generation, 0, TvMD5Context());
                });
            return;
        }
        offset = 0;
    }
    if (offset > 0 && !settleResumedTarget(generation))
        return;
    if (offset == 0 && !settleFreshTarget(generation))
        return;
    // Whatever ran meanwhile (questions, the worker), the bytes go to the
    // file claimed, and only while its name still leads to it.
    if (!m_claim->stillNamed()) {
        qWarning() << "receive: the partial file's name was taken meanwhile:" << m_current.tempPath;
        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
        breakOff("the partial file was replaced", true);
        return;
    }
    m_partial.reset(new QFile);
    if (!m_partial->open(m_claim->descriptor(), QIODevice::ReadWrite, QFileDevice::DontCloseHandle)
        || !m_partial->seek(offset) || m_partial->size() != offset) {
        m_partial.reset();
        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
        breakOff("the partial file cannot be opened", true);
        return;
    }
    TvMD5Context initial = prefix;
    if (offset <= 0)
        md5Init(initial);
    m_hashAside = m_direct && m_current.fileSize - offset >= HashAsideBytes;
    if (m_hashAside) {
        if (!m_hasher)
            m_hasher = std::make_unique<TvMD5Pipeline>();
        m_hasher->start(initial);
    } else {
        m_md5 = initial;
    }
    m_currentOffset = offset;
    m_fileBytes = offset;
    m_status.currentBytes = offset;
    m_fileClock.start();
    m_lastProgressMs = -1;
    answerStart(offset, Zelk::p2p_StartTransferFile_Reponse::OK);
    emit sigFileStarted(m_current.relativePath, m_current.filePath, offset, false);
    emitStatus();
}

bool ZelkReceiveJob::settleResumedTarget(int generation)
{
    // The progress record tells what lay at the target when this file began
    // (nothing, or a file the user let it replace). Anything else there now
    // was put there after the break: asked about like any existing file.
    m_targetWas = currentTargetIdentity();
    if (m_targetWas == QLatin1String("none"))
        return true;
    ZelkReceiveRecords::Progress recorded;
    if (ZelkReceiveRecords::readProgress(m_current.tempConfigPath, &recorded) && recorded.targetWas == m_targetWas)
        return true;
    if (!settleUnaskedTarget(generation, true))
        return false;
    // What lies there as the user answers is what he let go.
    m_targetWas = currentTargetIdentity();
    return true;
}

bool ZelkReceiveJob::settleFreshTarget(int generation)
{
    // A folder in the way is left to the final move, which cannot replace it.
    struct stat st;
    if (agreedToReplace(&m_targetWas)
        || (::fstatat(m_claim->folder(), m_claim->targetName().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(st.st_mode)))
        return true;
    if (!settleUnaskedTarget(generation, false))
        return false;
    m_targetWas = currentTargetIdentity();
    return true;
}

bool ZelkReceiveJob::agreedToReplace(QString *there) const
{
    *there = currentTargetIdentity();
    if (*there == QLatin1String("none"))
        return true;
    // Only the very entry that lay there as the user agreed, for a file
    // by itself or inside a folder; anything else was put there since.
    // Times alone cannot tell: a coarse clock, or a folder moved in whole,
    // keeps a file saved since looking older than the answer.
    const auto file = m_agreedFiles.constFind(m_current.filePath);
    return file != m_agreedFiles.constEnd() && *file == *there;
}

bool ZelkReceiveJob::settleUnaskedTarget(int generation, bool carryPartial)
{
    // The acceptance took this target over for a partial file that is not
    // this file's after all (another digest, or gone): what lies there now
    // is not ours to replace without asking.
    int answer = m_overwriteAll;
    if (answer < 0) {
        const QPointer<ZelkReceiveJob> alive(this);
        answer = ask(OverwriteQuestion, QStringLiteral("文件%1已存在，是否覆盖？").arg(savedName(m_current)));
        if (!alive || generation != m_generation || m_finished)
            return false;
        if (answer == AnswerAllYes || answer == AnswerAllNo)
            m_overwriteAll = answer;
    }
    if (answer == AnswerYes || answer == AnswerAllYes)
        return true;
    // Any other answer, the box closed included, keeps the file; this one
    // arrives under a stamped name that nothing uses.
    auto claim = std::make_unique<ZelkTargetClaim>();
    const QString target = freeStampedTarget(m_current.filePath, claim.get());
    if (target.isEmpty()) {
        answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
        breakOff("no free name beside a kept file", true);
        return false;
    }
    if (carryPartial) {
        // The bytes already here go on under the new name, held all the way.
        if (!m_claim->carryTo(*claim)) {
            answerStart(0, Zelk::p2p_StartTransferFile_Reponse::Error);
            breakOff("the partial file cannot move beside a kept file", true);
            return false;
        }
        std::rename(QFile::encodeName(m_current.tempConfigPath).constData(),
                    QFile::encodeName(ZelkReceiveRecords::progressPath(target)).constData());
    }
    m_claim = std::move(claim);
    m_current.filePath = target;
    m_current.tempPath = ZelkReceiveRecords::partialPath(target);
    m_current.tempConfigPath = ZelkReceiveRecords::progressPath(target);
    itemFollows(target);
    return true;
}

QString ZelkReceiveJob::freeStampedTarget(const QString &base, ZelkTargetClaim *claim) const
{
    const QString plain = unstampedPath(base, false, m_acceptTime);
    for (int n = 0; n < MaxStampedNames; ++n) {
        const QString target = stampedPath(plain, false, m_acceptTime, n);
        if (claim->claim(target, true, m_currentFolder) == ZelkTargetClaim::Claimed
            && ZelkTargetClaim::entryIdentity({claim->folder(), claim->targetName()}) == QLatin1String("none")
            && !ZelkTargetClaim::pathState(ZelkReceiveRecords::progressPath(target)).exists)
            return target;
    }
    claim->release();
    return QString();
}

QString ZelkReceiveJob::freeStampedName(const QString &target, bool folder,
                                        const QMap<QString, ZelkTransFileInfo> &items) const
{
    // Nothing lies there, no partial work of another reception either, and
    // no other item of this offer is to land there.
    const QString plain = unstampedPath(target, folder, m_acceptTime);
    QString stamped;
    for (int n = 0; n < MaxStampedNames; ++n) {
        stamped = stampedPath(plain, folder, m_acceptTime, n);
        bool taken = ZelkTargetClaim::pathState(stamped).exists
                     || (!folder && (ZelkTargetClaim::pathState(ZelkReceiveRecords::partialPath(stamped)).exists
                                     || ZelkTargetClaim::pathState(ZelkReceiveRecords::progressPath(stamped)).exists));
        for (auto it = items.cbegin(); !taken && it != items.cend(); ++it)
            taken = it->filePath == stamped;
        if (!taken)
            break;
    }
    // All taken: the last one tried, which the file's start then settles.
    return stamped;
}

void ZelkReceiveJob::itemFollows(const QString &target)
{
    auto item = m_items.find(m_current.relativePath);
    if (item != m_items.end()) {
        item->filePath = target;
        m_records.store(m_items);
    }
}

void ZelkReceiveJob::slotBytesArrived(double, qlonglong received, qlonglong total, const char *data,
                                      qlonglong length, QString peer)
{
    if (!acting(peer) || m_finished)
        return;
    if (!m_partial || !m_partial->isOpen() || m_partial->write(data, length) != length) {
        QTimer::singleShot(0, this, [this] {
            ask(DiskFullNotice, QStringLiteral("无法写入接收文件，请确认磁盘是否已满。"));
        });
        breakOff("the piece cannot be written", true);
        return;
    }
    if (m_hashAside)
        m_hasher->update(data, size_t(length));
    else
        md5Update(m_md5, data, size_t(length));
    m_fileBytes += length;
    m_status.currentBytes = received;
    // The progress file with the first piece that leaves the file
    // incomplete (what reached the disk is resumable from then on, should
    // this process die), then once a second. A file that comes whole in its
    // first piece needs none.
    const qint64 elapsed = m_fileClock.elapsed();
    if (m_lastProgressMs < 0 ? received < total : elapsed - m_lastProgressMs >= 1000) {
        m_lastProgressMs = elapsed;
        writeProgress();
    }
}

void ZelkReceiveJob::writeProgress()
{
    if (!m_partial)
        return;
    m_partial->flush();
    if (ZelkReceiveRecords::writeProgress(m_current.tempConfigPath,
                                          {m_currentMd5, m_current.fileSize, m_status.currentBytes, m_targetWas,
                                           m_records.heldName()}))
        m_progressOnDisk = true;
}

void ZelkReceiveJob::closePartial()
{
    if (!m_partial)
        return;
    if (m_partial->isOpen() && m_status.currentBytes > 0)
        writeProgress(); // what arrived stays resumable
    m_partial->close();
    m_partial.reset();
}

void ZelkReceiveJob::dropPartial()
{
    if (m_partial) {
        m_partial->close();
        m_partial.reset();
    }
    if (m_claim->stillNamed())
        ::unlinkat(m_claim->folder(), m_claim->partialName().constData(), 0);
    if (m_progressOnDisk)
        QFile::remove(m_current.tempConfigPath);
    m_progressOnDisk = false;
}

void ZelkReceiveJob::slotTransferFileFinshed(const Zelk::p2p_TransferFileSuccess_Request &req, QString peer)
{
    if (!acting(peer) || m_finished)
        return;
    QString none;
    QString peerId = m_sender.employeeId;
    if (!m_partial || m_current.filePath.isEmpty()) {
        QString text = QStringLiteral("接收方没有正在接收的文件。");
        m_connection->SendFileFinshiedRespose(false, text, peerId);
        finish(ZelkTransStatusInfo::Failed);
        return;
    }
    // A flush that fails leaves the file short of what was written.
    const qint64 size = m_partial->flush() ? m_fileBytes : -1;
    const bool ours = m_claim->stillNamed();
    m_partial->close();
    m_partial.reset();
    const QString md5 = md5HexDigest(m_hashAside ? m_hasher->finish() : m_md5);
    if (!ours) {
        partialLost(md5);
        return;
    }
    if (size != m_current.fileSize || md5.compare(m_currentMd5, Qt::CaseInsensitive) != 0) {
        qWarning() << "receive: MD5 mismatch for" << m_current.relativePath << md5 << "expected" << m_currentMd5;
        dropPartial();
        emit sigFileEnded(m_current.relativePath, m_current.filePath, md5, false);
        QString text = QStringLiteral("接收方文件校验失败。");
        m_connection->SendFileFinshiedRespose(false, text, peerId);
        finish(ZelkTransStatusInfo::Failed);
        return;
    }
    setTimes(m_claim->descriptor(), qint64(req.lastmodified()));
    if (!finalRename(md5))
        return;
    if (m_progressOnDisk)
        QFile::remove(m_current.tempConfigPath);
    m_progressOnDisk = false;
    m_receivedTargets.insert(m_current.filePath);
    ++m_status.doneFiles;
    m_status.doneBytes += m_status.currentSize;
    m_status.currentBytes = 0;
    m_status.currentSize = 0;
    emit sigFileEnded(m_current.relativePath, m_current.filePath, md5, true);
    emitStatus();
    Q_UNUSED(none);
    // The completion check runs inside this answer.
    m_connection->SendFileFinshiedRespose(true, none, peerId);
}

void ZelkReceiveJob::partialLost(const QString &md5)
{
    // Something else took the partial file's name while this file was
    // written: what lies there is not these bytes, and is left alone.
    qWarning() << "receive: the partial file was replaced meanwhile:" << m_current.tempPath;
    if (m_progressOnDisk)
        QFile::remove(m_current.tempConfigPath);
    m_progressOnDisk = false;
    emit sigFileEnded(m_current.relativePath, m_current.filePath, md5, false);
    QString text = QStringLiteral("接收方文件校验失败。");
    QString peerId = m_sender.employeeId;
    m_connection->SendFileFinshiedRespose(false, text, peerId);
    finish(ZelkTransStatusInfo::Failed);
}

QString ZelkReceiveJob::currentTargetIdentity() const
{
    return ZelkTargetClaim::entryIdentity({m_claim->folder(), m_claim->targetName()});
}

bool ZelkReceiveJob::finalRename(const QString &md5)
{
    QString peerId = m_sender.employeeId;
    const QPointer<ZelkReceiveJob> alive(this);
    QString failedSaveAs;
    for (;;) {
        // Whatever ran since the last look (a question, a copy), only the
        // bytes this reception wrote take a name.
        if (!m_claim->stillNamed()) {
            partialLost(md5);
            return false;
        }
        const ZelkTargetClaim::Entry target{m_claim->folder(), m_claim->targetName()};
        // Only what lay at the target at the start (nothing, or the file
        // the user let this one replace) is replaced; anything put there
        // since is asked about.
        struct stat st;
        const bool present = ::fstatat(target.folder, target.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        int error = EEXIST;
        if (!present)
            error = m_claim->moveTo(target.folder, target.name, nullptr);
        else if (ZelkTargetClaim::identityOf(st, target) == m_targetWas)
            error = m_claim->moveTo(target.folder, target.name, &st);
        if (error == 0)
            return true;
        // The agreed file went meanwhile: a look again.
        if (error == ENOENT && present)
            continue;
        if (error == ESTALE) {
            partialLost(md5);
            return false;
        }
        qWarning() << "receive: the final name cannot be given to" << m_current.filePath << "errno" << error;
        QString chosen;
        const int answer = ask(RenameQuestion,
                               QStringLiteral("目标文件[%1]无法重建，请确认是否已经被其它应用程序打开？")
                                       .arg(QFileInfo(m_current.filePath).fileName())
                                   + failedSaveAs,
                               &chosen);
        if (!alive || m_finished)
            return false;
        failedSaveAs.clear();
        if (answer == AnswerClosed)
            continue;
        // Nothing is let go or moved for bytes that are not these.
        if ((answer == AnswerRetry || (answer == AnswerSaveAs && !chosen.isEmpty())) && !m_claim->stillNamed()) {
            partialLost(md5);
            return false;
        }
        if (answer == AnswerRetry) {
            // The user lets what is there go.
            if (ZelkTargetClaim::entryIdentity(target) != QLatin1String("none"))
                ::unlinkat(target.folder, target.name.constData(), 0);
            continue;
        }
        if (answer == AnswerSaveAs) {
            if (chosen.isEmpty()) {
                m_connection->SendFileTransferBroken(1, peerId);
                QString text = QStringLiteral("接收方文件已被打开，无法重命名，另存文件时路径为空。");
                m_connection->SendFileFinshiedRespose(false, text, peerId);
                finish(ZelkTransStatusInfo::Failed);
                return false;
            }
            const int error = saveAs(chosen);
            if (!alive || m_finished)
                return false;
            if (error == 0) {
                QFile::remove(m_current.tempConfigPath);
                m_current.filePath = chosen;
                m_current.tempPath = ZelkReceiveRecords::partialPath(chosen);
                m_current.tempConfigPath = ZelkReceiveRecords::progressPath(chosen);
                auto item = m_items.find(m_current.relativePath);
                if (item != m_items.end())
                    item->filePath = chosen;
                return true;
            }
            qWarning() << "receive: the file cannot be saved as" << chosen << "errno" << error;
            failedSaveAs =
                QStringLiteral("\n另存为[%1]失败：%2。").arg(QFileInfo(chosen).fileName(), moveFailureText(error));
            continue;
        }
        m_connection->SendFileTransferBroken(1, peerId);
        QString text = QStringLiteral("接收方文件已被打开，无法重命名，主动取消。");
        m_connection->SendFileFinshiedRespose(false, text, peerId);
        finish(ZelkTransStatusInfo::Failed);
        return false;
    }
}

int ZelkReceiveJob::saveAs(const QString &chosen)
{
    // The user agreed to replace what lies at the chosen path now (the
    // dialog asked him), and nothing put there later.
    struct stat st;
    const bool present = ::lstat(QFile::encodeName(chosen).constData(), &st) == 0;
    const QString agreed =
        present ? ZelkTargetClaim::identityOf(st, ZelkTargetClaim::Entry{AT_FDCWD, QFile::encodeName(chosen)}) : QStringLiteral("none");
    const ZelkTargetClaim::Entry partial{m_claim->folder(), m_claim->partialName()};
    const int error = m_claim->moveTo(AT_FDCWD, QFile::encodeName(chosen), present ? &st : nullptr);
    if (error != EXDEV)
        return error;
    // Another file system: copied on a worker thread (it may be a slow or
    // remote disk) while the window stays live, as during a question.
    // The bytes are read through the partial file held, never by name.
    const int in = ::fcntl(m_claim->descriptor(), F_DUPFD_CLOEXEC, 0);
    const int folder = partial.folder == AT_FDCWD ? AT_FDCWD : ::fcntl(partial.folder, F_DUPFD_CLOEXEC, 0);
    auto result = std::make_shared<int>(EIO);
    QThread *thread = QThread::create([result, in, folder, from = partial.name, chosen, agreed,
                                       size = m_current.fileSize, md5 = m_currentMd5] {
        *result = ZelkCopyAcross::copyAcross(in, folder, from, chosen, agreed, size, md5);
    });
    const QString record = m_current.tempConfigPath;
    QEventLoop loop;
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    loop.exec();
    // The job may be gone: the partial file's record goes with it all the same.
    if (*result == 0)
        QFile::remove(record);
    return *result;
}

void ZelkReceiveJob::slotTransferFileResponeFinshed(QString peer)
{
    if (!acting(peer) || m_finished || m_completed)
        return;
    if (m_status.doneFiles < m_status.totalFiles)
        return;
    m_completed = true;
    writeHistory();
    m_records.remove();
    m_status.state = 9;
    emitStatus();
    waitIdle();
}

void ZelkReceiveJob::waitIdle()
{
    if (m_finished)
        return;
    if (m_connection->isReading()) {
        QTimer::singleShot(2, this, &ZelkReceiveJob::waitIdle);
        return;
    }
    finish(ZelkTransStatusInfo::Sent);
}

QString ZelkReceiveJob::savedName(const ZelkTransFileInfo &item) const
{
    const size_t limit = PlatformNameFit::nameLimitAt(bytesOf(m_saveFolder));
    return size_t(QFile::encodeName(item.fileName).size()) > limit ? QFileInfo(item.filePath).fileName() : item.fileName;
}

void ZelkReceiveJob::writeHistory()
{
    // An item saved under a shorter name than offered is recorded under the
    // name it has.
    QMap<QString, ZelkTransFileInfo> items = m_items;
    for (ZelkTransFileInfo &item : items)
        item.fileName = savedName(item);
    const int transId =
        ZelkTransHistoryDBManager().recordTransfer(&m_sender, QStringLiteral("接收"), m_description, items);
    if (transId)
        emit sigHistory(transId);
}

void ZelkReceiveJob::slotTransferBroken(QString peer, int flag)
{
    if (!acting(peer) || m_finished || flag != 0)
        return;
    closePartial();
    finish(ZelkTransStatusInfo::Stopped);
}

void ZelkReceiveJob::slotDisConnect(QString peer)
{
    if (!peer.isEmpty() && peer != m_sender.employeeId)
        return;
    if (m_finished)
        return;
    closePartial();
    if (m_completed) {
        finish(ZelkTransStatusInfo::Sent);
        return;
    }
    finish(ZelkTransStatusInfo::Stopped);
}

void ZelkReceiveJob::slotTransferFailed()
{
    // The link gave up on the sender (silence, data beyond the announced
    // size); a reception that was under way failed.
    if (m_finished || !m_accepted || m_completed)
        return;
    closePartial();
    finish(ZelkTransStatusInfo::Failed);
}

void ZelkReceiveJob::finish(int state)
{
    if (m_finished)
        return;
    m_finished = true;
    m_claim->release();
    m_records.release();
    m_status.state = state;
    emitStatus();
    emit sigFinished(state);
}

QList<ZelkTransFileInfo> ZelkReceiveJob::itemsInOfferOrder() const
{
    QList<ZelkTransFileInfo> out;
    for (const QString &name : m_offerOrder)
        out << m_items.value(name);
    return out;
}
