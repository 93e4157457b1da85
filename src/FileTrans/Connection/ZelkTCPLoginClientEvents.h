/*
 * Turns handler calls for server messages into Qt signals, while the base class does the same for
 * peer messages, so one object can feed the slots of both kinds. The first argument of each
 * handler, the context number, is dropped and no slot sees it. Messages go out by reference: with
 * a direct connection the slots have run by the time the handler returns.
 */
#pragma once

#include "FileTrans/Connection/ZelkTCPTransferClientEvents.h"

// Listener of the server connection: server messages, plus the peer
// messages that arrive relayed, which it maps as a direct link's listener
// does. No state.
class ZelkTCPLoginClientEvents : public ZelkTCPTransferClientEvents
{
    Q_OBJECT

public:
    using ZelkTCPTransferClientEvents::ZelkTCPTransferClientEvents;

    // The requests among these handlers come in from the other end. Nothing is answered here, so a
    // reply, where one is due, is up to the connected slot.
    void onStatusRequest(qint64, const Zelk::Status_Request &m) override { emit sigStatusRequest(m); }
    void onKeepaliveRequest(qint64, const Zelk::Keepalive_Request &m) override { emit sigKeepaliveRequest(m); }
    void onIpRequest(qint64, const Zelk::IP_Request &m) override { emit sigIpRequest(m); }
    void onVerifyClientRequest(qint64, const Zelk::VerifyClient_Request &m) override
    {
        emit sigVerifyClientRequest(m);
    }
    void onVerifyClientResponse2(qint64, const Zelk::VerifyClient_Response2 &m) override
    {
        emit sigVerifyClientResponse2(m);
    }
    void onLoginResponse(qint64, const Zelk::Login_Response &m) override { emit sigLoginResponse(m); }
    void onLogoutResponse(qint64, const Zelk::Logout_Response &m) override { emit sigLogoutResponse(m); }
    void onStatusResponse(qint64, const Zelk::Status_Response &m) override { emit sigStatusResponse(m); }
    void onIpResponse(qint64, const Zelk::IP_Response &m) override { emit sigIpResponse(m); }
    void onKickout(qint64, const Zelk::Kickout_Response &m) override { emit sigKickout(m); }
    void onDataExchangeResponse(qint64, const Zelk::DataExchange_Response &m, const char *data,
                                int length) override
    {
        // Hands on the bare pointer and length without copying the bytes. A slot that needs the
        // data after this emit has returned must make its own copy.
        emit sigDataExchangeResponse(m, data, length);
    }
    void onMsgPushResponse(qint64, const Zelk::MsgPush_Response &m) override { emit sigMsgPush(m); }
    void onExchangeErrorResponse(qint64, const Zelk::ExchangeError_Response &m) override
    {
        emit sigExchangeErrorResponse(m);
    }

signals:
    void sigVerifyClientRequest(const Zelk::VerifyClient_Request &);
    void sigVerifyClientResponse2(const Zelk::VerifyClient_Response2 &);
    void sigLoginResponse(const Zelk::Login_Response &);
    void sigLogoutResponse(const Zelk::Logout_Response &);
    void sigStatusRequest(const Zelk::Status_Request &);
    void sigStatusResponse(const Zelk::Status_Response &);
    void sigKeepaliveRequest(const Zelk::Keepalive_Request &);
    void sigIpRequest(const Zelk::IP_Request &);
    void sigIpResponse(const Zelk::IP_Response &);
    void sigKickout(const Zelk::Kickout_Response &);
    void sigMsgPush(const Zelk::MsgPush_Response &);
    // Meant for direct connections: a queued one would at best carry the pointer over, not the
    // bytes behind it.
    void sigDataExchangeResponse(const Zelk::DataExchange_Response &, const char *, int);
    void sigExchangeErrorResponse(const Zelk::ExchangeError_Response &);
};
