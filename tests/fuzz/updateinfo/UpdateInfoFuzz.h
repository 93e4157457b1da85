#pragma once

#include "Update/ZelkUpdateChecker.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Takes arbitrary bytes as the update service's reply, as the updater's
// check does: the body is decoded by its Content-Type (bit 0 of the first
// byte: "charset=utf-8", else none, which means GBK), then parsed against
// an installed version and the service's base address. Shared by the
// libFuzzer target and the checker's unit test.
namespace UpdateInfoFuzz {

// Returns 1 when a newer version was offered, 0 for a reply that names no
// newer one, -1 for a reply refused.
inline int run(const uint8_t *data, size_t size)
{
    if (size < 1)
        return -1;
    const QByteArray contentType = (data[0] & 1) ? QByteArrayLiteral("application/json;charset=UTF-8")
                                                 : QByteArrayLiteral("application/json");
    const QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const QString text = decodeReplyBody(body, contentType);
    ZelkNewVersionInfo info;
    if (!parseUpdateReplyText(text, QStringLiteral("2.0.0.1"), QStringLiteral("http://127.0.0.1:8090"), &info))
        return -1;
    // What the updater builds from a reply: the package's name and path.
    if (info.hasNewVersion
        && (!info.downloadUrl.startsWith(QLatin1String("http://127.0.0.1:8090/")) || info.fileName.isEmpty()))
        __builtin_trap();
    return info.hasNewVersion ? 1 : 0;
}

} // namespace UpdateInfoFuzz
