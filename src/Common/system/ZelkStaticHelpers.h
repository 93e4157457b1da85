#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVariant>

class QWidget;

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

// Versions from the file's version block: "a.b.c.d" of its product
// numbers ("0.0.0.0" without a file or block) and its file-version text
// (empty without one).
QString fileVersionNumber(const QString &path);
QString fileVersionString(const QString &path);
// The comparison of offered and installed versions (the update checks, the
// updater's installer): 1 when a is newer, -1 when older or when the part
// counts differ, 0 when equal. Parts that are not numbers count as 0.
int compareVersion(const QString &a, const QString &b);
// Only for "never step back": whether a signed package is older than what
// is in place, where one of the two may be written with fewer parts ("1.5"
// against "1.2.0.0"); missing parts count as 0. 1 when a is newer, -1 when
// older, 0 when equal.
int compareVersionPadded(const QString &a, const QString &b);
// Formats into a buffer of 256 bytes (never more); returns the count of
// characters written, without the terminating zero; -1 on a format error.
int formatText256(char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Opens the URL (parsed leniently) with the desktop's handler.
void openUrl(const QString &url);
QWidget *topLevelParentWidget(QWidget *widget);
QString bstrToQString(const wchar_t *text);

// Takes the key out of the object; its text when it was a JSON string,
// else the default.
QString jsonStringValue(QJsonObject &object, const QString &key, const QString &defaultValue);
// kind 0: creation (the status change where the file system records no
// creation time), 2: last read, other: last modification. Invalid when the
// path does not exist.
QDateTime fileTime(const QString &path, int kind);
// Copies the folder's listed entries into target, recursively. Symbolic
// links are neither followed nor copied. A file replaces the same-named
// target file only once it is completely written; a failed copy leaves the
// old file. False at the first failure (files copied until then stay), when
// the source is no folder, or when the target lies inside the source.
bool copyDirectory(const QString &source, const QString &target);

// True when the configured check host ("Network/InternetCheckHost") accepts
// a connection within the configured time-out.
bool isInternetReachable();
// There is no account control to read here: always false, writes nothing.
bool isUacEnabled();
bool is64BitWindows();
// The distribution's name + " " + service pack (none here) + " " + "64位"/"32位".
QString osProductName();
