#pragma once

#include "FileTrans/Engine/ZelkOfferRefusal.h"
#include "FileTrans/Engine/ZelkReceiveRecords.h"
#include "FileTrans/Engine/ZelkTargetClaim.h"
#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Records/ZelkTransFileInfo.h"
#include "FileTrans/Records/ZelkTransStatusInfo.h"

#include "Base/TvMD5.h"
#include "Base/TvMD5Pipeline.h"
#include "FileP2P.pb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QStringList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QFile;
class TCPServiceClientBasic;

// The reception of one offer, without widgets: acceptance with the target
// names, each file's start (skip, resume, fresh), writing, MD5 check and
// final rename, break-off and disconnect, and the history record at the
// end. A window or a test agent drives it and shows its signals; questions
// go to the asker the owner sets.
//
// Every name that comes from the peer is checked before it becomes part of
// a path: a file lands inside the save folder or not at all.
class ZelkReceiveJob : public QObject
{
    Q_OBJECT

public:
    enum Question {
        // "文件%1已存在，是否覆盖？": AnswerYes, AnswerNo, AnswerAllYes, AnswerAllNo.
        OverwriteQuestion,
        // "目标文件[%1]无法重建...": AnswerRetry, AnswerSaveAs, AnswerCancel.
        RenameQuestion,
        // "当前正在接收，是否终止？": AnswerYes, AnswerNo.
        AbortQuestion,
        // Information only ("无法写入接收文件..."); the answer is ignored.
        DiskFullNotice,
    };
    enum Answer {
        AnswerClosed = -1,
        AnswerYes = 0,
        AnswerNo = 1,
        AnswerAllYes = 2,
        AnswerAllNo = 3,
        AnswerRetry = 4,
        AnswerSaveAs = 5,
        AnswerCancel = 6,
    };
    // Returns an Answer. For AnswerSaveAs the chosen path goes to *path.
    using Asker = std::function<int(Question question, const QString &text, QString *path)>;

    ZelkReceiveJob(TCPServiceClientBasic *connection, const QHostAddress &peerAddress, bool direct,
                   QObject *parent = nullptr);
    ~ZelkReceiveJob() override;

    // Relay form, before setOffer: the sender as the server named him. He
    // is the one answered, whatever the offer claims.
    void setRelaySender(const QString &employeeId) { m_relaySender = employeeId; }
    // Takes the offer. False when it names something that can never be a
    // safe path (the offer is then refused at once).
    bool setOffer(const Zelk::p2p_SendFile_Request &offer);
    // With "FileTransfer/ReceiveMode" other than "0", accepts into the
    // default folder 10 ms later, but only a sender whose connecting address
    // the local-network table or the server's last look-up lists for him
    // (relayed: only when the offer names the sender the server named); in
    // both cases, once the organisation is loaded, one of its colleagues.
    void startAutoAccept();
    // Accepts into folder (empty: "FileTransfer/ReceivedfileDir" or the data
    // directory, + "/" + the sender's name). False when nothing was answered
    // (not waiting for an answer, or the overwrite question was closed).
    // A restored folder target is first searched for partial files on a
    // worker thread: accept then returns true at once and the questions and
    // the answer follow; sigAcceptClosed reports a question closed then.
    bool accept(const QString &folder = QString());
    void refuse();
    // The user ends a running reception: the sender is told, the partial
    // file stays for a later resume.
    void cancel();
    // The owner is done with the job: the listen manager retires.
    void close();

    // The owner's questions (its window's boxes); null lets it go.
    void setAsker(Asker asker) { m_asker = std::move(asker); }
    // Asked while no owner's asker is set (no window, or it went); without
    // either, every question gets defaultAnswer.
    void setFallbackAsker(Asker asker) { m_fallbackAsker = std::move(asker); }
    // The answer that keeps every existing file and ends what cannot go on.
    static int defaultAnswer(Question question);

    const ZelkTransStatusInfo &status() const { return m_status; }
    const QMap<QString, ZelkTransFileInfo> &items() const { return m_items; }
    // The items in the order the offer named them (a repeated name once).
    QList<ZelkTransFileInfo> itemsInOfferOrder() const;
    const ST_EmployeeInfo &sender() const { return m_sender; }
    QString senderName() const { return m_senderName; }
    QString description() const { return m_description; }
    QString saveFolder() const { return m_saveFolder; }
    // The absolute path the file being received is to get as its final name.
    QString currentTarget() const { return m_current.filePath; }
    QHostAddress peerAddress() const { return m_peerAddress; }
    bool isFinished() const { return m_finished; }
    bool isAccepted() const { return m_accepted; }
    // Why setOffer refused the offer; None when it did not.
    const ZelkOfferRefusal &refusal() const { return m_refusal; }

