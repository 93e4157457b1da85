/*
 * Reads and writes settings as trimmed text, through ZelkConfigIni for the shared file and through
 * a short-lived QSettings for an INI file given by path. The site getters and configIniNumber()
 * are thin layers that supply a key, a default or a range check. No value is kept here between
 * calls.
 */
#include "Common/system/ZelkSettingsValues.h"

#include "Common/system/ZelkConfigIni.h"
#include "Base/ZelkConstants.h"

#include <QSettings>

QString configIniValue(const QString &key, const QVariant &defaultValue)
{
    return ZelkConfigIni::value(key, defaultValue, true).toString().trimmed();
}

int configIniNumber(const QString &key, int fallback, int minimum)
{
    bool ok = false;
    const int value = configIniValue(key, fallback).toInt(&ok);
    // With fallback 5 and minimum 1, "30" gives 30, while "0" and "abc" give 5.
    return ok && value >= minimum ? value : fallback;
}

bool setConfigIniValue(const QString &key, const QVariant &value)
{
    return ZelkConfigIni::setValue(key, value);
}

QString cloudWebsiteSetting()
{
    return ZelkConfigIni::value(ZelkSiteSettings::CloudWebsiteKey, ZelkSiteSettings::CloudWebsiteDefault, false)
        .toString()
        .trimmed();
}

QString cloudWebsiteUrl()
{
    return cloudWebsiteSetting();
}

QString companionWebsiteSetting()
{
    return configIniValue(ZelkSiteSettings::CompanionWebsiteKey, ZelkSiteSettings::CompanionWebsiteDefault);
}

QString onlineServiceSiteSetting()
{
    return configIniValue(ZelkSiteSettings::OnlineServiceSiteKey, ZelkSiteSettings::OnlineServiceSiteDefault);
}

QString websiteSetting(const QString &key)
{
    return configIniValue(key, ZelkSiteSettings::StandinWebsiteDefault).trimmed();
}

QString settingsValue(const QString &iniPath, const QString &key, const QVariant &defaultValue)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    // Picks up changes that another process has written to the file before the value is read.
    settings.sync();
    return settings.value(key, defaultValue).toString().trimmed();
}

bool setSettingsValue(const QString &iniPath, const QString &key, const QVariant &value)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setValue(key, value);
    // Writes at once, so that the status below reports this write; otherwise it would be left to
    // the destructor, after the result is returned.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
