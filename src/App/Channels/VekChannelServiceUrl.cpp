/*
 * Accepts an address only if it parses strictly, has a host and its scheme is http or https in
 * upper or lower case.
 */
#include "App/Channels/VekChannelServiceUrl.h"

#include <QUrl>

namespace VekChannelServiceUrl {

bool isAccepted(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !parsed.host().isEmpty();
}

} // namespace VekChannelServiceUrl
