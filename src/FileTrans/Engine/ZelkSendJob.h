#pragma once

#include "FileTrans/Records/ZelkTransFileInfo.h"
#include "FileTrans/Records/ZelkTransStatusInfo.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

struct ST_EmployeeInfo;
class QTimer;
class TCPConnection;
class ZelkSendDigests;
class ZelkSendFileManager;

// One Send of the send-files window without its widgets: the digests once,
// one send manager per online recipient, the hand-over of a recipient to a
// relay manager when no direct address works (the direct one parked until
// its thread has ended), cancelling one recipient or all, and the summary
// when the last manager has ended. Lives in the GUI thread. The recipient
// records belong to the caller and must outlive the job; the job writes
// their sendResult.
class ZelkSendJob : public QObject
{
    Q_OBJECT

public:
    explicit ZelkSendJob(TCPConnection *server, QObject *parent = nullptr);
    // Cancels what still runs without waiting for it: the digest pass stops
    // within one read step, and managers still running delete themselves
    // once their thread has ended.
    ~ZelkSendJob() override;

    // Starts the Send to the recipients whose status is not offline (2)
    // from the event loop, the digests computed meanwhile. False, nothing started, while an
    // earlier Send of this job still runs: one manager per recipient.
    bool start(const QList<ST_EmployeeInfo *> &recipients, const QMap<QString, ZelkTransFileInfo> &files,
               const QString &description);

    // Cancels the recipient's manager; false when it has none (ended).
    bool cancel(quintptr key);
    void cancelAll();

    // A Send starting or a manager running.
    bool isRunning() const;
    bool hasManager(quintptr key) const { return m_managers.contains(key); }
    int parkedCount() const { return m_parked.size(); }
    QList<ST_EmployeeInfo *> recipients() const { return m_recipients; }

    // Whether the offer of these entries with this description goes out as
    // one message (the managers refuse one that does not, result 8).
    static bool offerFits(const QMap<QString, ZelkTransFileInfo> &files, const QString &description);
    // What the user is told of an offer that does not.
    static QString offerTooLargeText();
    // "%1已离线,无法发送文件。" for the names joined by ",".
    static QString offlineText(const QStringList &names);
    // The summary over the recipients' send results: the success sentence,
    // then "\r\n" and the failure lines when there are any. notTaken: the
    // receivers' reasons of result NotTaken, by recipient key.
    static QString summaryText(const QList<ST_EmployeeInfo *> &recipients, bool *failures = nullptr,
                               const QMap<quintptr, QString> &notTaken = {});
    // Interval of the check that deletes parked managers whose thread ended.
    static constexpr int ReapIntervalMs = 500;

signals:
    // Some recipients are offline; the others are sent to all the same.
    void sigOffline(QString message);
    // A manager (direct or relay) starts for the recipient.
    void sigManagerStarted(ST_EmployeeInfo *recipient);
    void sigUpdateTransStatusInfo(ZelkTransStatusInfo info);
    void sigManagerFinished(quintptr key, int code);
    // The last manager of the Send ended and none was cancelled by the
    // user: the summary, and whether it holds failure lines.
    void sigSummary(QString text, bool failures);
    // No manager runs any more (also after cancelling).
    void sigIdle();

public slots:
    void slotThreadFinished(quintptr key, int code);
    void slotTransferConnctZhongzhuan(ST_EmployeeInfo *recipient);
    void slotCheckTreadFinshed();

private slots:
    void slotStartManagers();

private:
    Q_DISABLE_COPY(ZelkSendJob)

    void startManager(ZelkSendFileManager *manager);

    TCPConnection *m_server = nullptr;
    QList<ST_EmployeeInfo *> m_recipients;
    QMap<QString, ZelkTransFileInfo> m_files;
    QString m_description;
    QMap<quintptr, ZelkSendFileManager *> m_managers;
    QMap<quintptr, ZelkSendFileManager *> m_parked;
    QMap<quintptr, QString> m_notTaken;
    // Shared with the managers of the Send, which may outlive the job.
    std::shared_ptr<ZelkSendDigests> m_digests;
    bool m_starting = false;
    bool m_cancelled = false;
    QTimer *m_reaper = nullptr;
};
