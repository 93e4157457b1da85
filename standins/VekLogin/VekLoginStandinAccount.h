#pragma once

#include "Interfaces/TvUserInfo.h"
#include "Interfaces/VekLoginOption.h"
#include "Interfaces/VekLoginRecord.h"

#include <QList>
#include <QString>

// The account the stand-in signs in: read from the JSON file named by
// ZELK_LOGIN_ACCOUNT, or the built-in demo account when the variable is
// unset. ZELK_LOGIN_RESULT and ZELK_LOGIN_COMPANY override the file's
// "result" and "company" fields.
struct VekLoginStandinAccount
{
    enum class Result { Online, Offline, Fail, Cancel };

    QString account;
    QString name;
    QString loginCode;
    QString token;
    QString signOnText;
    QString organizationId;
    QString employeeId;
    QString avatarFile;
    QString firstText;
    QString messageServerHost;
    QString messageServerPort;
    qint32 onlineUserNumber = 0;
    qint32 onlineCompanyNumber = 0;
    qint32 role = VekLoginRecord::Employee;
    qint32 userId = 0;
    QList<VekLoginOption::Company> companies;
    QString companyId;
    Result result = Result::Online;
    int failCode = 1;
    bool autoLogin = true;

    static VekLoginStandinAccount demo();
    // False with a reason when the file cannot be read or is malformed.
    static bool load(VekLoginStandinAccount *out, QString *error);
    // The account of one file in the format above, without the variables.
    static bool loadFile(const QString &path, VekLoginStandinAccount *out, QString *error);

    VekLoginOption::Company company() const;
    VekLoginRecord record() const;
    TvUserInfo userInfo() const;
};
