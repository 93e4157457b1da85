#pragma once

#include "ZelkProxyServers.h"
#include "ZelkTestProcess.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace TvdTest {

// Bytes first..last (inclusive) of the fault server's resource, in the
// given generation (see "/_bump" of the fault server).
QByteArray resourceBytes(qint64 first, qint64 last, int generation = 0);
using ZelkTest::freeLoopbackPort;
QString md5Hex(const QByteArray &data);
// Socket waits of a few seconds, so that a failing test ends soon.
void useShortTimeouts(int receiveMs = 3000);

// nginx from the system, as a foreground process without privilege drop,
// with its configuration, logs and temporary files in its own folder. It
// serves docRoot; extra is added inside the server block.
class NginxServer
{
public:
    // httpExtra goes into the http block (log formats, for instance).
    bool start(const QString &docRoot, const QString &extra = QString(), const QString &httpExtra = QString());
    quint16 port() const { return m_port; }
    QString url(const QString &path) const;
    QString errorLog() const;

private:
    QTemporaryDir m_dir;
    ZelkTestProcess m_process;
    quint16 m_port = 0;
};

// tests/support/faultserver.py with the given scenarios.
class FaultServer
{
public:
    bool start(const QJsonObject &scenarios);
    quint16 port() const { return m_port; }
    QString url(const QString &path) const;
    // Request heads received so far, in order.
    QStringList requests() const;
    // Bytes each "flood" answer of path got into its connection, in the
    // order the connections ended.
    QList<qint64> floodSent(const QString &path) const;
    // The next generation of the "ranged" resource.
    bool bump();

private:
    QTemporaryDir m_dir;
    ZelkTestProcess m_process;
    quint16 m_port = 0;
};

using ZelkTest::MicrosocksServer;
using ZelkTest::TinyproxyServer;

} // namespace TvdTest
