#pragma once

#include <QString>

// A city of the region dictionary: its element's tag name, code and branch.
struct VekRegionItem
{
    QString name;
    QString code;
    QString branchId;
};
