#include "Common/system/VekMutexUtils.h"

#include "Platform/core/PlatformNamedMutex.h"
#include "Platform/windowmessage/PlatformRuntimeWatch.h"

#include <QDebug>
#include <QFile>

#include <unistd.h>


VekMutexUtils::VekMutexUtils(QObject *parent)
    : QObject(parent)
{
}

VekMutexUtils::~VekMutexUtils()
{
    PlatformRuntimeWatch::unwatchFile(m_watch);
    closeHandle(m_handle);
}

void VekMutexUtils::createNullDaclMutex(const QString &name, HANDLE *out)
{
    if (!out)
        return;
    *out = nullptr;
    auto *mutex = new PlatformNamedMutex;
    if (!mutex->create(name.toStdString())) {
        qWarning() << "cannot open mutex" << name;
        delete mutex;
        return;
    }
    *out = mutex;
}

void VekMutexUtils::closeHandle(HANDLE handle)
{
    delete handle;
}

bool VekMutexUtils::isMutexExist(const QString &name)
{
    return PlatformNamedMutex::exists(name.toStdString());
}

bool VekMutexUtils::createMutex(const QString &name)
{
    PlatformRuntimeWatch::unwatchFile(m_watch);
    m_watch = 0;
    closeHandle(m_handle);
    m_handle = nullptr;
    m_name = name;
    auto *mutex = new PlatformNamedMutex;
    if (!mutex->createAnchored(name.toStdString())) {
        qWarning() << "cannot open mutex" << name;
        delete mutex;
        return false;
    }
    m_handle = mutex;
    if (m_handle->holderOutOfPlace()) {
        qInfo().noquote() << "the holders of" << name << "have not set up again in the runtime folder; waking them";
        PlatformRuntimeWatch::wakeOthers();
        return true;
    }
    m_watch = PlatformRuntimeWatch::watchFile(QFile::decodeName(m_handle->heldPath().c_str()));
    if (PlatformRuntimeWatch *watch = PlatformRuntimeWatch::instance())
        connect(watch, &PlatformRuntimeWatch::renewed, this, &VekMutexUtils::holdAgain, Qt::UniqueConnection);
    return true;
}

void VekMutexUtils::holdAgain()
{
    if (!m_handle)
        return;
    const PlatformNamedMutex::Renewal renewal = m_handle->renew();
    if (renewal == PlatformNamedMutex::Renewal::InPlace)
        return;
    PlatformRuntimeWatch::unwatchFile(m_watch);
    m_watch = 0;
    switch (renewal) {
    case PlatformNamedMutex::Renewal::InPlace:
        break;
    case PlatformNamedMutex::Renewal::Renewed:
        qInfo().noquote() << "the runtime folder was made again; holding" << m_name << "there again";
        m_watch = PlatformRuntimeWatch::watchFile(QFile::decodeName(m_handle->heldPath().c_str()));
        break;
    case PlatformNamedMutex::Renewal::TakenByOther:
        // Not fought over, and said once: this object keeps what it holds.
        qWarning().noquote() << "the runtime folder was made again and another process took" << m_name
                             << "there meanwhile; this one keeps running as it is";
        disconnect(PlatformRuntimeWatch::instance(), nullptr, this, nullptr);
        break;
    case PlatformNamedMutex::Renewal::Failed:
        qWarning().noquote() << "the runtime folder was made again but" << m_name << "cannot be taken there";
        break;
    }
}

bool VekMutexUtils::alreadyExisted() const
{
    return m_handle && m_handle->alreadyExisted();
}

bool VekMutexUtils::holderOutOfPlace() const
{
    return m_handle && m_handle->holderOutOfPlace();
}

QList<qint64> VekMutexUtils::otherHolders() const
{
    QList<qint64> others;
    if (m_name.isEmpty())
        return others;
    const long self = long(::getpid());
    const std::string name = m_name.toStdString();
    for (const std::vector<long> &pids : {PlatformNamedMutex::holderPids(name), PlatformNamedMutex::anchorHolderPids(name)}) {
        for (long pid : pids) {
            if (pid != self && !others.contains(pid))
                others << qint64(pid);
        }
    }
    return others;
}
