#pragma once

#include "Platform/windowmessage/PlatformWindowMessage.h"

#include <QObject>
#include <QString>

class QTimer;

// Notices that the runtime folder was removed and made again while this
// process runs (a login manager does so between a user's last session and
// the next, with processes left running) and tells the long-lived servers in
// it to set themselves up again: window-message receivers, pipe servers and
// the pipes' server locks, each by its own renewal (every named mutex is
// also taken again by the platform layer's own watcher, PlatformHeldNames).
// A look compares the folder's device and inode with the last look's and
// checks that the files the servers registered (sockets, lock files) are
// still there as they were; it comes at once when that watcher sees the
// folder go or come, and every few seconds besides. The look makes the
// folder when it is missing and applies every same-user check of the
// runtime folder (ours, not a link, no write access for others); a folder
// that fails them is not used.
//
// One watch per process, in ZelkCommonFunc with the window-message layer;
// it lives in the application's thread.
class PLATFORM_WINDOWMESSAGE_EXPORT PlatformRuntimeWatch : public QObject
{
    Q_OBJECT

public:
    // The watch, started on first use; null without an application object.
    // Safe from any thread.
    static PlatformRuntimeWatch *instance();

    // Rises each time the folder was found made again (or a registered file
    // gone). For loops that run without an event loop of their own: they
    // compare it with the value they set up under. Safe from any thread.
    static quint64 generation();

    // The file at path (a socket or lock file of a server of this process) as
    // it is now; when it is gone or another file takes its name, the servers
    // are told to set up again. 0 when there is no file at path. Safe from
    // any thread; unwatchFile(0) does nothing.
    static quint64 watchFile(const QString &path);
    static void unwatchFile(quint64 token);
    // Whether the watched file is the one at path now (a server passes the
    // path its socket has in the folder there is now): false once it has
    // gone or been replaced, and for 0.
    static bool isInPlace(quint64 token, const QString &path);

    // Looks now rather than at the next tick (tests, and servers that have
    // just failed to reach the folder).
    Q_INVOKABLE void lookNow();

    // Milliseconds between two looks: $ZELK_RUNTIME_WATCH_MS, else 3000.
    static int intervalMs();

signals:
    // The folder was made again: every server checks its own files and sets
    // up again what is gone. Emitted in the application's thread.
    void renewed();

private:
    PlatformRuntimeWatch();
    QTimer *m_timer = nullptr;
    bool m_known = false;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};
