#pragma once

#include <QMap>
#include <QString>
#include <QUrl>
#include <QWidget>

class QWebView;

// The page of a web channel. The web-channel library builds it (its
// constructor, link handling and fallback pages are the library's); the
// main program calls setLinkDelegation and loadUrl on it, compiled into both
// from one source. Nothing virtual is defined outside this header, so the
// main program needs none of the library's code.
class VekWebViewWrapper : public QWidget
{
    Q_OBJECT

public:
    // Defined by the web-channel library only.
    explicit VekWebViewWrapper(QWidget *parent = nullptr);
    ~VekWebViewWrapper() override = default;

    // Delegates every link to the wrapper when on, none when off.
    void setLinkDelegation(bool on);
    // Keeps cookies, then loads QUrl(url) with them.
    void loadUrl(const QString &url, const QMap<QString, QString> &cookies);
    // An invalid url loads the chosen fallback page instead, and the current
    // address stays. Cookies whose name or value is empty, or holds CR, LF,
    // ";" or ",", are left out.
    void loadUrl(const QUrl &url, const QMap<QString, QString> &cookies);

    QWebView *webView() const { return m_webView; }
    // Loads are carried out only while enabled (the default).
    void setLoadsEnabled(bool enabled) { m_enabled = enabled; }
    // false: an invalid address loads fallback A, true: fallback B.
    void setFallbackChoice(bool useB) { m_useFallbackB = useB; }
    QUrl currentUrl() const { return m_currentUrl; }
    bool isLoading() const { return m_loading; }

signals:
    // Asked before a clicked link is followed; the receiver may rewrite the
    // address and set the link's kind.
    void onQureyLinkType(QUrl &url, int &type);

protected:
    QWebView *m_webView = nullptr;
    QUrl m_currentUrl;
    QString m_fallbackA;
    QString m_fallbackB;
    bool m_useFallbackB = false;
    bool m_enabled = true;
    bool m_loading = false;
    bool m_cacheControlOn = false;
    int m_cacheControl = 0;
    QMap<QString, QString> m_cookies;

private:
    Q_DISABLE_COPY(VekWebViewWrapper)
};