    // A name from the peer as one path component: not empty, not "." or
    // "..", no "/", "\\", NUL or control characters, no drive prefix.
    static bool isSafeComponent(const QString &name);
    // The names a reception keeps its own files under ("settingTrans.cfg*",
    // "*.zelktmp", "*.zelktmp.cfg", any case): a peer cannot offer them.
    static bool isBookkeepingName(const QString &name);
    // A safe component that is no bookkeeping name: what a peer may name.
    static bool isOfferableName(const QString &name);
    // Why name is no safe component, or no name a peer may offer (None:
    // it is one).
    static ZelkOfferRefusal::Reason componentFault(const QString &name);
    static ZelkOfferRefusal::Reason offerNameFault(const QString &name);
    // "(yyyyMMddhhmmss)" inserted before the suffix of a file, at the end
    // of a folder or of a name without a suffix; with n > 0 followed by
    // "(n)", so that every stamped form of a file keeps its type. Where the
    // folder cannot hold that name, the part before the stamp gives way
    // (the mark of a name saved shortened stays, before the stamp); text
    // after the last "." too long to stay whole beside the stamp is no
    // suffix but part of what gives way (PlatformNameFit::insertAt).
    static QString stampedPath(const QString &path, bool folder, const QDateTime &stamp, int n = 0);
    // path without a stamp of that time (and its "(n)") where stampedPath
    // puts one; path itself when it carries none.
    static QString unstampedPath(const QString &path, bool folder, const QDateTime &stamp);
    // Why a move to a path the user chose failed (an errno), as the question
    // tells him: a sentence of its own, or a general one with the number.
    static QString moveFailureText(int error);
    enum class PartialWork { Found, None, Unknown };
    // Whether a partial file lies below folder, looking at no more than
    // maxEntries entries (Unknown past them); adds the entries seen to
    // *visited.
    static PartialWork findPartialWork(const QString &folder, int maxEntries, int *visited = nullptr);

public slots:
    void slotTransferFileStart(const Zelk::p2p_StartTransferFile_Request &req, QString peer);
    void slotBytesArrived(double speed, qlonglong received, qlonglong total, const char *data, qlonglong length,
                          QString peer);
    void slotTransferFileFinshed(const Zelk::p2p_TransferFileSuccess_Request &req, QString peer);
    void slotTransferFileResponeFinshed(QString peer);
    void slotTransferBroken(QString peer, int flag);
    void slotDisConnect(QString peer);
    void slotTransferFailed();

signals:
    void sigStatus(const ZelkTransStatusInfo &status);
    // offset: where the sender goes on; skipped: identical target.
    void sigFileStarted(const QString &relativePath, const QString &target, qint64 offset, bool skipped);
    // md5: the digest of what arrived; ok: the file has its final name.
    void sigFileEnded(const QString &relativePath, const QString &target, const QString &md5, bool ok);
    void sigHistory(int transId);
    // The reception is over: ZelkTransStatusInfo state 4 (all files), 5
    // (failed), 6 (refused) or 8 (the sender stopped or the link ended).
    void sigFinished(int state);
    void sigClosed();
    // An acceptance that went on after accept() returned ended without an
    // answer (the overwrite question was closed): it may be accepted again.
    void sigAcceptClosed();

private:
    Q_DISABLE_COPY(ZelkReceiveJob)

