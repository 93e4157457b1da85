#include "Update/ZelkAutoCheckUpdate.h"

#include "Update/ZelkUpdateInstaller.h"
#include "Update/ZelkUpdateJob.h"

#include <cstdio>

ZelkAutoCheckUpdate::ZelkAutoCheckUpdate(QObject *parent)
    : QObject(parent)
    , m_job(new ZelkUpdateJob(ZelkUpdateJob::Kind::Unattended, this))
{
    connect(m_job, &ZelkUpdateJob::finished, this, &ZelkAutoCheckUpdate::jobFinished);
}

ZelkAutoCheckUpdate::~ZelkAutoCheckUpdate() = default;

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
    m_job->start();
}

void ZelkAutoCheckUpdate::handleDownloadSpeed(int nSpeed, int nPercentage)
{
    m_job->onDownloadProgress(nSpeed, nPercentage);
}

// --- forced install --------------------------------------------------------

void ZelkAutoCheckUpdate::startForceInstall()
{
    ZelkUpdateInstaller *installer = ZelkUpdateInstaller::instance();
    m_job->followInstaller();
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
    writeAnswer(QStringLiteral("ForceUpdate"));
    m_job->endWith(0);
}
