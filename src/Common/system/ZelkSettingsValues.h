#pragma once

#include <QString>
#include <QVariant>

// Values of the program-wide "config.ini" (see ZelkConfigIni) and of any
// other INI file, read and written one call at a time.

// Settings of the program-wide "config.ini" (see ZelkConfigIni).
QString configIniValue(const QString &key, const QVariant &defaultValue);

// A whole number of "config.ini" (a period, a count): fallback when the key
// is missing or empty, is no number, does not fit an int, or is below
// minimum.
int configIniNumber(const QString &key, int fallback, int minimum = 1);

// False when the file could not be written (the value stays as stored).
bool setConfigIniValue(const QString &key, const QVariant &value);

QString cloudWebsiteSetting();

QString cloudWebsiteUrl();

// Base address of the API paths and the online-service host.
QString companionWebsiteSetting();

QString onlineServiceSiteSetting();

// Base address of a site named by its "config.ini" key (ZelkSiteSettings:
// "logWebsite", "VipWebsite", ...), blanks removed; the stand-in's address
// when the key is missing.
QString websiteSetting(const QString &key);

// The same on any INI file, opened for the one call.
QString settingsValue(const QString &iniPath, const QString &key, const QVariant &defaultValue);

bool setSettingsValue(const QString &iniPath, const QString &key, const QVariant &value);
