#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QString>

class QUrl;

// Opens web pages in the user's browser: the preferred installed browser
// (TvEnumBrowsers), else the desktop's handler. Pages of the membership
// and account sites open signed in, with the user's token in the address.
// Only http and https addresses are opened. When nothing can be opened the
// address goes to the clipboard and a message box says so. Tokens are
// never logged.
class ZELKCOMMONFUNC_EXPORT TvOauthTorvanUrl
{
public:
    TvOauthTorvanUrl();
    TvOauthTorvanUrl &operator=(const TvOauthTorvanUrl &other);

    static void OpenUrlOnBrowser(const QString &url);
    // Whether an address may be opened at all: valid, http or https, with a
    // host.
    static bool isWebUrl(const QUrl &url);
    // The membership site ("VipWebsite") + "/login/jumpToHomeWithId" with
    // the token and the customer id; an empty token shows the off-line box.
    static void OpenVipUrlOnBrowser(QString token, QString customerId);
    // The same page on the given site.
    static void OpenUrlWithCompantyOnBrowser(QString site, QString token, QString customerId);
    // Trades the access token for a login token at the account API
    // ("accountApiWebsite") and opens the target through the account site's
    // ("accountWebsite") token login; without a usable login token, the
    // target itself. An empty access token shows the off-line box.
    static void OpenTorvanUrlOnBrowser(QString accessToken, QString targetUrl);

private:
    // Text of a start failure code (the shell's error numbers).
    static QString GetErrorInfoWithCode(int code);
    static void showFailure(const QString &url, int code);
};
