/*
 * Runs updates without the updater's main window, as a thin layer over one unattended
 * ZelkUpdateJob. Both start methods first register a message window, so other programs can reach
 * the job from its beginning. A silent update then goes straight to the job, while a forced
 * install goes to the shared ZelkUpdateInstaller, whose start or cancel signal comes back to a
 * slot here that writes an answer and passes the decision to the job. Either way the job's
 * finished signal leaves as jobFinished. The query for a pending forced update just asks the
 * installer and starts no job.
 */
#include "Update/ZelkAutoCheckUpdate.h"

#include "Base/ZelkProcessMessages.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Update/VekUpdateMainWindow.h"
#include "Update/ZelkUpdateInstaller.h"
#include "Update/ZelkUpdateJob.h"

#include <QDebug>

#include <cstdio>

ZelkAutoCheckUpdate::ZelkAutoCheckUpdate(QObject *parent)
    : QObject(parent)
    , m_job(new ZelkUpdateJob(ZelkUpdateJob::Kind::Unattended, this))
{
    connect(m_job, &ZelkUpdateJob::finished, this, &ZelkAutoCheckUpdate::jobFinished);
}

ZelkAutoCheckUpdate::~ZelkAutoCheckUpdate()
{
    if (m_window)
        m_window->removeProp(VekUpdateMainWindow::frameProperty());
}

void ZelkAutoCheckUpdate::answerWindowMessages()
{
    if (m_window)
        return;
    m_window = new PlatformMessageReceiver(this);
    m_window->setHandler([this](const PlatformWindowMessage &message) { return handleWindowMessage(message); });
    // Published last, so a program that finds the window by this property meets a handler that is
    // already set.
    m_window->setProp(VekUpdateMainWindow::frameProperty(), m_window->handle());
}

qint64 ZelkAutoCheckUpdate::handleWindowMessage(const PlatformWindowMessage &message)
{
    if (message.message == ZelkWindowMessages::UpdaterBusyQuery)
        return m_job->answerBusyQuery() ? 1 : 0;
    if (message.message != ZelkWindowMessages::Close)
        return 0;
    if (m_job->installing()) {
        // The job ends by itself once the installer has.
        qDebug("close requested while installing; the installation goes on");
        return 0;
    }
    qDebug("close requested by message");
    // Queued, so the sender has its 1 before the job ends. With m_job as the context the call is
    // dropped if the job is deleted first.
    QMetaObject::invokeMethod(m_job, [job = m_job] { job->endWith(0); }, Qt::QueuedConnection);
    return 1;
}

bool ZelkAutoCheckUpdate::jobEnded() const
{
    return m_job->hasEnded();
}

int ZelkAutoCheckUpdate::exitCode() const
{
    return m_job->exitCode();
}

void ZelkAutoCheckUpdate::writeAnswer(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    // Standard output is usually buffered when it goes to a pipe, so without the flush a waiting
    // reader could get the answer only at exit.
    std::fflush(stdout);
    emit answered(text);
}

void ZelkAutoCheckUpdate::reportForceInstallState()
{
    const bool pending = ZelkUpdateInstaller::instance()->hasPendingForcedUpdate();
    writeAnswer(pending ? QStringLiteral("HasForceInstall") : QStringLiteral("HasntForceInstall"));
}

void ZelkAutoCheckUpdate::startSilentUpdate()
{
    answerWindowMessages();
    m_job->start();
}

void ZelkAutoCheckUpdate::handleDownloadSpeed(int nSpeed, int nPercentage)
{
    m_job->onDownloadProgress(nSpeed, nPercentage);
}

// --- forced install --------------------------------------------------------

void ZelkAutoCheckUpdate::startForceInstall()
{
    answerWindowMessages();
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    m_job->followInstaller();
    // Connected before forceInstall(), or a signal sent during that call would be lost. The
    // installer is shared, and UniqueConnection keeps a second start from writing each answer
    // twice.
    connect(installer, &ZelkUpdateInstaller::startInstall, this, &ZelkAutoCheckUpdate::startForceInstallVek,
            Qt::UniqueConnection);
    connect(installer, &ZelkUpdateInstaller::cancelInstall, this, &ZelkAutoCheckUpdate::cancelForceInstallVek,
            Qt::UniqueConnection);
    installer->forceInstall();
}

void ZelkAutoCheckUpdate::startForceInstallVek(bool silent, const QString &downloadPath)
{
    writeAnswer(QStringLiteral("ForceUpdate"));
    m_job->startInstallVek(silent, downloadPath);
}

void ZelkAutoCheckUpdate::cancelForceInstallVek()
{
    // The same word as for an accepted install, so a reader can't tell the two apart by it. Ending
    // with 0 counts the refusal as success.
    writeAnswer(QStringLiteral("ForceUpdate"));
    m_job->endWith(0);
}
