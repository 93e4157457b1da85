#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QString>

// One usage record as the uploader sends it (ZelkUserDataLogUtils).
struct ZELKCOMMONFUNC_EXPORT ZelkUserDataLog
{
    QString employeeId;  // "employeeId"
    QString customerId;  // sent only by the older form upload
    QString operation;   // "modularOperation"
    QString clientType;  // "clientType": "PC"
    QString remarks;     // "clientRemarks", followed by application
    QString modular;     // "clientModular"
    QString application; // "Zelk[V<file version>]\r\n"
    QString clientIp;    // "clientIp"
    QString recordTime;  // "recordTime": local "yyyy-MM-dd hh:mm:ss"
};
