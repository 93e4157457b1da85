// The web-channel library's part of VekWebViewWrapper: construction, the
// fallback page (also shown when a page cannot be loaded) and link handling. Clicked links are delegated to the
// wrapper, which asks the main window (onQureyLinkType) and then follows
// only http, https and file links; anything else is logged and dropped.
#include "Interfaces/VekWebViewWrapper.h"

#include <QDebug>
#include <QVBoxLayout>
#include <QWebPage>
#include <QWebView>

#include <memory>

VekWebViewWrapper::VekWebViewWrapper(QWidget *parent) : QWidget(parent)
{
    // The view still signals while it is torn down, when this object is a
    // bare QWidget already. Its handlers hang on a child made before it,
    // which goes first (children go in the order they came).
    auto *handlers = new QObject(this);
    m_webView = new QWebView(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_webView);

    m_fallbackA = QStringLiteral("qrc:/VekWebChannel/fallback.html");
    m_fallbackB = m_fallbackA;

    // A page that cannot be reached shows the library's own page rather than
    // the engine's bare error text; the address to retry stays current.
    auto fallbackShown = std::make_shared<bool>(false);
    connect(m_webView, &QWebView::loadFinished, handlers, [this, fallbackShown](bool ok) {
        m_loading = false;
        if (ok || *fallbackShown) {
            *fallbackShown = false;
            return;
        }
        *fallbackShown = true; // once: a fallback that fails too is left as it is
        m_webView->load(QUrl::fromUserInput(m_useFallbackB ? m_fallbackB : m_fallbackA));
    });
    connect(m_webView->page(), &QWebPage::linkClicked, handlers, [this](const QUrl &clicked) {
        QUrl url = clicked;
        int type = 0;
        emit onQureyLinkType(url, type);
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file"))
            m_webView->load(url);
        else
            qInfo().noquote() << "VekWebChannelDll: link not followed (scheme" << scheme << "), kind" << type;
    });
}

extern "C" Q_DECL_EXPORT QWidget *createFrame(QObject *parent)
{
    return new VekWebViewWrapper(qobject_cast<QWidget *>(parent));
}
