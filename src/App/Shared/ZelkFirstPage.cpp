/*
 * Holds deferred work back until the first page has painted or a timer runs out. arm() closes the
 * gate, watch() picks the widget whose paint counts, the event filter catches that paint, and
 * markShown() opens the gate and emits sigShown, which runs the work whenShown() kept. arm() has
 * to come first: until then the gate is open and whenShown() runs its work at once.
 */
#include "App/Shared/ZelkFirstPage.h"

#include "Common/system/ZelkSettingsValues.h"
#include "Interfaces/VekWebViewWrapper.h"

#include <QEvent>
#include <QTimer>
#include <QWebView>

ZelkFirstPage *ZelkFirstPage::instance()
{
    static ZelkFirstPage *gate = new ZelkFirstPage;
    return gate;
}

int ZelkFirstPage::boundMs()
{
    return configIniNumber(QStringLiteral("Timers/FirstPageBoundMs"), 3000, 0);
}

void ZelkFirstPage::arm(int boundMs)
{
    m_armed = true;
    if (!m_bound) {
        m_bound = new QTimer(this);
        m_bound->setSingleShot(true);
        connect(m_bound, &QTimer::timeout, this, &ZelkFirstPage::markShown);
    }
    m_bound->start(boundMs);
}

void ZelkFirstPage::watch(QWidget *page)
{
    if (!m_armed)
        return;
    if (!page) {
        markShown();
        return;
    }
    if (page->inherits("VekWebViewWrapper")) {
        auto *web = static_cast<VekWebViewWrapper *>(page);
        QWebView *view = web->webView();
        if (view && web->isLoading()) {
            // Painted before its page has loaded, a view shows an empty page.
            connect(view, &QWebView::loadFinished, this, [this, view] { paintAwaited(view); },
                    Qt::UniqueConnection);
            return;
        }
        if (view) {
            paintAwaited(view);
            return;
        }
    }
    paintAwaited(page);
}

void ZelkFirstPage::paintAwaited(QWidget *widget)
{
    // One widget is awaited at a time. If it is destroyed unpainted, the QPointer turns null and
    // the timer still opens the gate.
    if (!m_armed || m_painting)
        return;
    m_painting = widget;
    widget->installEventFilter(this);
    widget->update();
}

bool ZelkFirstPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == m_painting) {
        m_painting->removeEventFilter(this);
        m_painting = nullptr;
        // After this paint has reached the screen.
        QTimer::singleShot(0, this, &ZelkFirstPage::markShown);
    }
    return QObject::eventFilter(watched, event);
}

void ZelkFirstPage::markShown()
{
    if (!m_armed)
        return;
    // Cleared before sigShown goes out, so a slot that calls whenShown() again has its work run at
    // once.
    m_armed = false;
    if (m_bound)
        m_bound->stop();
    if (m_painting) {
        m_painting->removeEventFilter(this);
        m_painting = nullptr;
    }
    emit sigShown();
}

void ZelkFirstPage::whenShown(QObject *context, std::function<void()> work)
{
    ZelkFirstPage *gate = instance();
    if (gate->isShown()) {
        work();
        return;
    }
    // Child of context: gone with it. Once only, whatever comes later.
    auto *once = new QObject(context);
    connect(gate, &ZelkFirstPage::sigShown, once, [once, work] {
        if (once->property("ran").toBool())
            return;
        // deleteLater() acts only once control is back in the event loop; until then this flag
        // stops a second run, even one triggered from inside work().
        once->setProperty("ran", true);
        once->deleteLater();
        work();
    });
}
