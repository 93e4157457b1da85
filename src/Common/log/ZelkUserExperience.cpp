#include "Common/log/ZelkUserExperience.h"

#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

#include <QVariant>

bool isUserExperienceEnabled()
{
    const QVariant stored = PlatformRegistry::value(ZelkUserExperienceSetting::KeyPath, ZelkUserExperienceSetting::Value);
    if (!stored.isValid())
        return true;
    // The settings layer writes a boolean as the text "true" or "false"; a
    // number may stand in for it.
    const QString text = stored.toString().trimmed();
    if (text.isEmpty())
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"))
        return false;
    return true;
}
