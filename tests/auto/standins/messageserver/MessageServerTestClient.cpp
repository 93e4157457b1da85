/*
 * Plays one client of the message server over a TCP socket without relying on an event loop: bytes
 * arrive only while a method waits or pumps. pump feeds what has come in through the frame reader,
 * deciphers and parses it, and appends it to m_received; waitFor, count and waitForClosed build on
 * that list. A session must go connectTo, verify, login, because the server speaks first with its
 * challenge; signIn runs the three in a row. Outgoing data leaves through send, sendBody or
 * sendRaw, each doing less of the framing than the one before.
 */
#include "MessageServerTestClient.h"

#include "Cipher/ZelkEncryptUtils.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {

ZelkMessagePtr typed(const google::protobuf::Message &m)
{
    auto p = ZelkMessagePtr(m.New());
    p->CopyFrom(m);
    return p;
}

} // namespace

MessageServerTestClient::MessageServerTestClient(const QString &bindAddress)
    : m_bind(bindAddress)
{
}

bool MessageServerTestClient::connectTo(quint16 port)
{
    // Binding must come before connecting: it fixes the source address the server sees, which lets
    // tests tell clients on one machine apart.
    if (!m_bind.isEmpty() && !m_socket.bind(QHostAddress(m_bind)))
        return false;
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return m_socket.waitForConnected(ZelkTestHangMs);
}

QByteArray MessageServerTestClient::scramble(const QByteArray &challenge)
{
    // Only the first 8 bytes count, and a shorter challenge gives a shorter answer. Byte 0x10 at
    // index 2: 0x10 ^ 0x5A = 0x4A, plus 14 gives 0x58.
    QByteArray out;
    for (int i = 0; i < 8 && i < challenge.size(); ++i)
        out.append(char(((uchar(challenge.at(i)) ^ 0x5A) + 7 * i) % 256));
    return out;
}

bool MessageServerTestClient::verify(bool rightAnswer)
{
    const Received *challenge = waitFor(Zelk::TYPE_VERIFYCLIENT_REQUEST);
    if (!challenge)
        return false;
    const Zelk::VerifyClient_Request &req = challenge->message.immessage().request().verifyrequest();
    m_challenge = QByteArray::fromStdString(req.verificationcode());
    m_hasVersion = req.has_version();
    m_version = QString::fromStdString(req.version());
    Zelk::VerifyClient_Response answer;
    answer.set_verificationcode(req.verificationcode());
    QByteArray scrambled = scramble(m_challenge);
    // One flipped bit keeps the length right, so the value alone is wrong.
    if (!rightAnswer)
        scrambled[0] = char(scrambled[0] ^ 1);
    answer.set_vryptographicode(scrambled.toStdString());
    if (!send(answer, Zelk::TYPE_VERIFYCLIENT_RESPONSE))
        return false;
    const Received *result = waitFor(Zelk::TYPE_VERIFYCLIENT_RESPONSE_2);
    return result && result->message.immessage().response().verifyresponse2().result()
                         == Zelk::VerifyClient_Response2::SUCCESS;
}

int MessageServerTestClient::login(const QString &employeeId, const QString &company, const QList<quint32> &clientIps)
{
    Zelk::Login_Request req;
    req.set_employeeid(employeeId.toStdString());
    req.set_torvanyunid(("cloud-" + employeeId).toStdString());
    req.set_logincode(("code-" + employeeId).toStdString());
    for (quint32 ip : clientIps)
        req.add_clientip(qint32(ip));
    req.set_quorlorgid(company.toStdString());
    if (!send(req, Zelk::TYPE_LOGIN_REQUEST))
        return -1;
    const Received *r = waitFor(Zelk::TYPE_LOGIN_RESPONSE);
    if (!r)
        return -1;
    // Remembered on any answer, a refusal included, because the tests build later requests from
    // these two.
    m_employeeId = employeeId;
    m_company = company;
    return r->message.immessage().response().loginresponse().result();
}

int MessageServerTestClient::signIn(quint16 port, const QString &employeeId, const QString &company,
                                    const QList<quint32> &clientIps)
{
    if (!connectTo(port) || !verify())
        return -1;
    return login(employeeId, company, clientIps);
}

