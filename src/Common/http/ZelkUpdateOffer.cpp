/*
 * Turns the update service's JSON reply into a ZelkUpdateOffer or rejects it whole.
 * readUpdateOffer checks the envelope, then the type of each member, then their shapes, and then
 * compares the offered version with the installed one. Only a newer offer has its download path
 * checked against the base. The offer is filled after the last test, so a caller never sees a
 * half-read one.
 */
#include "Common/http/ZelkUpdateOffer.h"

#include "Common/system/ZelkVersionUtils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

bool isOfferedVersionText(const QString &version)
{
    static const QRegularExpression versionRe(QStringLiteral("^\\d+(\\.\\d+){1,3}$"));
    return versionRe.match(version).hasMatch();
}

bool isPackageExtension(const QString &extension)
{
    static const QRegularExpression extensionRe(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return extensionRe.match(extension).hasMatch();
}

bool isNewerVersion(const QString &offered, const QString &installed)
{
    return compareVersion(offered, installed) == 1;
}

namespace {

// Base and path are joined as plain text, so the leading slash keeps the path from lengthening the
// host: after a base ending in host "a", the path ".b/x" would give host "a.b". The joined text is
// then parsed again and compared with the base part by part. A base that carries user information
// is refused too.
bool isPackagePathOnBase(const QString &path, const QString &base)
{
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        return false;
    const QUrl baseUrl(base, QUrl::StrictMode);
    const QUrl full(base + path, QUrl::StrictMode);
    return baseUrl.isValid() && full.isValid() && !baseUrl.host().isEmpty() && full.scheme() == baseUrl.scheme()
           && full.host() == baseUrl.host() && full.port() == baseUrl.port() && full.userInfo().isEmpty();
}

} // namespace

bool readUpdateOffer(const QString &replyText, const QString &installedVersion, const QString &base,
                     ZelkUpdateOffer *offer)
{
    if (replyText.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(replyText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    // Comparing JSON values also compares their types, so the text "true" or the number 1 does not
    // count as success.
    if (root.value(QStringLiteral("success")) != QJsonValue(true))
        return false;
    const QJsonValue back = root.value(QStringLiteral("rightBackJson"));
    if (!back.isObject())
        return false;
    const QJsonObject o = back.toObject();

    static const QRegularExpression md5Re(QStringLiteral("^[0-9A-Fa-f]{32}$"));

    const QJsonValue version = o.value(QStringLiteral("fileVersion"));
    const QJsonValue description = o.value(QStringLiteral("fileDescription"));
    const QJsonValue updateType = o.value(QStringLiteral("updateType"));
    const QJsonValue fileName = o.value(QStringLiteral("fileName"));
    const QJsonValue fileSize = o.value(QStringLiteral("fileSize"));
    const QJsonValue md5 = o.value(QStringLiteral("fileMD5"));
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue url = o.value(QStringLiteral("downloadUrl"));
    if (!version.isString() || !description.isString() || !updateType.isDouble() || !fileName.isString()
        || !fileSize.isDouble() || !(md5.isString() || md5.isUndefined() || md5.isNull())
        || !(id.isString() || id.isDouble()) || !url.isString())
        return false;
    // JSON numbers arrive as doubles, which hold every whole number exactly up to 9007199254740992
    // (2 to the power 53). The range tests below come before the cast to qint64, which is
    // undefined for a value that does not fit; the comparison after the cast refuses fractions
    // such as 10.5.
    const double size = fileSize.toDouble();
    const QString name = fileName.toString();
    // The package's signature is its check; an MD5 is compared when the
    // reply carries one. A name without a dot is its own extension.
    const QString md5Text = md5.toString();
    if (!isOfferedVersionText(version.toString()) || (!md5Text.isEmpty() && !md5Re.match(md5Text).hasMatch()) || size < 1
        || size > 9007199254740992.0 || size != double(qint64(size))
        || !isPackageExtension(name.section(QLatin1Char('.'), -1)))
        return false;
    // An offer that is not newer still reads as valid: its path goes unchecked, and packageUrl is
    // left empty.
    const bool newer = isNewerVersion(version.toString(), installedVersion);
    if (newer && !isPackagePathOnBase(url.toString(), base))
        return false;

    offer->fileVersion = version.toString();
    offer->fileDescription = description.toString();
    offer->updateType = updateType.toInt();
    offer->fileName = name;
    offer->fileSize = qint64(size);
    offer->fileMD5 = md5Text;
    // The cast to qint64 makes a numeric id print as plain digits; as a double, 12345678 would
    // become "1.23457e+07".
    offer->id = id.isString() ? id.toString() : QString::number(qint64(id.toDouble()));
    offer->newer = newer;
    offer->packageUrl = newer ? base + url.toString() : QString();
    return true;
}
