#pragma once

#include <QString>

// One colleague the search may list: id, name and the presence picture
// shown beside the name.
struct ZelkEmployeeSearchCandidate
{
    QString employeeId;
    QString name;
    QString iconPath;
};
