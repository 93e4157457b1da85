#pragma once

#include "ZelkTestWait.h"
#include "Compositive.pb.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpSocket>

// A client of the server built on the client side's own frame, reader and
// cipher (ZelkFrame, ZelkFrameReader, ZelkEncryptUtils), so that the two
// implementations check each other. It keeps every message it receives.
class MessageServerTestClient
{
public:
    struct Received
    {
        int type = 0;
        Zelk::CP_Message message;
        QByteArray payload;
        bool taken = false; // returned by waitFor already
    };

    explicit MessageServerTestClient(const QString &bindAddress = QString());

    bool connectTo(quint16 port);
    // Waits for the challenge and answers it (with the right scramble unless
    // told otherwise); true once the server said SUCCESS.
    bool verify(bool rightAnswer = true);
    // connectTo + verify + Login_Request; the sign-in result, or -1.
    int signIn(quint16 port, const QString &employeeId, const QString &company,
               const QList<quint32> &clientIps = QList<quint32>());
    int login(const QString &employeeId, const QString &company, const QList<quint32> &clientIps = QList<quint32>());

    // Builds, enciphers and writes one frame of the given message.
    bool send(const google::protobuf::Message &message, Zelk::MSGType type, const QByteArray &payload = QByteArray());
    bool sendRaw(const QByteArray &bytes);
    // Enciphers [H][header][payload] as given, whatever its layout.
    bool sendBody(const QByteArray &body);

    // The next received message of that type (others are kept), or null.
    const Received *waitFor(int type, int timeoutMs = ZelkTestHangMs);
    // Everything received so far, in order.
    const QList<Received> &received() { pump(0); return m_received; }
    int count(int type);
    bool waitForClosed(int timeoutMs = ZelkTestHangMs);
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool readerFailed() const { return m_reader.failed() || m_decipherFailed; }

    QTcpSocket &socket() { return m_socket; }
    QByteArray challenge() const { return m_challenge; }
    QString version() const { return m_version; }
    bool hasVersion() const { return m_hasVersion; }
    QString employeeId() const { return m_employeeId; }
    QString company() const { return m_company; }

    // The verification answer as this side computes it.
    static QByteArray scramble(const QByteArray &challenge);

    void pump(int waitMs);

private:
    QString m_bind;
    QTcpSocket m_socket;
    ZelkFrameReader m_reader;
    bool m_first = true;
    bool m_decipherFailed = false;
    QList<Received> m_received;
    QByteArray m_challenge;
    QString m_version;
    bool m_hasVersion = false;
    QString m_employeeId;
    QString m_company;
};
