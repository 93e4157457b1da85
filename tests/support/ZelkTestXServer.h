#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QVector>

#include <atomic>
#include <mutex>
#include <thread>

#include <sys/types.h>

// An X server of the test's own (Xvfb, no window manager), ended with the
// object and, should the test die first, with the test. The queries open a
// connection of their own to $DISPLAY, as another program does.
class ZelkTestXServer
{
public:
    ZelkTestXServer() = default;
    ~ZelkTestXServer();
    ZelkTestXServer(const ZelkTestXServer &) = delete;
    ZelkTestXServer &operator=(const ZelkTestXServer &) = delete;

    // Starts Xvfb; its display name (":N"), empty when it did not start.
    QByteArray start();
    void stop();
    // The server's process, to stop and continue it as a frozen server is
    // (SIGSTOP, SIGCONT); -1 while none runs.
    pid_t pid() const { return m_server; }
    // Starts a window manager on this server ("openbox", or "xfwm4" or
    // "mutter" behind a session bus of its own) and waits until it has
    // announced itself; false when it did not. It ends with the server.
    bool startWindowManager(const QByteArray &name);
    // Switches to workspace number (counted from 0) through the window
    // manager, as a pager does; true once the manager shows it.
    bool switchWorkspace(int number);

    // Whether the window is viewable on the workspace shown (a window on
    // every workspace, or one where there are no workspaces, is on it), as
    // a pager reads it from the window manager's marks on the window or, for
    // a window manager's frame, on the window it holds.
    static bool onShownWorkspace(quint32 window);
    // Whether the window manager holds the window minimised (WM_STATE
    // Iconic); a manager that composites may keep such a window mapped.
    static bool minimised(quint32 window);
    // The window the window manager names active (_NET_ACTIVE_WINDOW); 0
    // for none.
    static quint32 activeWindow();

    // The root's children from the bottom of the stack up.
    static QVector<quint32> stackingOrder();
    // A plain top-level window (mapped), made by a connection that stays
    // open until close(); 0 on failure.
    quint32 createWindow(int x, int y, int width, int height);
    // The viewable top-level windows whose UTF-8 name (_NET_WM_NAME) is
    // name, also inside a window manager's frame, with the process each
    // names in _NET_WM_PID (0 when it names none).
    struct NamedWindow
    {
        quint32 id;
        qint64 pid;
    };
    static QVector<NamedWindow> windowsNamed(const QString &name);
    // Asks a window to close, as a window manager's close button does.
    static void askToClose(quint32 window);
    // A top-level window's place on the screen; empty when it has gone.
    static QRect geometry(quint32 window);
    // A click of the first button at that place of the screen, as a user's
    // (xdotool); false when it could not be made.
    static bool click(const QPoint &at);

private:
    pid_t m_server = -1;
    pid_t m_manager = -1;
    QByteArray m_display;
    void *m_connection = nullptr; // of the windows made here
};

// The workspaces the window manager shows (_NET_CURRENT_DESKTOP), each as it
// comes, from the first looked at until the watch ends: a connection and a
// thread of its own read the value at every change, so a switch away and
// back of a few milliseconds is seen.
class ZelkTestWorkspaceWatch
{
public:
    // Watches $DISPLAY; shown() is empty when it could not.
    ZelkTestWorkspaceWatch();
    ~ZelkTestWorkspaceWatch();
    ZelkTestWorkspaceWatch(const ZelkTestWorkspaceWatch &) = delete;
    ZelkTestWorkspaceWatch &operator=(const ZelkTestWorkspaceWatch &) = delete;

    // The workspaces shown so far, in order, a value repeated only when
    // another came between.
    QVector<int> shown() const;

private:
    void run(void *connection);

    mutable std::mutex m_mutex;
    QVector<int> m_shown;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A display of its own that carries its clients to a server's, as an X
// forward does, on a thread of its own; told to, it takes new clients and
// never answers them (a forward whose new channels hang) while the clients
// it carries go on.
class ZelkTestXForward
{
public:
    ZelkTestXForward() = default;
    ~ZelkTestXForward();
    ZelkTestXForward(const ZelkTestXForward &) = delete;
    ZelkTestXForward &operator=(const ZelkTestXForward &) = delete;

    // Carries clients to the server's display (":N"); its own display name,
    // empty when it could not.
    QByteArray start(const QByteArray &serverDisplay);
    // From now on new clients wait for ever.
    void stallNewClients() { m_stalled = true; }

private:
    void run();

    int m_listener = -1;
    int m_server = -1; // the server's display number
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
