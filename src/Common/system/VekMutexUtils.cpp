/*
 * Wraps PlatformNamedMutex in two ways: static calls that hand an open mutex to the caller, and an
 * object that holds at most one mutex until it is destroyed or given another name. The holder
 * queries work from the remembered name, the other state queries from the held handle.
 */
#include "Common/system/VekMutexUtils.h"

#include "Platform/core/PlatformNamedMutex.h"

#include <QDebug>

#include <unistd.h>


VekMutexUtils::VekMutexUtils(QObject *parent)
    : QObject(parent)
{
}

VekMutexUtils::~VekMutexUtils()
{
    closeHandle(m_handle);
}

void VekMutexUtils::createNullDaclMutex(const QString &name, HANDLE *out)
{
    if (!out)
        return;
    *out = nullptr;
    // Ownership passes to the caller only on success; on failure the object is deleted here and
    // *out stays null.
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
    // The old mutex is released before the new one is tried, so a failed call leaves this object
    // holding nothing.
    closeHandle(m_handle);
    m_handle = nullptr;
    // Stored before the attempt, so otherHolders() can answer for this name even when creation
    // fails.
    m_name = name;
    auto *mutex = new PlatformNamedMutex;
    if (!mutex->create(name.toStdString())) {
        qWarning() << "cannot open mutex" << name;
        delete mutex;
        return false;
    }
    m_handle = mutex;
    return true;
}

bool VekMutexUtils::alreadyExisted() const
{
    return m_handle && m_handle->alreadyExisted();
}

bool VekMutexUtils::othersHold() const
{
    return m_handle && m_handle->othersHold();
}

QList<qint64> VekMutexUtils::otherHolders() const
{
    QList<qint64> others;
    if (m_name.isEmpty())
        return others;
    const long self = long(::getpid());
    for (long pid : PlatformNamedMutex::holderPids(m_name.toStdString())) {
        // A process listed twice is reported once.
        if (pid != self && !others.contains(pid))
            others << qint64(pid);
    }
    return others;
}

QList<qint64> VekMutexUtils::holdersOf(const QString &name)
{
    QList<qint64> holders;
    for (long pid : PlatformNamedMutex::holderPids(name.toStdString())) {
        if (!holders.contains(pid))
            holders << qint64(pid);
    }
    return holders;
}
