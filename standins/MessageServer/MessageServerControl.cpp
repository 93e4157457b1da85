/*
 * Runs the server's control channel: JSON commands come in on a file descriptor, one per line, and
 * JSON answers go out on standard output in the same order. onReadable collects bytes and cuts
 * them into lines, execute parses a line and serialises its answer, and run checks the arguments
 * and calls the server. Bytes of an unfinished line wait in m_pending for the next read. A quit
 * command only sets m_quit, and the signal follows once its answer has been written.
 */
#include "MessageServerControl.h"

#include "MessageServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

// A control line longer than this is refused unread.
constexpr int kMaxLine = 1024 * 1024;

QJsonObject failure(const QString &error)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonObject success()
{
    return QJsonObject{{QStringLiteral("ok"), true}};
}

// Accepts a status by name or by number. A name's place in the list is its number, so "AWAY" gives
// 2 and the order of the list must not change. Names match in upper case only, and *status is left
// alone on failure.
bool statusNumber(const QJsonValue &v, int *status)
{
    static const QStringList names{QStringLiteral("ONLINE"), QStringLiteral("OFFLINE"), QStringLiteral("AWAY")};
    if (v.isString() && names.contains(v.toString())) {
        *status = names.indexOf(v.toString());
        return true;
    }
    // toInt gives 0 for a number that is not whole, so 1.5 is compared with 0 and refused.
    if (v.isDouble() && v.toDouble() >= 0 && v.toDouble() <= 2 && v.toDouble() == v.toInt()) {
        *status = v.toInt();
        return true;
    }
    return false;
}

} // namespace

MessageServerControl::MessageServerControl(MessageServer *server, int inputFd, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_fd(inputFd)
{
    // With a negative descriptor no notifier is made, so onReadable is never triggered by input.
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &MessageServerControl::onReadable);
    }
}

