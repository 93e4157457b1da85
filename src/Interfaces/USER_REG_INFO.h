#pragma once

#include <QMetaType>
#include <QString>

// Argument of VekLoginIntf::sigUpdateUserData: what the login library
// changed in the user's registration data.
struct USER_REG_INFO
{
    QString loginCode;
    QString userName;
};

Q_DECLARE_METATYPE(USER_REG_INFO)
