/*
 * Registers the updater's embedded resources once per process, even when several threads ask
 * together, and builds resource paths without looking them up.
 */
#include "Update/ZelkUpdateResources.h"

#include <QLatin1String>
#include <QtGlobal>

#include <mutex>

static void registerUpdateResources()
{
    Q_INIT_RESOURCE(ZelkUpdate);
}

void initUpdateResources()
{
    static std::once_flag once;
    std::call_once(once, registerUpdateResources);
}

QString updateResource(const char *name)
{
    return QStringLiteral(":/Resource/Resource/") + QLatin1String(name);
}
