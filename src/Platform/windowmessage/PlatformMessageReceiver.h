#pragma once

#include "Platform/windowmessage/PlatformWindowMessage.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// A window of the window-message layer: it can carry named properties, is
// found by them from any process of the same user (PlatformMessageSender)
// and answers the messages sent to it through its handler, which runs in
// the thread that owns this object. It registers in a per-user index in the
// runtime folder and serves one local socket; peers of another user are
// refused. Sends from the owning thread call the handler directly. When the
// runtime folder is made again (PlatformRuntimeWatch) the window serves
// again in the new folder under the same handle.
class PLATFORM_WINDOWMESSAGE_EXPORT PlatformMessageReceiver : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<qint64(const PlatformWindowMessage &)>;

    explicit PlatformMessageReceiver(QObject *parent = nullptr);
    ~PlatformMessageReceiver() override;

    // False when the runtime folder or the socket could not be set up.
    bool isValid() const { return m_handle != 0; }
    PlatformWindowHandle handle() const { return m_handle; }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Runs the handler; 0 without one.
    qint64 deliver(const PlatformWindowMessage &message);
    // Runs the handler later, from the event loop of this object's thread
    // (safe from any thread); the answer is dropped.
    void post(const PlatformWindowMessage &message);

    // Property names compare without regard to letter case. A property with
    // the value 0 counts as absent.
    bool setProp(const QString &name, quint64 value);
    bool removeProp(const QString &name);
    quint64 prop(const QString &name) const;
    // A property whose value is text (at most MaxTextProp bytes of UTF-8);
    // an empty text removes it. Kept apart from the numeric ones.
    bool setTextProp(const QString &name, const QString &value);
    QString textProp(const QString &name) const;

    static const int MaxTextProp = 1024;

    // The live window of this process with that handle, or null.
    static PlatformMessageReceiver *localWindow(PlatformWindowHandle handle);

    static const int MaxConnections = 64;

private:
    Q_DISABLE_COPY(PlatformMessageReceiver)
    bool listen(PlatformWindowHandle handle);
    void closeServer();
    void setUpAgain();
    void onNewConnection(QLocalServer *server);
    void onReadyRead(QLocalSocket *socket);
    bool writeIndex();

    PlatformWindowHandle m_handle = 0;
    quint64 m_order = 0;
    QLocalServer *m_server = nullptr;
    quint64 m_socketWatch = 0;
    Handler m_handler;
    QHash<QString, QPair<QString, quint64>> m_props; // lower-case name -> (name, value)
    QHash<QString, QPair<QString, QString>> m_textProps;
    QHash<QLocalSocket *, QByteArray> m_pending;
};