void MessageServerControl::onReadable()
{
    char buffer[65536];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    // At end of input the descriptor keeps reporting itself readable, so a notifier left enabled
    // would fire again and again.
    if (n <= 0) {
        // End of input (or an error): stop listening, keep serving.
        m_notifier->setEnabled(false);
        return;
    }
    m_pending.append(buffer, int(n));
    int newline;
    // One read may bring several lines or only part of one. m_quit is tested before each line, so
    // commands that follow a quit in the same buffer are neither run nor answered.
    while (!m_quit && (newline = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(newline);
        m_pending.remove(0, newline + 1);
        if (line.trimmed().isEmpty())
            continue;
        const QByteArray answer = execute(line);
        std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
        std::fputc('\n', stdout);
        // Standard output may be buffered in full when it is a pipe; without the flush a caller
        // waiting for this answer could wait forever.
        std::fflush(stdout);
    }
    // With the finished lines taken out, what remains is normally the start of one line. The limit
    // keeps input without a newline from growing the buffer without end.
    if (m_pending.size() > kMaxLine) {
        m_pending.clear();
        std::fputs("{\"ok\":false,\"error\":\"control line too long\"}\n", stdout);
        std::fflush(stdout);
    }
    // Emitted last, after the answer to quit has been flushed and m_pending is no longer in use,
    // so a receiver may begin closing down at once.
    if (m_quit)
        emit quitRequested();
}

// Gives one answer for each line, even when the line does not parse. The compact form holds no raw
// newline, since those inside strings are escaped, so the newline onReadable adds marks the end of
// the answer.
QByteArray MessageServerControl::execute(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    QJsonObject answer;
    if (!doc.isObject())
        answer = failure(QStringLiteral("not a JSON object: %1").arg(error.errorString()));
    else
        answer = run(doc.object());
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QJsonObject MessageServerControl::run(const QJsonObject &c)
{
    const QString cmd = c.value(QStringLiteral("cmd")).toString();
    const QString id = c.value(QStringLiteral("id")).toString();
    QString error;
    // Captures error by reference. The server call is the argument and so finishes first, which
    // means its message is already in error when failure reads it.
    auto result = [&](bool ok) { return ok ? success() : failure(error); };

    if (cmd == QLatin1String("kick"))
        return result(m_server->kick(id, &error));
    if (cmd == QLatin1String("drop"))
        return result(m_server->drop(id, &error));
    if (cmd == QLatin1String("hold-look-up"))
        return result(m_server->holdLookUp(id, &error));
    if (cmd == QLatin1String("push")) {
        const QJsonValue appType = c.value(QStringLiteral("appType"));
        // The range is tested before the cast, because converting a double that does not fit is
        // undefined. The whole-number test goes through qint64, as values above 2147483647 are
        // valid here but do not fit an int.
        if (!appType.isDouble() || appType.toDouble() < 0 || appType.toDouble() > 4294967295.0
            || appType.toDouble() != double(qint64(appType.toDouble())))
            return failure(QStringLiteral("push needs appType, an unsigned 32-bit number"));
        const QJsonValue content = c.value(QStringLiteral("content"));
        if (!content.isString())
            return failure(QStringLiteral("push needs content"));
        const QJsonValue time = c.value(QStringLiteral("time"));
        // Held in a local so that the pointer passed to push stays valid during the call. A time
        // that is missing or not a string is passed as null, which keeps it distinct from an empty
        // text.
        const QString timeText = time.toString();
        return result(m_server->push(id, quint32(qint64(appType.toDouble())), content.toString(),
                                     time.isString() ? &timeText : nullptr, &error));
    }
    if (cmd == QLatin1String("status")) {
        const QJsonValue ids = c.value(QStringLiteral("ids"));
        if (!ids.isArray())
            return failure(QStringLiteral("status needs ids: [{\"id\":...,\"status\":\"ONLINE\"}]"));
        QList<QPair<QString, int>> rows;
        for (const QJsonValue &row : ids.toArray()) {
            int status = 0;
            const QString rowId = row.toObject().value(QStringLiteral("id")).toString();
            // A row that is not an object reads as an empty one and fails on its id. The first bad
            // row refuses the whole command before anything is sent.
            if (rowId.isEmpty() || !statusNumber(row.toObject().value(QStringLiteral("status")), &status))
                return failure(QStringLiteral("each status row needs an id and ONLINE, OFFLINE or AWAY"));
            rows.append(qMakePair(rowId, status));
        }
        return result(m_server->sendStatus(c.value(QStringLiteral("to")).toString(), rows, &error));
    }
    if (cmd == QLatin1String("internet-ip")) {
        const QString address = c.value(QStringLiteral("address")).toString();
        if (address.isEmpty())
            return failure(QStringLiteral("internet-ip needs an address"));
        return result(m_server->setInternetIp(id, address, &error));
    }
    if (cmd == QLatin1String("client-ip")) {
        const QJsonValue list = c.value(QStringLiteral("addresses"));
        if (!list.isArray())
            return failure(QStringLiteral("client-ip needs addresses: [\"10.0.0.1\", ...]"));
        QList<qint32> addresses;
        for (const QJsonValue &a : list.toArray()) {
            QHostAddress address;
            if (!address.setAddress(a.toString()) || address.protocol() != QAbstractSocket::IPv4Protocol)
                return failure(QStringLiteral("client-ip takes IPv4 addresses"));
            addresses.append(qint32(address.toIPv4Address()));
        }
        return result(m_server->setClientIps(id, addresses, &error));
    }
    if (cmd == QLatin1String("relay-delay-ms")) {
        const QJsonValue ms = c.value(QStringLiteral("ms"));
        if (!ms.isDouble() || ms.toDouble() < 0 || ms.toDouble() > 600000 || ms.toDouble() != ms.toInt())
            return failure(QStringLiteral("relay-delay-ms needs ms from 0 to 600000"));
        m_server->setRelayDelayMs(ms.toInt());
        return success();
    }
    if (cmd == QLatin1String("version")) {
        const QJsonValue v = c.value(QStringLiteral("version"));
        // Only an explicit null turns the version off. A missing key is undefined rather than
        // null, so it falls through to the error.
        if (v.isNull())
            m_server->setVersion(false, QString());
        else if (v.isString())
            m_server->setVersion(true, v.toString());
        else
            return failure(QStringLiteral("version needs a text, or null for none"));
        return success();
    }
    if (cmd == QLatin1String("verify")) {
        const QString mode = c.value(QStringLiteral("mode")).toString();
        if (mode == QLatin1String("strict"))
            m_server->setVerify(MessageServerOptions::Verify::Strict);
        else if (mode == QLatin1String("any"))
            m_server->setVerify(MessageServerOptions::Verify::Any);
        else
            return failure(QStringLiteral("verify needs mode strict or any"));
        return success();
    }
    if (cmd == QLatin1String("split")) {
        const QString mode = c.value(QStringLiteral("mode")).toString();
        if (mode == QLatin1String("off")) {
            m_server->setSplit(MessageServerLink::Split::Off, 0);
        } else if (mode == QLatin1String("merge")) {
            m_server->setSplit(MessageServerLink::Split::Merge, 0);
        } else if (mode.startsWith(QLatin1String("bytes:"))) {
            bool ok = false;
            // Skips the six characters of "bytes:", so "bytes:7" gives 7. With nothing after the
            // colon the conversion fails and ok is false.
            const int n = mode.mid(6).toInt(&ok);
            if (!ok || n < 1 || n > 1024 * 1024)
                return failure(QStringLiteral("split bytes:N needs N from 1 to 1048576"));
            m_server->setSplit(MessageServerLink::Split::Bytes, n);
        } else {
            return failure(QStringLiteral("split needs mode bytes:N, merge or off"));
        }
        return success();
    }
    if (cmd == QLatin1String("raw")) {
        // Spaces may separate the digits: "0a ff" becomes "0aff", two bytes. Since fromHex passes
        // over other characters, the result is turned back into text and compared to catch them.
        const QString hex = c.value(QStringLiteral("hex")).toString().remove(QLatin1Char(' '));
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        if (hex.isEmpty() || hex.size() % 2 != 0 || bytes.toHex() != hex.toLatin1().toLower())
            return failure(QStringLiteral("raw needs hex, an even number of hexadecimal digits"));
        return result(m_server->sendRaw(id, bytes, &error));
    }
    if (cmd == QLatin1String("users")) {
        QJsonObject answer = success();
        answer.insert(QStringLiteral("users"), m_server->users());
        return answer;
    }
    if (cmd == QLatin1String("quit")) {
        // Only marks the end; onReadable still has to write this answer before it emits
        // quitRequested.
        m_quit = true;
        return success();
    }
    return failure(cmd.isEmpty() ? QStringLiteral("no cmd") : QStringLiteral("unknown cmd \"%1\"").arg(cmd));
}
