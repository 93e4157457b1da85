#pragma once

#include "ZelkTestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QStringList>

#include <functional>
#include <signal.h>

// One test agent (tests/support/zelk_ft_agent) with a world of its own
// below root/<id>: home and documents folder, XDG folders, registry,
// runtime folder, config.ini and login account. Restarting keeps the world.
class ZelkRigAgent
{
public:
    struct Options
    {
        QString id;
        QString name;
        QString loginCode;
        // The address its peer sockets bind, and the addresses it reports.
        QString peerAddress;
        QString localIpv4;
        quint16 peerPort = 0;
        quint16 lanPort = 0;
        quint16 serverPort = 0;
        QString receiveMode = "0";
        // The web services' main site ("cloudWebsite"); empty: the default.
        QString cloudWebsite;
        // Started as this program with these arguments (default: the agent
        // $ZELK_FT_AGENT names, none), with these "NAME=value" additions.
        QString program;
        QStringList arguments;
        QStringList environment;
        // Where the message server is reached.
        QString serverHost = QStringLiteral("127.0.0.1");
        // False: none of the address and port variables is set; the agent
        // finds its addresses and ports as on a real machine.
        bool seams = true;
        // Runs the program through this command ("ip netns exec ns").
        QStringList launcher;
    };

    ~ZelkRigAgent() { kill9(); }

    bool start(const QString &root, const Options &o)
    {
        prepare(root, o);
        return restart();
    }

    // Lays out the world without starting the process.
    void prepare(const QString &root, const Options &o)
    {
        m_options = o;
        m_root = root + "/" + o.id;
        for (const char *d : {"home/Documents", "config", "data", "cache", "runtime", "registry", "work", "recv"})
            QDir().mkpath(m_root + "/" + d);
        QFile::setPermissions(m_root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(m_root + "/home/Documents") + "\"\n");
        QByteArray ini = "[FileTransfer]\nReceiveMode=" + o.receiveMode.toUtf8() + "\nReceivedfileDir="
                         + QFile::encodeName(m_root + "/recv") + "\n";
        if (!o.cloudWebsite.isEmpty())
            ini = "[General]\ncloudWebsite=" + o.cloudWebsite.toUtf8() + "\n" + ini;
        write("work/config.ini", ini);
        // Existing targets are overwritten, so an identical one is skipped.
        write("answers.json", "{\"是否覆盖\": 0}");
        write("account.json",
              QJsonDocument(QJsonObject{{"account", o.id},
                                        {"employeeId", o.id},
                                        {"name", o.name},
                                        {"loginCode", o.loginCode},
                                        {"token", "token-" + o.id},
                                        {"organizationId", "G-" + o.id},
                                        {"companies", QJsonArray{QJsonObject{{"id", "C1"}, {"name", "Firm"}}}},
                                        {"messageServerHost", o.serverHost},
                                        {"messageServerPort", QString::number(o.serverPort)}})
                  .toJson());
    }

    QString accountFile() const { return m_root + "/account.json"; }

    // Starts the process again in the same world.
    bool restart()
    {
        kill9();
        m_lines.clear();
        m_buffer.clear();
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert("HOME", m_root + "/home");
        pe.insert("XDG_CONFIG_HOME", m_root + "/config");
        pe.insert("XDG_DATA_HOME", m_root + "/data");
        pe.insert("XDG_CACHE_HOME", m_root + "/cache");
        pe.insert("XDG_RUNTIME_DIR", m_root + "/runtime");
        pe.insert("ZELK_RUNTIME_DIR", m_root + "/runtime");
        pe.insert("ZELK_REGISTRY_DIR", m_root + "/registry");
        pe.insert("ZELK_CONFIG_DIR", m_root + "/work");
        pe.insert("ZELK_LOGIN_ACCOUNT", m_root + "/account.json");
        if (m_options.seams) {
            pe.insert("ZELK_LOCAL_IPV4", m_options.localIpv4);
            pe.insert("ZELK_PEER_ADDRESS", m_options.peerAddress);
            pe.insert("ZELK_PEER_PORT", QString::number(m_options.peerPort));
            pe.insert("ZELK_LAN_PORT", QString::number(m_options.lanPort));
            pe.insert("ZELK_LAN_BROADCAST", "127.255.255.255");
        } else {
            for (const char *name :
                 {"ZELK_LOCAL_IPV4", "ZELK_PEER_ADDRESS", "ZELK_PEER_PORT", "ZELK_LAN_PORT", "ZELK_LAN_BROADCAST"})
                pe.remove(name);
        }
        pe.insert("ZELK_FT_RECONNECT_MS", "500");
        pe.insert("ZELK_UI_ANSWERS", m_root + "/answers.json");
        for (const QString &assignment : m_options.environment)
            pe.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        m_process.setProcessEnvironment(pe);
        m_process.setWorkingDirectory(m_root + "/work");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString program =
            m_options.program.isEmpty() ? qEnvironmentVariable("ZELK_FT_AGENT") : m_options.program;
        if (m_options.launcher.isEmpty())
            m_process.start(program, m_options.arguments);
        else
            m_process.start(m_options.launcher.first(),
                            m_options.launcher.mid(1) + QStringList{program} + m_options.arguments);
        return waitFor("ready") && waitFor("signed in");
    }

