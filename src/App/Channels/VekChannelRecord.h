#pragma once

#include <QString>

// One channel of "channel.ini": a page library, a web address or a program.
struct VekChannelRecord
{
    int id = 0;
    QString name;
    // Types 3 and 4: the web address; every other type: the full path of the
    // channel's file under the name the data gives it (".../Channels/X/X.dll",
    // mapped by PlatformNames where it is loaded); empty when the entry's file
    // name was refused.
    QString path;
    QString iconPath;
    QString iconName;
    int type = 0;
    int activeID = 0;

    enum Type { NativePage = 0, Program = 1, SoftwareManager = 2, WebLink = 3, WebPage = 4 };
};
