#pragma once

#include "Tunnel/ProxyData.h"

#include <QByteArray>
#include <QtGlobal>

#include <string>

// The proxy in force for one connection (kind 0 none, 1 HTTP CONNECT,
// 2 SOCKS5), read from the companion workbench's options before every
// connection and kept by that connection only.
using TvProxyRecord = tunnel::ProxyData;

// The raw TCP layer under the hand-written HTTP requests of the web-service
// client. A socket is a plain descriptor the request object holds (-1 when
// none); connections go through the workbench's proxy when one is set. Every
// wait is bounded by the receive time-out.
class TvSocketTransport
{
public:
    static constexpr int ReceiveTimeoutMs = 5000;
    // The socket's buffers, as the web-service client has always asked.
    static constexpr int SendBufferBytes = 2048;
    static constexpr int ReceiveBufferBytes = 20480;
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int MaxHeadBytes = 64 * 1024;
    static constexpr int MaxAnswerBytes = 4 * 1024 * 1024;

    static bool createSocket(int &socket);
    static void closeSocket(int &socket);
    // Reads the proxy options and connects directly or through the proxy.
    static bool connectTo(int &socket, const std::string &host, quint16 port);
    static bool sendAll(int &socket, const char *data, qint64 length);
    // The whole answer: its head (to the blank line), then exactly
    // Content-Length bytes, or the chunks, or all bytes until the peer
    // closes. Empty when the answer is incomplete, too large or late.
    static QByteArray receiveResponse(int &socket);
    // The "Content-Length" of the head (any letter case); -1 when missing
    // or not a number.
    static qint64 contentLength(const QByteArray &answer);
    // The bytes after the first blank line; empty when there is none.
    static QByteArray responseBody(const QByteArray &answer);
    // Network byte order; 0 when the name cannot be resolved.
    static quint32 resolveIPv4(const std::string &host);

    static bool readProxySettings(TvProxyRecord *record);
    static TvProxyRecord readSystemProxy();
    static bool connectThroughProxy(const TvProxyRecord &proxy, int &socket, const std::string &host, quint16 port);
    static bool httpConnectTunnel(const TvProxyRecord &proxy, int &socket, const std::string &host, quint16 port);
    static bool socks5Negotiate(const TvProxyRecord &proxy, int &socket);
    static bool socks5Connect(int &socket, const std::string &host, quint16 port);
    // The clear password of a stored "ProxyPass" (local code page); empty
    // when the text is not one made with this key.
    static std::string unscramblePassword(const std::string &key, const std::string &stored);
};
