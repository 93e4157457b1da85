/*
 * Runs one update check on a worker thread: it finds the installed version, queries the service
 * over HTTP, parses the reply and then holds the result back for a minimum time. The steps hand
 * reply text, version and error state to each other through plain members without a lock, which is
 * why the owner must wait for the end of the run. Only the cancel flag is atomic. It works
 * together with the cancel signal: the flag is seen between steps, the signal wakes a waiting
 * query.
 */
#include "Update/ZelkUpdateCheckerThread.h"

#include "Base/ZelkConstants.h"
#include "Common/log/VekUserDataLogUtils.h"
#include "Common/system/ZelkVersionUtils.h"
#include "Platform/PlatformNames.h"
#include "Update/ZelkUpdateChecker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace {
const QString CheckFuncName = QStringLiteral("检测升级");
}

ZelkUpdateCheckerThread::ZelkUpdateCheckerThread(int minimumWaitMs, QObject *parent)
    : VekThread(parent)
    , m_minimumWaitMs(minimumWaitMs)
{
}

ZelkUpdateCheckerThread::~ZelkUpdateCheckerThread()
{
    // The check must be told to end before stopThread, or a query waiting in its event loop would
    // go on waiting for the network.
    m_cancelled = true;
    emit cancel();
    stopThread();
}

void ZelkUpdateCheckerThread::cancelCheckSlot()
{
    // The flag goes first: a loop woken by the signal while the flag was still false would report
    // a network error instead of the time-out.
    m_cancelled = true;
    emit cancel();
}

void ZelkUpdateCheckerThread::startCheck()
{
    // Cleared here, not when the thread begins: a cancel between the two
    // would be lost.
    m_cancelled = false;
    start(QThread::InheritPriority);
}

bool ZelkUpdateCheckerThread::cancelledBeforeAnswer()
{
    // Turns a cancel into the error state; true tells check() to return at once.
    if (!m_cancelled)
        return false;
    m_errorOccurred = true;
    m_errorText = QStringLiteral("超时");
    return true;
}