    void kill9()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

    void send(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(1000);
    }

    // The next line with this event that matches (lines before it are
    // kept in lines(), not waited for again).
    bool waitFor(const QString &event, QJsonObject *line = nullptr, int timeoutMs = ZelkTestHangMs,
                 const std::function<bool(const QJsonObject &)> &match = {})
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QJsonObject o = QJsonDocument::fromJson(m_process.readLine()).object();
                m_lines.append(o);
                if (o.value("event").toString() == event && (!match || match(o))) {
                    if (line)
                        *line = o;
                    return true;
                }
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // The event loop runs meanwhile: the forwarder lives in it.
            QTest::qWait(10);
        }
        return false;
    }

    // Window commands of an agent started with --windows.
    // True once a window of that class is open, asked again until timeoutMs.
    bool waitForWindow(const QString &className, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            send({{"cmd", "windows"}});
            QJsonObject line;
            if (waitFor("windows", &line, 5000)) {
                for (const QJsonValue &w : line.value("list").toArray()) {
                    if (w.toObject().value("class").toString() == className)
                        return true;
                }
            }
            QTest::qWait(100);
        }
        return false;
    }

    // A picture of the window at path, after a moment to paint its latest state.
    bool shot(const QString &window, const QString &path, int timeoutMs)
    {
        QTest::qWait(300);
        send({{"cmd", "shot"}, {"window", window}, {"path", path}});
        QJsonObject line;
        if (!waitFor("shot", &line, timeoutMs) || !line.value("ok").toBool())
            return false;
        if (window.isEmpty())
            return true;
        // The window as a user meets it: a real title, not in the screen's
        // corner, every picture it names drawn, every text with room.
        const QString title = line.value("title").toString();
        const QJsonArray missing = line.value("missing").toArray();
        const QJsonArray cramped = line.value("cramped").toArray();
        if (title.isEmpty() || title == QLatin1String("Form") || (line.value("x").toInt() == 0 && line.value("y").toInt() == 0)
            || !missing.isEmpty() || !cramped.isEmpty()) {
            qWarning("%s: title \"%s\" at %d,%d, missing pictures: %s, drawn wrongly: %s", qPrintable(window),
                     qPrintable(title), line.value("x").toInt(), line.value("y").toInt(),
                     QJsonDocument(missing).toJson(QJsonDocument::Compact).constData(),
                     QJsonDocument(cramped).toJson(QJsonDocument::Compact).constData());
            return false;
        }
        return true;
    }

    // Clicks the object of the window (with text: its button showing text).
    bool click(const QString &window, const QString &object, const QString &text = QString())
    {
        QJsonObject command{{"cmd", "click"}, {"window", window}, {"object", object}};
        if (!text.isEmpty())
            command.insert("text", text);
        send(command);
        return waitFor("clicked", nullptr, 5000);
    }

    QList<QJsonObject> lines(const QString &event) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &o : m_lines) {
            if (o.value("event").toString() == event)
                out << o;
        }
        return out;
    }

    // The events read so far, one line each, for a failure's message.
    QString eventsSoFar()
    {
        while (m_process.canReadLine())
            m_lines.append(QJsonDocument::fromJson(m_process.readLine()).object());
        QStringList out;
        for (const QJsonObject &o : m_lines)
            out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        return out.join('\n');
    }

    QString root() const { return m_root; }
    // Replaces a file of the world (the answers, for one).
    void writeFile(const QString &relative, const QByteArray &data) { write(relative, data); }
    QString receiveFolder() const { return m_root + "/recv"; }
    QString database() const { return m_root + "/home/Documents/Zelk/FileTrans.db"; }
    const Options &options() const { return m_options; }
    // The "NAME=value" additions of the next restart.
    void setEnvironment(const QStringList &environment) { m_options.environment = environment; }

private:
    void write(const QString &relative, const QByteArray &data)
    {
        QFile f(m_root + "/" + relative);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(data);
    }

    Options m_options;
    QString m_root;
    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_lines;
};
