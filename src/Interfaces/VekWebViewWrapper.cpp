// The two page operations the main program calls on a web channel's page;
// compiled into the main program and into the web-channel library.
#include "Interfaces/VekWebViewWrapper.h"

#include <QDebug>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QWebPage>
#include <QWebView>

namespace {

// A name or value with these would split into further cookies or header
// lines once written into the Cookie header.
bool isHeaderSafe(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(';') || c == QLatin1Char(','))
            return false;
    }
    return true;
}

} // namespace

void VekWebViewWrapper::setLinkDelegation(bool on)
{
    if (m_webView && m_webView->page())
        m_webView->page()->setLinkDelegationPolicy(on ? QWebPage::DelegateAllLinks : QWebPage::DontDelegateLinks);
}

void VekWebViewWrapper::loadUrl(const QString &url, const QMap<QString, QString> &cookies)
{
    m_cookies = cookies;
    loadUrl(QUrl(url), cookies);
}

void VekWebViewWrapper::loadUrl(const QUrl &url, const QMap<QString, QString> &cookies)
{
    if (!m_webView)
        return;
    if (!url.isValid()) {
        m_webView->load(QUrl::fromUserInput(m_useFallbackB ? m_fallbackB : m_fallbackA));
        return;
    }
    m_currentUrl = url;
    if (!m_enabled)
        return;
    m_webView->stop();
    m_loading = true;

    QNetworkRequest request(url);
    QList<QNetworkCookie> list;
    for (auto it = cookies.constBegin(); it != cookies.constEnd(); ++it) {
        if (it.key().isEmpty() || it.value().isEmpty())
            continue;
        if (!isHeaderSafe(it.key()) || !isHeaderSafe(it.value())) {
            qWarning().noquote() << "VekWebViewWrapper: cookie" << it.key().left(64)
                                 << "left out: its name or value would break the Cookie header";
            continue;
        }
        list << QNetworkCookie(it.key().toUtf8(), it.value().toUtf8());
    }
    if (!list.isEmpty())
        request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(list));
    if (m_cacheControlOn)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, m_cacheControl);
    m_webView->load(request, QNetworkAccessManager::GetOperation, QByteArray());
}
