#pragma once

#include "FileTrans/Engine/TCPServiceServerListen.h"
#include "FileTrans/Engine/ZelkReceiveJob.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QTimer>

#include <functional>

// The receiving side of the test agent: numbers every reception the listen
// service shows, reports what happens to it as events and takes the
// commands
//   {"cmd":"accept","job":1,"folder":"/path"}   folder optional: the default
//   {"cmd":"refuse","job":1}
//   {"cmd":"close","job":1}                      the owner is done with it
// Events: offer, file start (offset, skipped), progress (twice a second
// while files arrive), file end (md5, ok), history (transId), result (state),
// not taken (an offer refused before it was shown: the text its user reads).
class ZelkAgentReceiver : public QObject
{
public:
    using Say = std::function<void(const QJsonObject &)>;

    ZelkAgentReceiver(TCPServiceServerListen *listen, Say say)
        : m_say(std::move(say))
    {
        if (listen) {
            connect(listen, &TCPServiceServerListen::sigReceiveJob, this, &ZelkAgentReceiver::take);
            connect(listen, &TCPServiceServerListen::sigOfferNotTaken, this,
                    [this](const QString &text) { m_say({{"event", "not taken"}, {"text", text}}); });
            m_say({{"event", "listening"}, {"port", int(listen->serverPort())}});
        }
    }

    // True when the command was one of the receiving side's.
    bool command(const QString &cmd, const QJsonObject &c)
    {
        if (cmd != "accept" && cmd != "refuse" && cmd != "close")
            return false;
        ZelkReceiveJob *job = m_jobs.value(c.value("job").toInt());
        if (!job) {
            m_say({{"event", "error"}, {"detail", "no such job"}});
            return true;
        }
        if (cmd == "accept")
            m_say({{"event", "accepted"}, {"job", c.value("job")}, {"ok", job->accept(c.value("folder").toString())}});
        else if (cmd == "refuse")
            job->refuse();
        else
            job->close();
        return true;
    }

private:
    void take(ZelkReceiveJob *job)
    {
        const int id = ++m_lastId;
        m_jobs.insert(id, job);
        QJsonArray items;
        for (const ZelkTransFileInfo &item : job->items())
            items.append(QJsonObject{{"name", item.fileName}, {"type", item.fileType}, {"count", item.fileCount},
                                     {"size", double(item.fileSize)}});
        m_say({{"event", "offer"}, {"job", id}, {"sender", job->sender().employeeId}, {"name", job->senderName()},
               {"from", job->peerAddress().toString()}, {"description", job->description()}, {"items", items}});
        connect(job, &ZelkReceiveJob::sigFileStarted, this,
                [this, id](const QString &path, const QString &target, qint64 offset, bool skipped) {
                    m_say({{"event", "file start"}, {"job", id}, {"path", path}, {"target", target},
                           {"offset", double(offset)}, {"skipped", skipped}});
                });
        connect(job, &ZelkReceiveJob::sigFileEnded, this,
                [this, id](const QString &path, const QString &target, const QString &md5, bool ok) {
                    m_say({{"event", "file end"}, {"job", id}, {"path", path}, {"target", target}, {"md5", md5},
                           {"ok", ok}});
                });
        connect(job, &ZelkReceiveJob::sigHistory, this,
                [this, id](int transId) { m_say({{"event", "history"}, {"job", id}, {"transId", transId}}); });
        auto *progress = new QTimer(job);
        progress->setInterval(500);
        QPointer<ZelkReceiveJob> guard(job);
        connect(progress, &QTimer::timeout, this, [this, id, guard] {
            if (guard && guard->status().state == ZelkTransStatusInfo::Transferring)
                m_say({{"event", "progress"}, {"job", id}, {"done", double(guard->status().doneBytes)},
                       {"current", double(guard->status().currentBytes)}, {"files", guard->status().doneFiles}});
        });
        progress->start();
        connect(job, &ZelkReceiveJob::sigFinished, this, [this, id, progress](int state) {
            progress->stop();
            m_say({{"event", "result"}, {"job", id}, {"state", state}, {"text", ZelkTransStatusInfo::stateText(state)}});
        });
        connect(job, &QObject::destroyed, this, [this, id] { m_jobs.remove(id); });
    }

    Say m_say;
    int m_lastId = 0;
    QMap<int, QPointer<ZelkReceiveJob>> m_jobs;
};
