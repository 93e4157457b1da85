/*
 * Checks web addresses and hands them to the preferred browser or, when none is found, to the
 * desktop's handler. The signed-in openings first build their address, either with the token in
 * the query or by trading the access token for a login token, and then go through
 * OpenUrlOnBrowser, which makes the http(s) check. A refusal or a failed start becomes a number
 * that showFailure turns into clipboard text and a message box.
 */
#include "CommonFunc/TvOauthTorvanUrl.h"

#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Common/http/ZelkHttpUtils.h"
#include "Common/system/TvEnumBrowsers.h"
#include "Common/system/ZelkSettingsValues.h"
#include "Common/system/ZelkDesktopUtils.h"
#include "Platform/PlatformShell.h"
#include "Base/ZelkConstants.h"

#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString BoxTitle = QStringLiteral("打开浏览器error");
// Failure codes as the shell reports them.
constexpr int NoProgram = 2;
constexpr int BadUrl = 27;
constexpr int NoAssociation = 31;
// A login token longer than this is not one.
constexpr int MaxLoginTokenLength = 64;

// Encodes everything but letters, digits and -._~ as UTF-8 bytes, so "a b&c" becomes "a%20b%26c".
// The result is plain ASCII, which makes the Latin-1 conversion lossless.
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// "<site>/login/jumpToHomeWithId?accessToken=..&customerId=..", the values
// percent-encoded.
QString membershipPage(const QString &site, const QString &token, const QString &customerId)
{
    // An empty site leaves an address without scheme and host, which OpenUrlOnBrowser refuses with
    // code 27.
    QUrl url(site.trimmed() + QStringLiteral("/login/jumpToHomeWithId"), QUrl::TolerantMode);
    QUrlQuery query;
    // QUrlQuery leaves a plus sign as it is, and many servers read that as a space; encoded
    // beforehand, "a+b" travels as "a%2Bb".
    query.addQueryItem(QStringLiteral("accessToken"), encoded(token));
    query.addQueryItem(QStringLiteral("customerId"), encoded(customerId));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

bool TvOauthTorvanUrl::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Text without a scheme, such as "host/page", parses as a relative path and fails here, as do
    // file: and mailto: addresses.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

TvOauthTorvanUrl::TvOauthTorvanUrl() = default;

TvOauthTorvanUrl &TvOauthTorvanUrl::operator=(const TvOauthTorvanUrl &) = default;

// Codes 2 and 31 share one text, so a browser that did not start and a desktop handler that failed
// differ only in the number showFailure appends. A code outside the table gives an empty text,
// which leaves just the number.
QString TvOauthTorvanUrl::GetErrorInfoWithCode(int code)
{
    switch (code) {
    case 0:
    case 8:
        return QStringLiteral("系统内存不足!");
    case 2:
    case 3:
    case 11:
    case 31:
    case 32:
        return QStringLiteral("未找到对应程序！");
    case 5:
        return QStringLiteral("操作系统拒绝访问！");
    case 26:
        return QStringLiteral("共享违规");
    case 27:
        return QStringLiteral("网址非法或文件名关联不完整！");
    case 28:
        return QStringLiteral("超时！");
    case 29:
        return QStringLiteral("DDE 事务失败！");
    case 30:
        return QStringLiteral("正在处理其他 DDE 事务而不能完成该 DDE 事务！");
    default:
        return QString();
    }
}

void TvOauthTorvanUrl::showFailure(const QString &url, int code)
{
    // A program without windows has no clipboard and no box to show.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // The clipboard is filled before the modal box opens, because the box tells the user to paste
    // the address while this call is still waiting.
    QGuiApplication::clipboard()->setText(url);
    showInformationBox(nullptr, BoxTitle,
                       GetErrorInfoWithCode(code) + QString::number(code)
                           + QStringLiteral("。\n网址已放入剪贴板，请直接打开浏览器在地址栏中粘贴网址以进行页面访问！"));
}

void TvOauthTorvanUrl::OpenUrlOnBrowser(const QString &urlText)
{
    const QUrl url(urlText.trimmed(), QUrl::TolerantMode);
    if (!isWebUrl(url)) {
        // Never handed to a program: only web pages are opened here.
        qCritical("TvOauthTorvanUrl::OpenUrlOnBrowser: refused, not an http(s) address (result %d)", BadUrl);
        showFailure(urlText, BadUrl);
        return;
    }
    // The fully encoded form goes to the browser and, after a failed start, to the clipboard; a
    // refused address is shown as it was given.
    const QString address = url.toString(QUrl::FullyEncoded);
    // Read afresh at every opening (a small file), so a browser installed
    // or removed while the program runs is taken into account.
    const QString browser = TvEnumBrowsers::preferredBrowserPath(TvEnumBrowsers::GetAllBrowsers());
    // 0 means success and suppresses the box. The desktop's handler is tried only when no browser
    // path was found; a browser that does not start is reported as code 2 instead.
    int failure = 0;
    if (!browser.isEmpty()) {
        // One argument: no shell parses the address.
        if (!QProcess::startDetached(browser, {address}))
            failure = NoProgram;
    } else if (!PlatformShell::openUrl(url)) {
        failure = NoAssociation;
    }
    if (browser.isEmpty())
        qCritical("TvOauthTorvanUrl::OpenUrlOnBrowser: result %d (the desktop's handler)", failure);
    else
        qCritical("TvOauthTorvanUrl::OpenUrlOnBrowser: result %d, browser %s", failure, qUtf8Printable(browser));
    if (failure)
        showFailure(address, failure);
}

void TvOauthTorvanUrl::OpenVipUrlOnBrowser(QString token, QString customerId)
{
    OpenUrlWithCompantyOnBrowser(websiteSetting(ZelkSiteSettings::VipWebsiteKey), token, customerId);
}

void TvOauthTorvanUrl::OpenUrlWithCompantyOnBrowser(QString site, QString token, QString customerId)
{
    // Without a QApplication an empty token ends the call silently, as no box can be shown.
    if (token.isEmpty()) {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            showInformationBox(nullptr, BoxTitle, QStringLiteral("您当前处于离线状态，请登录！"));
        return;
    }
    OpenUrlOnBrowser(membershipPage(site, token, customerId));
}

void TvOauthTorvanUrl::OpenTorvanUrlOnBrowser(QString accessToken, QString targetUrl)
{
    if (accessToken.isEmpty()) {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            showInformationBox(nullptr, BoxTitle, QStringLiteral("用户处于离线状态，请登录！"));
        return;
    }
    const QString request = websiteSetting(ZelkSiteSettings::AccountApiWebsiteKey)
        + QStringLiteral("/account/login_token?access_token=") + encoded(accessToken);
    qCritical("TvOauthTorvanUrl::OpenTorvanUrlOnBrowser: %lld asking for a login token, target %s",
              QDateTime::currentMSecsSinceEpoch(), qUtf8Printable(targetUrl));
    int error = 0;
    ZelkHttpUtils::CookieMap received;
    // The answer is needed before a page can be chosen, so the call waits for it. Trimming keeps
    // surrounding blanks and line breaks from failing the check below or being encoded into the
    // page address.
    const QString loginToken = ZelkHttpUtils::get(request, {}, &received, &error).trimmed();
    // Logs the length of the answer and not its text, which may be a usable token.
    qCritical("TvOauthTorvanUrl::OpenTorvanUrlOnBrowser: %lld answer (code %d, %d characters)",
              QDateTime::currentMSecsSinceEpoch(), error, int(loginToken.size()));

    // A token is 1 to 64 printable characters without blanks; anything else
    // opens the target unsigned.
    static const QRegularExpression tokenShape(QStringLiteral("^[\\x21-\\x7e]{1,%1}$").arg(MaxLoginTokenLength));
    QString page = targetUrl;
    // An empty answer or one of 65 characters fails the pattern, and page stays the plain target.
    // Encoding the target keeps its own query inside target_url: "?a=1&b=2" becomes
    // "%3Fa%3D1%26b%3D2".
    if (error == ZelkHttpUtils::NoError && tokenShape.match(loginToken).hasMatch())
        page = websiteSetting(ZelkSiteSettings::AccountWebsiteKey) + QStringLiteral("/tokenLogin?token=")
            + encoded(loginToken) + QStringLiteral("&target_url=") + encoded(targetUrl);
    OpenUrlOnBrowser(page);
}
