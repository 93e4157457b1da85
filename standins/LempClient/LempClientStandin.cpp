// Stand-in for the desktop platform's message client (see README.md).
#include "Interfaces/LempClientIntf.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>

#include <string>
#include <vector>

namespace {

constexpr qint64 MaxLineBytes = 64 * 1024;

int nextNumber()
{
    static int number = 0;
    return ++number;
}

// Appends one line such as "advise 1" and closes the file again, so the line can be read as soon
// as the call is over; without ZELK_LEMP_LOG nothing is written.
void logCall(const char *call, int number)
{
    const QString path = qEnvironmentVariable("ZELK_LEMP_LOG");
    if (path.isEmpty())
        return;
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QByteArray(call) + ' ' + QByteArray::number(number) + '\n');
}

bool fault(const char *name)
{
    return qEnvironmentVariable("ZELK_LEMP_FAULT") == QLatin1String(name);
}

class LempClientStandin : public QObject, public LempClientIntf
{
public:
    LempClientStandin() : m_number(nextNumber()) { logCall("create", m_number); }
    ~LempClientStandin() override { logCall("release", m_number); }

    bool advise(LempClientEvents *events) override
    {
        logCall("advise", m_number);
        if (fault("refuse-advise") || !events)
            return false;
        m_events = events;
        const QString name = qEnvironmentVariable("ZELK_LEMP_EVENTS");
        if (!name.isEmpty()) {
            m_socket = new QLocalSocket(this);
            QObject::connect(m_socket, &QLocalSocket::readyRead, this, [this] { readEvents(); });
            m_socket->connectToServer(name);
        }
        return true;
    }

    void unadvise() override
    {
        logCall("unadvise", m_number);
        // Cleared before the socket is aborted, so that raise() drops any line handled from here
        // on.
        m_events = nullptr;
        if (m_socket)
            m_socket->abort();
    }

    bool close() override
    {
        logCall("close", m_number);
        return !fault("close-fails");
    }

private:
    void readEvents()
    {
        while (m_socket && m_socket->canReadLine()) {
            // One byte over the limit is asked for to tell a line of exactly 65536 bytes, newline
            // included, which passes, from a longer one, which ends the connection.
            const QByteArray line = m_socket->readLine(MaxLineBytes + 1);
            if (line.size() > MaxLineBytes) {
                m_socket->abort();
                return;
            }
            raise(line);
        }
        // Catches a line that outgrows the limit before its newline has arrived.
        if (m_socket && m_socket->bytesAvailable() > MaxLineBytes)
            m_socket->abort();
    }

    void raise(const QByteArray &line)
    {
        // Text that is not a JSON object yields an empty object, so it fails the id test and is
        // dropped.
        const QJsonDocument document = QJsonDocument::fromJson(line);
        const QJsonObject object = document.object();
        if (!m_events || !object.value(QLatin1String("id")).isDouble())
            return;
        std::vector<std::wstring> texts;
        for (const QJsonValue &value : object.value(QLatin1String("args")).toArray()) {
            // Seventeen digits let a double survive the round trip: 5 becomes 5, 0.1 becomes
            // 0.10000000000000001. Values other than numbers and strings become empty text.
            const QString text = value.isDouble() ? QString::number(value.toDouble(), 'g', 17) : value.toString();
            texts.push_back(text.toStdWString());
        }
        // Filled in a second pass because growing texts could move the strings and leave earlier
        // pointers dangling. The pointers last only until raise() returns.
        std::vector<const wchar_t *> arguments;
        for (const std::wstring &text : texts)
            arguments.push_back(text.c_str());
        m_events->onLempEvent(object.value(QLatin1String("id")).toInt(), int(arguments.size()), arguments.data());
    }

    const int m_number;
    LempClientEvents *m_events = nullptr;
    QLocalSocket *m_socket = nullptr;
};

} // namespace

extern "C" Q_DECL_EXPORT LempClientIntf *createLempClient()
{
    if (fault("null")) {
        logCall("create", 0);
        return nullptr;
    }
    return new LempClientStandin;
}

extern "C" Q_DECL_EXPORT void releaseLempClient(LempClientIntf *client)
{
    // The cast restores the address of the whole object, as LempClientIntf is its second base; the
    // pointer must come from createLempClient().
    delete static_cast<LempClientStandin *>(client);
}
