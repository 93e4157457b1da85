#pragma once

#include <QString>

// One channel with a newer package, as the channel service offered it.
struct VekChannelUpdateItem
{
    int cId = 0;       // "c_id" (a decimal number in a JSON string)
    int dbid = 0;      // reported back once installed
    QString name;      // base name of the channel's file in the local list
    QString path;      // the channel's "path" key in the local list
    QString version;   // the package version
    QString url;       // the package address
    QString md5;       // the package's expected MD5, empty when not offered
};
