#pragma once

#include <QFileInfoList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

// Copies the cloud disk's cache folder to its new place on a thread of its
// own. It lists what it creates, so a cancelled or failed move takes away
// exactly that and never what the target held before; it lists what it
// copied, so a finished move removes only those entries from the old place.
// Symbolic links are entries of their own: copied as links, never followed.
class VekCloudDiskFileMoveClass : public QObject
{
    Q_OBJECT

public:
    explicit VekCloudDiskFileMoveClass(QObject *parent = nullptr);

    // Set by the page before the thread starts.
    void setPaths(const QString &source, const QString &target);
    QString sourcePath() const { return m_strSource; }
    QString targetPath() const { return m_strTarget; }
    // The pause after each entry, in ms (0: none); starts as config.ini says.
    void setPauseMs(int ms);
    int pauseMs() const { return m_nPauseMs; }

    // From any thread: the copy stops at the next entry or chunk.
    void cancel() { m_bCancel.store(true); }
    bool isCancelled() const { return m_bCancel.load(); }

    int countFiles(const QString &path);
    bool copyRecursively(const QString &source, const QString &target);

    // Read once the thread has stopped.
    QString failedPath() const { return m_strFailedPath; }
    const QStringList &createdPaths() const { return m_created; }
    int copiedCount() const { return m_nCopied; }
    int totalCount() const { return m_nTotal; }
    // Removes what the move created, newest first.
    void removeCreated();
    // Removes from the old place the entries this move copied, then the
    // folders it walked that are empty afterwards, deepest first. Entries
    // that appeared in the old folder during the move stay.
    void removeCopiedSources();

    // The entries of a folder, hidden and system ones included, unsorted.
    static QFileInfoList entriesOf(const QString &folder);
    // Bytes of the regular files below path (links count nothing).
    static double folderSize(const QString &path);

signals:
    void signalUpdateProgress(const QString &strMsg);
    void signalMoveFinished();
    // The entry that could not be copied or did not compare equal.
    void signalMoveFailed(const QString &path);

public slots:
    void startMoveFile();

private:
    Q_DISABLE_COPY(VekCloudDiskFileMoveClass)
    bool makeTargetFolder(const QString &target);
    bool copyFile(const QString &source, const QString &target);
    bool copyLink(const QString &source, const QString &target);
    bool fail(const QString &path);
    bool verifyCopies();
    void pause() const;

    QString m_strSource;
    QString m_strTarget;
    int m_nCopied = 0;
    int m_nTotal = 0;
    std::atomic<bool> m_bCancel{false};
    int m_nPauseMs = 1;
    QString m_strFailedPath;
    QStringList m_created;
    // (source, target) of every file and link copied.
    QVector<QPair<QString, QString>> m_copied;
    QStringList m_walkedFolders;
};
