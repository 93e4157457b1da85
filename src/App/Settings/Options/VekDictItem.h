#pragma once

#include <QString>

// One entry of a fixed choice list of the user's profile.
struct VekDictItem
{
    QString code;
    QString name;
};
