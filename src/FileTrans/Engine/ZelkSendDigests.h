#pragma once

#include "FileTrans/Records/ZelkTransFileInfo.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The MD5 texts of one Send's files, shared by every recipient of it. One
// worker hashes the files in the order they are sent, a bounded number of
// files and bytes ahead of the furthest file a recipient has asked for, so
// that hashing overlaps the transfer of earlier files instead of holding up
// the whole Send. Holds a digest per file and nothing else per file.
class ZelkSendDigests : public QObject
{
    Q_OBJECT

public:
    // Hashing starts at once; files that carry an MD5 text keep it.
    explicit ZelkSendDigests(const QMap<QString, ZelkTransFileInfo> &files, int filesAhead = 64,
                             qint64 bytesAhead = qint64(64) << 20);
    // Stops the worker within one read step and waits for it.
    ~ZelkSendDigests() override;

    // The files of a map in the order they are sent: plain files, and the
    // files of a folder, in key order. Pointers into files.
    static QVector<const ZelkTransFileInfo *> sendOrder(const QMap<QString, ZelkTransFileInfo> &files);
    // The MD5 of a file as fileMD5 gives it, or empty (unreadable, cancelled).
    static QString cancellableFileMD5(const QString &path, const std::atomic_bool *cancel);

    int count() const { return m_paths.size(); }
    // How many files, from the first, are hashed.
    int computed();
    // True with the digest of the file at index (in send order; empty when
    // the file could not be read) once it is computed. Otherwise records
    // that a recipient waits for it and returns false: sigReady(index)
    // follows, unless cancel() comes first.
    bool take(int index, QString *md5);
    // Ends the work; files not hashed by then are never reported.
    void cancel();
    bool isCancelled() const { return m_cancel.load(); }

signals:
    // Emitted from the worker thread after each file.
    void sigReady(int index);

private:
    void work();

    QVector<QString> m_paths;
    QVector<qint64> m_sizes;
    QVector<QString> m_digests;
    const int m_filesAhead;
    const qint64 m_bytesAhead;
    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_done = 0;     // files [0, m_done) are hashed
    int m_wanted = 0;   // files [0, m_wanted] may be hashed: asked for, or the next
    std::atomic_bool m_cancel{false};
    std::thread m_worker;
};
