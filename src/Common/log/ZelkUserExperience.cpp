#include "Common/log/ZelkUserExperience.h"

#include "Platform/PlatformRegistry.h"
#include "Base/ZelkConstants.h"

// A DWORD may stand in for the text; an empty text counts as missing.
bool isUserExperienceEnabled()
{
    return PlatformRegistry::boolValue(ZelkUserExperienceSetting::KeyPath, ZelkUserExperienceSetting::Value, true);
}

bool setUserExperienceEnabled(bool enabled)
{
    return PlatformRegistry::setBool(ZelkUserExperienceSetting::KeyPath, ZelkUserExperienceSetting::Value, enabled);
}
