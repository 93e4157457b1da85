#pragma once

#include <QObject>

class QSocketNotifier;

// Tells when an interface or an IPv4 address of this host comes or goes
// (a route netlink socket), so that what depends on the local addresses is
// worked out again only then. Without netlink it never reports: isActive()
// is false and callers read the addresses each time.
class ZelkNetworkWatch : public QObject
{
    Q_OBJECT

public:
    explicit ZelkNetworkWatch(QObject *parent = nullptr);
    ~ZelkNetworkWatch() override;

    bool isActive() const { return m_fd >= 0; }

signals:
    void sigChanged();

private:
    Q_DISABLE_COPY(ZelkNetworkWatch)
    void drain();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