    int ask(Question question, const QString &text, QString *path = nullptr);
    // At the first start of the acceptance: another record of these items
    // whose target of the current file holds this very file's partial work
    // is taken in place of the one held; its target, or empty.
    QString takeRecordOfThisFile();
    // Asks about the existing targets not taken over, stores the names and
    // answers the offer; false when nothing was answered.
    bool settleTargets(QMap<QString, ZelkTransFileInfo> settled, const QSet<QString> &takenOver);
    // A target taken over at acceptance for a partial file that turns out
    // to be another file's: asks before replacing it; a file that is not to
    // be replaced arrives under a stamped name, with its partial file when
    // carryPartial. False when the start is no longer this job's to go on
    // with (the job may be gone: nothing of it may be touched then).
    bool settleUnaskedTarget(int generation, bool carryPartial);
    // A resumed file whose target is not what its progress record says it
    // was when the file began: asked about as above.
    bool settleResumedTarget(int generation);
    // A fresh file whose target holds anything but what the user agreed to
    // have replaced: asked about as above.
    bool settleFreshTarget(int generation);
    // Whether what lies at the current target (its identity in *there) is
    // what the user agreed at the acceptance to have replaced.
    bool agreedToReplace(QString *there) const;
    // A stamped form of base that nothing lies at and no running reception
    // holds, claimed by *claim; empty when none is found.
    QString freeStampedTarget(const QString &base, ZelkTargetClaim *claim) const;
    // The first stamped form of target, at acceptance, that nothing lies at
    // and no other of items is to take.
    QString freeStampedName(const QString &target, bool folder, const QMap<QString, ZelkTransFileInfo> &items) const;
    // A file offered by itself follows its target: for the history and for
    // a resume of this name after another break.
    void itemFollows(const QString &target);
    // The target of a start, or empty (with the reason logged) when a name
    // breaks confinement.
    QString targetOf(const QString &relativePath);
    // A descriptor of folder (the save folder or one below it), reached from
    // the save folder's descriptor one component at a time without following
    // a link, what is missing made; -1 when a component is a link or no
    // folder.
    int openFolder(const QString &folder);
    static void holdFolder(int *held, int fd);
    // Claims the current file's target (a stamped name when another
    // reception holds it) and goes on with its start.
    void claimTarget(int generation, QString target);
    // What lies at the claimed target: its identity, or "none".
    QString currentTargetIdentity() const;
    void answerStart(qint64 offset, Zelk::p2p_StartTransferFile_Reponse_Result result);
    void beginFile(int generation, qint64 offset, const TvMD5Context &prefix);
    void breakOff(const char *why, bool fail);
    void writeProgress();
    void closePartial();
    void dropPartial();
    // Moves the partial file to its final or a chosen name, asking while that
    // fails; every move only while the partial file's name still leads to
    // the file written (else the file fails: md5 is what arrived).
    bool finalRename(const QString &md5);
    // Moves the finished partial file to a path the user chose, onto
    // another file system by a checked copy; 0 or an errno. May run the
    // event loop: the job may be gone when it returns.
    int saveAs(const QString &chosen);
    // The end of a file whose partial file is not the one it wrote.
    void partialLost(const QString &md5);
    void checkCompletion();
    // The name item is shown and recorded under: the offered one, or the
    // shorter one it is saved as where its folder cannot hold the offered.
    QString savedName(const ZelkTransFileInfo &item) const;
    void writeHistory();
    void waitIdle();
    void finish(int state);
    void emitStatus() { emit sigStatus(m_status); }
    bool acting(const QString &peer) const { return m_direct || peer == m_sender.employeeId; }

    TCPServiceClientBasic *m_connection = nullptr;
    QHostAddress m_peerAddress;
    bool m_direct = true;
    Asker m_asker;
    Asker m_fallbackAsker;

    QMap<QString, ZelkTransFileInfo> m_items;
    QStringList m_offerOrder;
    ST_EmployeeInfo m_sender;
    QString m_senderName;
    QString m_description;
    ZelkTransStatusInfo m_status;
    QString m_saveFolder;
    // The save folder as accepted, and the current file's folder below it.
    int m_saveFolderFd = -1;
    int m_currentFolder = -1;
    QDateTime m_acceptTime;
    bool m_accepted = false;
    bool m_answering = false;
    bool m_finished = false;
    bool m_completed = false;
    bool m_offerValid = false;
    ZelkOfferRefusal m_refusal;
    QString m_relaySender;
    // Relayed: the offer's UserID is the sender the server named.
    bool m_senderConfirmed = false;

    ZelkTransFileInfo m_current;
    QString m_currentMd5;
    std::unique_ptr<QFile> m_partial;
    TvMD5Context m_md5;
    // Large files over a direct link are hashed aside, beside the socket
    // and the disk. Small ones are hashed here, where a hand-over would cost
    // more than the hash, and so is the relay's: with one frame in flight
    // its exchange waits on latency, and a hashing thread contending for
    // the cores made it half again as slow.
    std::unique_ptr<TvMD5Pipeline> m_hasher;
    bool m_hashAside = false;
    QElapsedTimer m_fileClock;
    qint64 m_lastProgressMs = -1;
    qint64 m_currentOffset = 0;
    // Bytes of the partial file as written; its progress record exists.
    qint64 m_fileBytes = 0;
    bool m_progressOnDisk = false;
    // What the start found of the partial file and its progress record.
    bool m_partialFound = false;
    bool m_progressFound = false;
    qint64 m_committedBytes = 0;
    int m_generation = 0;
    QSet<QString> m_receivedTargets;
    // File starts of this acceptance so far.
    int m_fileStarts = 0;
    // AnswerAllYes or AnswerAllNo once given at a file start.
    int m_overwriteAll = -1;
    // What the current file may replace: what lay at its target when the
    // user agreed to have it replaced (kept in the progress record as
    // "TargetFile"), or "none".
    QString m_targetWas = QStringLiteral("none");
    // What the user agreed at the acceptance to have replaced: each file
    // (a target, or an entry below a target folder) by its identity as he
    // agreed. Nothing else is replaced without a question.
    QMap<QString, QString> m_agreedFiles;
    // The target being received belongs to this reception alone.
    std::unique_ptr<ZelkTargetClaim> m_claim;
    // This reception's record of target names, held while it runs.
    ZelkReceiveRecords m_records;
};
