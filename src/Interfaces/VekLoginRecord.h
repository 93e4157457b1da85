#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The current-login record as the login library hands it out. Fields keep
// their order; the comment of each gives its position (text 8 is the token,
// text 11 the login code and so on), which is how callers name them.
// Every reader copies the record at once (see VekLoginLibrary::copyCurrentUser).
struct VekLoginRecord
{
    QString text0;               // 0
    QString cloudAccountId;      // 1
    QString userName;            // 2
    QString text3;               // 3
    QString text4;               // 4
    QString accountLine;         // 5: second line of the user popups
    QString text6;               // 6
    QString text7;               // 7
    QString token;               // 8: sent with signed web requests
    QString text9;               // 9
    QString text10;              // 10
    QString loginCode;           // 11: account key, per-user folder names
    QString signOnText;          // 12: passed with the login code to the online-service sign-on
    QString text13;              // 13
    QString avatarFile;          // 14: local path, may be empty
    QString companyId;           // 15: the company (customer) id
    QString companyLine;         // 16
    QString text17;              // 17: read by the membership worker
    QString text18;              // 18
    QString text19;              // 19
    QString employeeId;          // 20
    QString text21;              // 21: read by the membership worker
    QString text22;              // 22: read by the membership worker
    QString text23;              // 23
    QString messageServerHost;   // 24
    QString messageServerPort;   // 25
    qint32 onlineUserNumber = 0;    // 26
    qint32 onlineCompanyNumber = 0; // 27
    qint32 role = 0;                // 28: 0 boss, 1 manager, 2 employee, 3 or more other
    QString text29;              // 29
    std::array<quint8, 12> flags{}; // 30: as the login library sets them

    // Byte of flags read by the title bar.
    static constexpr int ProgressControlFlag = 10;

    enum Role { Boss = 0, Manager = 1, Employee = 2 };
};
