#pragma once

#include "WebHttpLimits.h"
#include "WebRequest.h"
#include "WebResponse.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

class QTcpSocket;
class WebHttpHandler;

// One HTTP/1.1 server connection: reads bounded heads and bodies, hands
// each request to the handler, writes the answer (files streamed in
// bounded chunks under the socket's back-pressure), keeps the connection
// alive between requests and applies the answer's fault effects.
class WebHttpConnection : public QObject
{
    Q_OBJECT
public:
    WebHttpConnection(QTcpSocket *socket, WebHttpHandler *handler, const QString &portName,
                      const WebHttpLimits &limits, QObject *parent = nullptr);
    ~WebHttpConnection() override;

    static QByteArray reasonPhrase(int status);

private:
    enum class State { Head, Body, Waiting, Writing, Silent, Closed };

    void onReadyRead();
    void processInput();
    bool parseHead(const QByteArray &head);
    void dispatch();
    void refuse(int status, const QString &message);
    void startAnswer(const WebResponse &response);
    void writeAnswer();
    void pump();
    void finishAnswer(const QString &outcome);
    void resetConnection();
    void closeLingering();
    void onDisconnected();
    void onTimeout();
    void armTimer();

    QTcpSocket *m_socket;
    WebHttpHandler *m_handler;
    QString m_portName;
    WebHttpLimits m_limits;
    State m_state = State::Head;
    QByteArray m_buffer;
    QByteArray m_requestLine;
    WebRequest m_request;
    qint64 m_contentLength = 0;
    bool m_keepAlive = true;

    WebResponse m_response;
    bool m_answerActive = false;
    QFile m_file;
    qint64 m_toSend = 0;      // body bytes still to write
    qint64 m_sentBody = 0;
    qint64 m_bodyOffset = 0;  // offset within the file body
    QString m_endOutcome;     // what happens once the bytes to send are out
    qint64 m_allowance = 0;   // rate limit budget
    QTimer m_timer;           // head/body deadline
    QTimer m_rateTimer;
    QTimer m_delayTimer;
};
