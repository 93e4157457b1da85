/*
 * Makes one request on a worker thread and turns the JSON reply into a package address and
 * checksum. doRun chains the two static helpers, which keep no state and can be called without a
 * thread. Each failure ends as an empty address in the one signal, so the receiver has a single
 * case to test.
 */
#include "App/Settings/Skins/VekSingleThread.h"

#include "Base/ZelkConstants.h"
#include "Common/http/ZelkDownloadManager.h"
#include "Common/system/ZelkSettingsValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

VekSingleThread::VekSingleThread(int page, QObject *parent)
    : VekThread(parent)
    , m_nPage(page)
{
}

// Called here because doRun belongs to this class and reads m_nPage; the thread must not reach
// them once this part is destroyed.
VekSingleThread::~VekSingleThread()
{
    stopThread();
}

QString VekSingleThread::requestUrl(int page)
{
    QString base = websiteSetting(ZelkSiteSettings::SkinWebsiteKey);
    // Trailing slashes go, however many there are, since the path below brings its own.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // arg() applies to the literal alone, so a percent sign in the setting is left as it is.
    return base + QStringLiteral("/api/v1/skin/4?page=%1&per_page=1").arg(page);
}

QString VekSingleThread::downloadUrlFromReply(const QString &body, QString *md5)
{
    // Cleared first, so each early return leaves no checksum of an earlier call behind.
    if (md5)
        md5->clear();
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    if (!doc.isObject())
        return QString();
    const QJsonObject reply = doc.object();
    const QJsonValue result = reply.value(QLatin1String("result"));
    // Only a JSON true passes; the number 1 or the text "true" counts as failure.
    if (!result.isBool() || !result.toBool())
        return QString();
    const QJsonArray skins = reply.value(QLatin1String("skins")).toArray();
    if (skins.isEmpty() || !skins.first().isObject())
        return QString();
    const QJsonObject skin = skins.first().toObject();
    const QJsonValue address = skin.value(QLatin1String("download_url"));
    if (!address.isString())
        return QString();
    // Only a web address is fetched; a file or other scheme counts as none.
    const QString text = address.toString().trimmed();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    if (md5)
        *md5 = skin.value(QLatin1String("md5")).toString().trimmed();
    return text;
}

void VekSingleThread::doRun()
{
    const QString body = ZelkDownloadManager::httpGet(requestUrl(m_nPage));
    QString md5;
    const QString url = downloadUrlFromReply(body, &md5);
    emit sigDoneGetSkinDownURL(url, md5);
}
