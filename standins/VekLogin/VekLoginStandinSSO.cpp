#include "VekLoginStandinSSO.h"
#include "VekLoginStandinCallLog.h"

#include "VekLoginStandinOption.h"

#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>

VekLoginStandinSSO *VekLoginStandinSSO::instance()
{
    static VekLoginStandinSSO sso;
    return &sso;
}

long VekLoginStandinSSO::ticketUrl(const wchar_t *url, wchar_t **result)
{
    VekLoginStandinCallLog::record("ticketUrl");
    if (!result)
        return 1;
    *result = nullptr;
    if (!url)
        return 1;
    const VekLoginRecord record = *VekLoginStandinOption::instance()->currentUser();
    QUrl target(QString::fromWCharArray(url));
    if (record.loginCode.isEmpty() || !target.isValid())
        return 1;
    QUrlQuery query(target);
    query.addQueryItem(QStringLiteral("ticket"), QStringLiteral("ST-") + record.loginCode);
    target.setQuery(query);
    const std::wstring text = target.toString(QUrl::FullyEncoded).toStdWString();
    auto *copy = static_cast<wchar_t *>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return 1;
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    *result = copy;
    return 0;
}
