#pragma once

#include "CommonFunc/ZelkNotification.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Takes arbitrary bytes as the JSON text of a notification push, read as
// the notification window reads it. Shared by the libFuzzer target and the
// notification unit test.
namespace NotificationFuzz {

// Returns 1 when a notification was read, 0 when the text is refused.
inline int run(const uint8_t *data, size_t size)
{
    ZelkNotification n;
    return ZelkNotification::fromJson(QByteArray(reinterpret_cast<const char *>(data), int(size)), &n) ? 1 : 0;
}

} // namespace NotificationFuzz
