#pragma once

#include "ZelkTestWait.h"
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The web-services stand-in as a child process of a test: started on free
// loopback ports with the test's own world, driven by control lines,
// killed with the test.
class ZelkTestWebServices
{
public:
    ZelkTestWebServices() = default;
    ~ZelkTestWebServices();

    // The built program (below $ZELK_BUILD_DIR).
    static QString program();

    // Starts it with --listen/--online-listen on free ports plus args and
    // waits (bounded) for "ready".
    bool start(const QStringList &args, int timeoutMs = ZelkTestHangMs);
    quint16 port() const { return m_port; }
    quint16 onlinePort() const { return m_onlinePort; }
    QString url(const QString &target) const;
    QString onlineUrl(const QString &target) const;

    // One control line and its answer; an empty object when none came in time.
    QJsonObject control(const QJsonObject &command, int timeoutMs = ZelkTestHangMs);

    // The entries of a request log (--log FILE, a JSON object a line)
    // written after its first offset bytes, in order. The stand-in keeps
    // the file open: a test takes its size before its requests and reads
    // from there.
    static QList<QJsonObject> logEntries(const QString &logFile, qint64 offset = 0);

    QProcess &process() { return m_process; }
    void stop();

private:
    Q_DISABLE_COPY(ZelkTestWebServices)
    QByteArray readLine(int timeoutMs);

    QProcess m_process;
    QByteArray m_pending;
    quint16 m_port = 0;
    quint16 m_onlinePort = 0;
};
