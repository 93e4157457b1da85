#pragma once

#include <QString>

// Addresses the channel service hands out (the new list, packages): http
// or https with a host; anything else is refused.
namespace VekChannelServiceUrl {
bool isAccepted(const QString &url);
} // namespace VekChannelServiceUrl
