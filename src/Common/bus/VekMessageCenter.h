#pragma once

#include "Common/bus/IVekMessageListener.h"

#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QString>

class VekAbstractMessageListener;
class VekMessageControlListener;
class VekMutexUtils;
class VekOutProcessListenerAgent;

// The centre of the message bus, living in the main program. Every module
// talks to it with WM_COPYDATA commands to its hidden window; it keeps which
// listener wants which message numbers and delivers each message to every
// enabled listener of its number, most recently registered first: by a
// queued signal inside its own module, through the listener's pipe (by an
// agent) everywhere else.
class VekMessageCenter : public QObject
{
    Q_OBJECT

public:
    enum Command {
        CmdRegister = 1,
        CmdUnregister = 2,
        CmdEnable = 3,
        CmdDisable = 4,
        CmdSendMessage = 5,
        CmdAddMessageId = 6,
        CmdRegisterInModule = 7,
        CmdUnregisterInModule = 8,
    };

    static const QString CenterWindowProp;
    static const QString MutexName;
    static const QString ListenerPipePrefix;
    static const int SendTimeoutMs = 5000;
    // Listeners of other modules the centre keeps agents for.
    static const int MaxAgents = 256;

    // In the centre module: creates the centre once, true. Elsewhere false.
    static bool createInstance();
    static void destroyInstance();
    static VekMessageCenter *instance();

    static bool registerListener(VekAbstractMessageListener *listener);
    static bool unregisterListener(VekAbstractMessageListener *listener);
    // False without sending when no centre runs (outside the centre module).
    static bool sendMessage(VekMessageID id, const QString &body);
    // True when the centre's window took the command and answered non-zero.
    static bool sendCopyData(int code, const QString &text, int timeoutMs);

    static void registerMetaTypes();

    quint64 controlWindowHandle() const;

public slots:
    void slotRecieveMsg(int nMsg, QString strMsgData, bool &result);

private:
    struct Entry
    {
        VekAbstractMessageListener *listener = nullptr;
        QPointer<VekAbstractMessageListener> alive;
    };

    VekMessageCenter();
    ~VekMessageCenter() override;
    Q_DISABLE_COPY(VekMessageCenter)

    bool registerAgent(const QString &json);
    void deliver(const QString &json, bool &result);
    void addMessageId(const QString &json);
    VekAbstractMessageListener *findListener(const QString &guid) const;
    bool hasEntry(VekMessageID id, const VekAbstractMessageListener *listener) const;
    void addEntries(VekAbstractMessageListener *listener);
    void removeEntries(const VekAbstractMessageListener *listener);
    void removeEntriesByAddress(quintptr address);

    VekMutexUtils *m_mutex = nullptr;
    VekMessageControlListener *m_window = nullptr;
    QMultiHash<VekMessageID, Entry> m_table;
    QHash<QString, VekOutProcessListenerAgent *> m_agents;
};

// Whether the module holding this code is the main program ("Zelk"),
// decided once at start-up.
bool isInMessageCenterProcess();
// The rule itself: the base name of the module file, without folder and
// extension, is exactly "Zelk".
bool isMessageCenterModule(const QString &moduleFile);