void ZelkUpdateCheckerThread::doRun()
{
    m_errorOccurred = false;
    m_errorText.clear();
    // An exception that left the thread's run would terminate the program. The exit is queued to
    // the application object, so it runs on that object's thread.
    try {
        check();
    } catch (...) {
        qWarning("update check raised an exception; ending");
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
}

void ZelkUpdateCheckerThread::check()
{
    // Stopped before the service answered, the check failed: it is never
    // "no new version".
    if (cancelledBeforeAnswer())
        return;
    // Without a core folder or an installed version the check ends early with no error set and no
    // query sent.
    const QString core = installedCoreFolder();
    if (core.isEmpty())
        return;
    const QString program = PlatformNames::nativePath(core + QStringLiteral("/Bin/Zelk.exe"));
    QString version = installedVersion(program);
    if (version.isEmpty()) {
        qDebug().noquote() << QStringLiteral("no installed version: ") + program;
        return;
    }
    // An installation that stopped midway left its journal: whatever the
    // main program's file says, the tree is not the new version, and the
    // update is offered again (its installer first undoes the rest).
    if (QFileInfo::exists(core + QStringLiteral("/.setup-journal"))) {
        qWarning().noquote() << QStringLiteral("an interrupted installation is pending; the update is offered again");
        version = QStringLiteral("0.0.0.0");
    }
    if (cancelledBeforeAnswer())
        return;
    m_currentVersion = version;
    checkUpdateForSelf();
    // Catches a cancel that lands after getUrlText has returned its text.
    if (cancelledBeforeAnswer())
        return;
    // Empty text is how getUrlText reports failure, be it a bad address, a transport error, an
    // unexpected status or an oversized body; all become the same network error.
    if (!m_replyText.isEmpty()) {
        m_versionInfo.replyReceived = 1;
        parseUpdateReply();
        // With the reply parsed, a cancel no longer makes the check fail; it only skips or
        // shortens the wait.
        if (!m_cancelled) {
            emit waitingMovie();
            waitMinimumTime();
        }
    } else {
        VekUserDataLogUtils::uploadAutoTraceInfo(CheckFuncName, QStringLiteral("Vek4.0失败"));
        m_errorOccurred = true;
        m_errorText = QStringLiteral("网络异常");
    }
}

void ZelkUpdateCheckerThread::checkUpdateForSelf()
{
    // With an empty base the address starts with a slash; getUrlText turns it away as relative,
    // and the check ends as a network error.
    const QString address = QStringLiteral("%1/%2").arg(updateServerBase(), ZelkApiPaths::UpdateInfoMain);
    VekUserDataLogUtils::uploadAutoTraceInfo(CheckFuncName, address);
    qDebug().noquote() << QStringLiteral("update query ") + address;
    m_replyText = getUrlText(address);
    VekUserDataLogUtils::uploadAutoTraceInfo(QStringLiteral("检测升级结果"), m_replyText);
    qDebug().noquote() << QStringLiteral("update reply ") + m_replyText;
}

QString ZelkUpdateCheckerThread::getUrlText(const QString &address)
{
    QUrl url(address, QUrl::StrictMode);
    // Redirects are followed by hand so that each hop can be counted and its scheme compared. With
    // MaxRedirects at 5, the rounds 0 to 4 may follow one and a sixth 302 ends the query, so at
    // most six requests go out.
    for (int redirects = 0;; ++redirects) {
        if (!url.isValid() || url.isRelative() || url.host().isEmpty())
            return QString();
        // Made here so that it belongs to the worker thread, and declared before the reply, which
        // is therefore destroyed first.
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, ZelkUserAgent);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        bool tooLarge = false;
        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Queued, because cancel is emitted from other threads and a quit() before exec() would
        // have no effect; a posted one is handled once the loop runs.
        connect(this, &ZelkUpdateCheckerThread::cancel, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
            if (received > MaxReplyBytes) {
                // Set before abort(), which emits finished and so quits the loop.
                tooLarge = true;
                reply->abort();
            }
        });
        // A cancel from before the connect shows in the flag, a later one arrives as the queued
        // quit, so neither is missed.
        if (!m_cancelled && !reply->isFinished())
            loop.exec();
        if (m_cancelled) {
            reply->abort();
            m_errorOccurred = true;
            m_errorText = QStringLiteral("超时");
            return QString();
        }
        if (!reply->isFinished() || tooLarge || reply->error() != QNetworkReply::NoError)
            return QString();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only 302 is followed; a 301 or 307 falls through to the status test below and ends the
        // query.
        if (status == 302) {
            if (redirects >= MaxRedirects) {
                qWarning("update query: too many redirects");
                return QString();
            }
            const QUrl next = url.resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location")), QUrl::StrictMode));
            // A step up from http to https is allowed; once on https, the query stays there.
            if (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
                qWarning("update query: redirect away from https refused");
                return QString();
            }
            url = next;
            continue;
        }
        if (status != 200)
            return QString();
        // Asking for one byte over the limit tells a full body from an oversized one: 1048576
        // bytes pass, 1048577 do not.
        const QByteArray body = reply->read(MaxReplyBytes + 1);
        if (body.size() > MaxReplyBytes)
            return QString();
        return decodeReplyBody(body, reply->rawHeader("Content-Type"));
    }
}

void ZelkUpdateCheckerThread::parseUpdateReply()
{
    const QString base = updateServerBase();
    // An unreadable reply sets no error; replyReceived alone shows that the service answered.
    if (!parseUpdateReplyText(m_replyText, m_currentVersion, base, &m_versionInfo))
        return;
    if (m_versionInfo.hasNewVersion)
        VekUserDataLogUtils::uploadAutoTraceInfo(CheckFuncName, QStringLiteral("检测到新版本"), m_versionInfo.fileVersion,
                                                 m_versionInfo.downloadUrl);
}

void ZelkUpdateCheckerThread::waitMinimumTime()
{
    // The clock starts after the reply, so the wait adds to the query's time: a query of 2000 ms
    // with a minimum of 1500 ms takes about 3500 ms.
    m_startTime = QDateTime::currentMSecsSinceEpoch();
    if (m_cancelled)
        return;
    // No event loop runs here to receive the cancel signal, so the flag is polled and a cancel is
    // noticed after about 10 ms.
    while (!m_cancelled && QDateTime::currentMSecsSinceEpoch() - m_startTime < m_minimumWaitMs)
        QThread::msleep(10);
}
