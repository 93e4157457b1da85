#include "CommonFunc/ZelkNotification.h"

ZelkNotification::ZelkNotification()
    : createTime(QDateTime::currentDateTime())
{
}

ZelkNotification::ZelkNotification(const ZelkNotification &other) = default;

ZelkNotification &ZelkNotification::operator=(const ZelkNotification &other) = default;

ZelkNotification::~ZelkNotification() = default;
