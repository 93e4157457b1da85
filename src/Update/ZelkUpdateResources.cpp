#include "Update/ZelkUpdateResources.h"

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
