#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QString>

// Process-unique identifier texts: "<ms since epoch>_<counter, 5+ digits>_<random, 5+ digits>".
class ZELKCOMMONFUNC_EXPORT TvGenerateUniqueId
{
public:
    TvGenerateUniqueId();
    TvGenerateUniqueId &operator=(const TvGenerateUniqueId &other);

    // Safe from any thread: the counter is atomic and the random part does
    // not depend on a per-thread seed.
    static QString Id();
    // "UPLOAD_" + Id(); the argument is not used.
    static QString UploadFileId(const QString &unused = QString());
};
