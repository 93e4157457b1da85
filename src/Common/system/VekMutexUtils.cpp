#include "Common/system/VekMutexUtils.h"

#include "Platform/core/PlatformNamedMutex.h"

#include <QDebug>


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

void VekMutexUtils::createMutex(const QString &name)
{
    closeHandle(m_handle);
    m_handle = nullptr;
    createNullDaclMutex(name, &m_handle);
}
