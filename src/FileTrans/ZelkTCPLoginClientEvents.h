/*
 * Turns the IZelkEvents callbacks into Qt signals, so a receiver can connect to the messages it
 * needs instead of implementing the interface. Each handler emits one signal before it returns and
 * drops the leading qint64, so slots never see that value. Most signals carry the message by const
 * reference; the payload signals carry a raw pointer with a length. Directly connected slots run
 * inside the handler call, while queued ones run later on copied arguments, which needs the
 * message types registered with Qt's meta-type system.
 */
#pragma once

#include "FileTrans/ProtoClass/IZelkEvents.h"

#include <QObject>

// Listener of the server connection: server messages and the peer
// messages that arrive relayed, each turned into a signal. No state.
class ZelkTCPLoginClientEvents : public QObject, public IZelkEvents
{
    Q_OBJECT

public:
    using QObject::QObject;

    void onStatusRequest(qint64, const Zelk::Status_Request &m) override { emit sigStatusRequest(m); }
    void onKeepaliveRequest(qint64, const Zelk::Keepalive_Request &m) override { emit sigKeepaliveRequest(m); }
    void onIpRequest(qint64, const Zelk::IP_Request &m) override { emit sigIpRequest(m); }
    void onVerifyRequest(qint64, const Zelk::p2p_verify_Request &m) override { emit sigVerifyRequest(m); }
    // The trailing pointer and length are dropped here, so a slot gets the message alone; a
    // receiver that needs those bytes would require a wider signal.
    void onSendFileRequest(qint64, const Zelk::p2p_SendFile_Request &m, const char *, int) override
    {
        emit sigSendFileRequest(m);
    }
    // As with the send-file request, only the message goes on and the raw bytes are left out.
    void onStartTransferFileRequest(qint64, const Zelk::p2p_StartTransferFile_Request &m, const char *,
                                    int) override
    {
        emit sigStartTransferFileRequest(m);
    }
    // The reverse of the two handlers above: the message is dropped and only the bytes go on, so a
    // slot cannot read any field of the request that came with them.
    void onTransferFileDataRequest(qint64, const Zelk::p2p_TransferFileData_Request &, const char *data,
                                   int length) override
    {
        emit sigTransferFileDataRequest(data, length);
    }
    void onTransferFileSuccessRequest(qint64, const Zelk::p2p_TransferFileSuccess_Request &m) override
    {
        emit sigTransferFileSuccessRequest(m);
    }
    void onTransferFileBrokenRequest(qint64, const Zelk::p2p_TransferFileBroken_Request &m) override
    {
        emit sigTransferFileBrokenRequest(m);
    }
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
    // The one handler that passes on both the message and its bytes. The length must travel with
    // the pointer, since nothing here promises a terminating NUL.
    void onDataExchangeResponse(qint64, const Zelk::DataExchange_Response &m, const char *data,
                                int length) override
    {
        emit sigDataExchangeResponse(m, data, length);
    }
    void onVerifyResponse(qint64, const Zelk::p2p_verify_Response &m) override { emit sigVerifyResponse(m); }
    void onSendFileResponse(qint64, const Zelk::p2p_SendFile_Response &m) override { emit sigSendFileResponse(m); }
    void onStartTransferFileResponse(qint64, const Zelk::p2p_StartTransferFile_Reponse &m) override
    {
        emit sigStartTransferFileResponse(m);
    }
    // Passes on no content: the signal only tells that a response came, so a receiver that must
    // match it to a block has to keep its own count.
    void onTransferFileDataResponse(qint64, const Zelk::p2p_TransferFileData_Response &) override
    {
        emit sigTransferFileDataResponse();
    }
    void onTransferFileSuccessResponse(qint64, const Zelk::p2p_TransferFileSuccess_Response &m) override
    {
        emit sigTransferFileSuccessResponse(m);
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
    // The pointer is handed on as it came in, without copying the bytes. A slot that needs them
    // after it returns must copy them, for example with QByteArray(data, length); a queued
    // connection would copy just the pointer.
    void sigDataExchangeResponse(const Zelk::DataExchange_Response &, const char *, int);
    void sigExchangeErrorResponse(const Zelk::ExchangeError_Response &);
    void sigVerifyRequest(const Zelk::p2p_verify_Request &);
    void sigSendFileRequest(const Zelk::p2p_SendFile_Request &);
    void sigStartTransferFileRequest(const Zelk::p2p_StartTransferFile_Request &);
    // The same rule on the pointer's lifetime holds here: read or copy datalen bytes within a
    // direct slot.
    void sigTransferFileDataRequest(const char *data, int datalen);
    void sigTransferFileSuccessRequest(const Zelk::p2p_TransferFileSuccess_Request &);
    void sigTransferFileBrokenRequest(const Zelk::p2p_TransferFileBroken_Request &);
    void sigVerifyResponse(const Zelk::p2p_verify_Response &);
    void sigSendFileResponse(const Zelk::p2p_SendFile_Response &);
    void sigStartTransferFileResponse(const Zelk::p2p_StartTransferFile_Reponse &);
    void sigTransferFileDataResponse();
    void sigTransferFileSuccessResponse(const Zelk::p2p_TransferFileSuccess_Response &);
};
