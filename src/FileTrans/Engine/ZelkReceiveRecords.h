#pragma once

#include "FileTrans/Engine/ZelkTargetClaim.h"
#include "FileTrans/Records/ZelkTransFileInfo.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The files a reception keeps for itself, where others can put anything at
// their names: beside each partial file its progress record, and in the
// per-user data folder, out of reach of what a peer delivers, the records
// of the target names settled for a save folder and sender, one for each
// Send not yet complete. An object holds the names record of one reception
// for as long as it runs, so that no other reception takes it meanwhile.
class ZelkReceiveRecords
{
public:
    // Progress records are a few lines; anything larger is none of ours.
    static constexpr qint64 MaxProgressRecordBytes = 4096;
    // Saved names of one offer: its names twice over.
    static constexpr qint64 MaxNamesRecordBytes = 8 * 1024 * 1024;
    // Records of one folder and sender kept for broken Sends, newest first;
    // older ones go.
    static constexpr int MaxNamesRecords = 8;
    // The partial file beside a target, and its progress record.
    static constexpr char PartialSuffix[] = ".zelktmp";
    static constexpr char ProgressSuffix[] = ".zelktmp.cfg";

    // The partial file of target and its progress record: target's name
    // followed by the suffix, shortened where the folder cannot hold that
    // (PlatformNameFit::besideName), so every target of any length has its
    // own, found again on a resume.
    static QString partialPath(const QString &target);
    static QString progressPath(const QString &target);
    static bool isMd5Text(const QString &text);

    // What a progress record keeps of its file.
    struct Progress
    {
        QString md5;
        qint64 size = 0;
        // Bytes of the file received so far.
        qint64 received = 0;
        // What lay at the target when the file began (an identity, see
        // ZelkTargetClaim::identityOf, or "none").
        QString targetWas;
        // The file name of the names record of the Send the file is of.
        QString namesRecord;
    };
    static bool writeProgress(const QString &path, const Progress &progress);
    static bool readProgress(const QString &path, Progress *progress);
    // The partial file of target and its progress record were left by a
    // file of this size (and, when md5 is not empty, of this digest).
    static bool partialMatches(const QString &target, qint64 size, const QString &md5 = QString());
    // The partial file at target is another Send's: its progress record
    // tells another size or (md5 given) another digest, and names a record
    // of target names still kept, whose file name goes to *record.
    static bool anotherSendsPartial(const QString &target, qint64 size, const QString &md5, QString *record);

    // The records of target names settled for folder and sender, newest
    // first.
    static QStringList savedNamesRecords(const QString &folder, const QString &senderId);
    // The one record a folder and sender had in earlier versions; still
    // read, and replaced by the record of the reception that takes it.
    static QString legacySavedNamesPath(const QString &folder, const QString &senderId);

    // A target name that a names record gives is taken only where
    // targetNameOk says so.
    explicit ZelkReceiveRecords(std::function<bool(const QString &)> targetNameOk);
    ZelkReceiveRecords(const ZelkReceiveRecords &) = delete;
    ZelkReceiveRecords &operator=(const ZelkReceiveRecords &) = delete;

    // The save folder and sender whose records the reception reads and
    // keeps from now on; lets go of any record held.
    void setOwner(const QString &folder, const QString &senderId);
    // Of the records of items that no running reception of the user holds
    // (of this process or another), takes one that partial work is left
    // for, else the newest, else the one an earlier version kept, and gives
    // items its targets. False when there is none.
    bool restore(QMap<QString, ZelkTransFileInfo> &items);
    // Another record of items, whose target of the item key holds partial
    // work of this size and digest, is held in place of the one held and
    // gives items its targets: that target, or empty.
    QString takeRecordOf(const QString &key, qint64 size, const QString &md5,
                         QMap<QString, ZelkTransFileInfo> &items);
    // Writes the targets of items to the record held, or to a new one of
    // this reception; an earlier version's record taken goes. Only the
    // newest few records of the folder and sender stay.
    void store(const QMap<QString, ZelkTransFileInfo> &items);
    // The record held is another Send's: it is let go as it is, and the
    // next store writes one of this reception's own.
    void leaveRecord();
    // Lets go of what is held; the records stay for a later offer.
    void release();
    // The reception is complete: its records go.
    void remove();
    // The file name of the record held (what progress records name), or
    // empty.
    QString heldName() const;

private:
    static bool readRecord(const QString &path, qint64 maxBytes, QVariantMap *keys);
    static bool writeRecord(const QString &path, const QVariantMap &keys);
    // No record is kept for a save folder around the data folder.
    bool kept() const;
    bool read(const QString &record, QMap<QString, ZelkTransFileInfo> &items) const;
    // The records of items from the sender into the folder, newest first
    // (an earlier version's one record not among them).
    QStringList recordsOf(const QMap<QString, ZelkTransFileInfo> &items) const;
    // The record (read into items) is another Send's: it names partial work
    // of another size that names it.
    bool othersWorkIn(const QString &record, const QMap<QString, ZelkTransFileInfo> &items) const;

    std::function<bool(const QString &)> m_targetNameOk;
    QString m_folder;
    QString m_senderId;
    // This reception's record, and an earlier version's record it took its
    // names from.
    ZelkRecordHold m_held;
    ZelkRecordHold m_legacy;
};
