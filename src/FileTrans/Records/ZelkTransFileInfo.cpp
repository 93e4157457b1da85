/*
 * Maps the type word of a transfer entry to its Chinese label.
 */
#include "FileTrans/Records/ZelkTransFileInfo.h"

QString ZelkTransFileInfo::typeText() const
{
    if (fileType == QLatin1String("FILE"))
        return QStringLiteral("文件");
    if (fileType == QLatin1String("DIR"))
        return QStringLiteral("文件夹");
    return QStringLiteral("未知");
}
