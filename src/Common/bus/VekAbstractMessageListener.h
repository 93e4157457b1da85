#pragma once

#include "Common/bus/IVekMessageListener.h"

#include <QObject>

class VekMessagePipeListener;

// Base of the listeners of the message bus: a random id (a braced UUID),
// the wanted message numbers and an enabled flag. Inside the centre module
// messages arrive by a queued signal; elsewhere through the listener's own
// pipe "//./Pipe/VekListener/<id>", which it serves from construction on.
class VekAbstractMessageListener : public QObject, public IVekMessageListener
{
    Q_OBJECT

public:
    explicit VekAbstractMessageListener(QObject *parent = nullptr);
    ~VekAbstractMessageListener() override;

    // Adds a number locally (before registration); tells nobody.
    void appendMessageID(VekMessageID id);
    // Adds numbers and tells the centre about each new one.
    void addMessageIDs(const QList<VekMessageID> &ids);
    // Outside the centre module, tells the centre first.
    void setEnabled(bool enabled);
    void setListenerGuid(const QString &guid);
    void setUnregisterOnDestroy(bool unregister) { m_unregisterOnDestroy = unregister; }

    QList<VekMessageID> &messageIDList() override { return m_messageIDs; }
    bool isEnabled() override { return m_enabled; }
    QString listenerGuid() override { return m_guid; }
    void postMessage(VekMessageID id, const QString &message) override;

    bool isInCentreModule() const { return m_inCentreModule; }

signals:
    void sigHandleMessage(VekMessageID id, QString message);

public slots:
    void slotHandleMessage(VekMessageID id, QString message);

private:
    Q_DISABLE_COPY(VekAbstractMessageListener)
    void listenOnPipe();

    QList<VekMessageID> m_messageIDs;
    bool m_enabled = true;
    bool m_unregisterOnDestroy = true;
    QString m_guid;
    bool m_inCentreModule = false;
    VekMessagePipeListener *m_pipeListener = nullptr;
};
