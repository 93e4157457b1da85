#pragma once

#include "ZelkTestWait.h"
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Raw HTTP/1.1 over loopback for the stand-in's tests: what is sent is
// exactly what the test wrote, and answers are read as bytes.
namespace WebTestClient {

struct Reply
{
    int status = 0;          // 0: no answer
    QByteArray head;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    bool closed = false;     // the server closed the connection after it
    QByteArray header(const QByteArray &lowerName) const;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

QByteArray request(const QByteArray &method, const QByteArray &target, quint16 port, const Headers &headers = {},
                   const QByteArray &body = QByteArray());
// Sends raw and reads one answer (bounded).
Reply exchange(quint16 port, const QByteArray &raw, bool headRequest = false, int timeoutMs = ZelkTestHangMs);
// Parses the first answer in bytes; false while it is incomplete.
bool parse(const QByteArray &bytes, bool headRequest, Reply *out, int *consumed = nullptr);

// The three signature headers for token, the sign made by openssl with
// the given key and vector (hex).
Headers signedHeaders(const QByteArray &token, const QByteArray &keyHex, const QByteArray &ivHex,
                      QByteArray *nonceOut = nullptr);
QByteArray opensslSign(const QByteArray &nonce, const QByteArray &keyHex, const QByteArray &ivHex);
QByteArray newNonce();

} // namespace WebTestClient
