#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;
class QWidget;

// What the user does not see at once (the file-transfer library and its
// services, the floating bar's poll for it) waits until the main window's
// first page has shown, so that the page paints sooner. The main window
// arms the wait as it starts; without it nothing waits. A page that never
// shows holds nothing back longer than the bound.
class ZelkFirstPage : public QObject
{
    Q_OBJECT

public:
    static ZelkFirstPage *instance();

    // Holds later work until the first page shows, at most boundMs.
    void arm(int boundMs);
    // The first page is page: shown once it has painted, a web page once it
    // has painted what it loaded.
    void watch(QWidget *page);
    void markShown();
    bool isShown() const { return !m_armed; }

    // Runs work now when the page has shown (or nothing waits), else once
    // it has, unless context is gone by then.
    static void whenShown(QObject *context, std::function<void()> work);

    // The bound: "Timers/FirstPageBoundMs" in config.ini, 3000 by default.
    static int boundMs();

signals:
    void sigShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZelkFirstPage() = default;
    void paintAwaited(QWidget *widget);

    bool m_armed = false;
    QTimer *m_bound = nullptr;
    QPointer<QWidget> m_painting;
};