bool MessageServerTestClient::send(const google::protobuf::Message &message, Zelk::MSGType type,
                                   const QByteArray &payload)
{
    const ZelkByteArrayPtr frame = ZelkFrame::build(typed(message), type, payload.constData(), payload.size());
    if (!frame || !ZelkFrame::encipher(*frame))
        return false;
    return sendRaw(QByteArray(frame->data(), frame->length()));
}

bool MessageServerTestClient::sendBody(const QByteArray &body)
{
    // Padding adds 1 to 16 bytes, so 16 spare bytes are enough: a body of 20 becomes 32, within a
    // buffer of 36.
    QByteArray cipher(body.size() + 16, '\0');
    const quint64 c = ZelkEncryptUtils::Encrypt(reinterpret_cast<const unsigned char *>(body.constData()),
                                                unsigned(body.size()),
                                                reinterpret_cast<unsigned char *>(cipher.data()),
                                                unsigned(cipher.size()));
    cipher.resize(int(c));
    QByteArray frame(4, '\0');
    frame[0] = char(c >> 24);
    frame[1] = char(c >> 16);
    frame[2] = char(c >> 8);
    frame[3] = char(c);
    return sendRaw(frame + cipher);
}

bool MessageServerTestClient::sendRaw(const QByteArray &bytes)
{
    if (m_socket.write(bytes) != bytes.size())
        return false;
    // waitForBytesWritten also returns false when nothing is left to write, so an empty buffer
    // counts as success.
    return m_socket.waitForBytesWritten(5000) || m_socket.bytesToWrite() == 0;
}

void MessageServerTestClient::pump(int waitMs)
{
    // Waits only if nothing is buffered yet; bytes already here are handled at once, and those
    // left by a closed link are still read.
    if (m_socket.bytesAvailable() == 0 && waitMs > 0 && m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.waitForReadyRead(waitMs);
    const QByteArray bytes = m_socket.readAll();
    if (bytes.isEmpty())
        return;
    m_reader.append(bytes);
    ZelkByteArray frame;
    while (m_reader.next(&frame) == ZelkFrameReader::FrameReady) {
        // The first frame of a link comes in clear, all others enciphered.
        if (!m_first && !ZelkFrame::decipher(frame)) {
            // Frames behind this one stay unread; readerFailed() reports it from now on.
            m_decipherFailed = true;
            return;
        }
        m_first = false;
        ZelkFrame::Parts parts;
        if (!ZelkFrame::parse(frame.data(), frame.length(), &parts))
            continue;
        Received r;
        // A partial parse lets messages with missing required fields through, so that tests can
        // look at them.
        if (!r.message.ParsePartialFromArray(parts.header, parts.headerLength))
            continue;
        r.type = r.message.msgtype();
        r.payload = QByteArray(parts.payload, parts.payloadLength);
        m_received.append(r);
    }
}

const MessageServerTestClient::Received *MessageServerTestClient::waitFor(int type, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pump(0);
        for (int i = 0; i < m_received.size(); ++i) {
            if (m_received[i].type == type && !m_received[i].taken) {
                // Marking it taken makes repeated calls walk through equal types in order of
                // arrival. The pointer leads into m_received, so read it before pumping again.
                m_received[i].taken = true;
                return &m_received[i];
            }
        }
        // Checked after the scan, so a message that came just before the link closed is still
        // found, and a timeout of 0 still gives one look.
        if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
            return nullptr;
        pump(int(qMin<qint64>(50, qMax<qint64>(1, deadline.remainingTime()))));
    }
}

int MessageServerTestClient::count(int type)
{
    pump(0);
    int n = 0;
    // Messages already taken count too, so the number covers the whole life of the client.
    for (const Received &r : m_received)
        n += r.type == type ? 1 : 0;
    return n;
}

bool MessageServerTestClient::waitForClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        pump(int(qMin<qint64>(50, qMax<qint64>(1, deadline.remainingTime()))));
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            m_socket.waitForDisconnected(1);
    }
    // Collects what the server wrote just before closing, such as a kick-out.
    pump(0);
    return m_socket.state() != QAbstractSocket::ConnectedState;
}
