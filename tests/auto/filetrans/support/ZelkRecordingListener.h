/*
 * Stores each event a decoder delivers so that a test can check afterwards what arrived, in which
 * order and with which payload. Two macros generate most of the overrides, the rest are written
 * out, and all of them pass through one private function that copies the message and appends to a
 * public list. The two data exchange operations also hand their payload to an optional callback
 * once they are recorded. Nothing here clears the list, so deliveries pile up until the test
 * empties it.
 */
#pragma once

#include "FileTrans/ProtoClass/IZelkEvents.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

#include <memory>

// Listener that records every delivery: the operation, the context, a copy
// of the message and where the payload pointed.
class ZelkRecordingListener : public IZelkEvents
{
public:
    // The message is held by a shared pointer, so copies of a Delivery share one message object
    // instead of cloning it.
    struct Delivery
    {
        QString operation;
        qint64 context = 0;
        std::shared_ptr<google::protobuf::Message> message;
        // Kept as an address to compare with the caller's buffer. That buffer may be gone once the
        // callback has returned, so read the bytes from payload.
        const char *data = nullptr;
        int length = -1; // -1: the operation takes no payload
        // Own copy of the bytes. It is empty both for a zero-length payload and for an operation
        // without one; length tells them apart (0 against -1).
        QByteArray payload;
    };

    QVector<Delivery> deliveries;
    // Called from onDataExchangeResponse/Request to unwrap relayed frames.
    std::function<void(qint64, const char *, int)> onExchangePayload;

    // The cast is unchecked: M has to be the very type recorded at index i, so compare operation
    // first. The reference stays good only while some Delivery still holds the message.
    template <typename M>
    const M &messageAs(int i) const
    {
        return static_cast<const M &>(*deliveries.at(i).message);
    }

// #OP turns the method name into the recorded string, so operation always equals the name of the
// override. The override keyword makes the build fail if a signature no longer matches the
// interface.
#define ZELK_RECORD(OP, TYPE)                                                                  \
    void OP(qint64 context, const Zelk::TYPE &message) override                                \
    {                                                                                          \
        record(QStringLiteral(#OP), context, message, nullptr, -1);                            \
    }
#define ZELK_RECORD_DATA(OP, TYPE)                                                             \
    void OP(qint64 context, const Zelk::TYPE &message, const char *data, int length) override  \
    {                                                                                          \
        record(QStringLiteral(#OP), context, message, data, length);                           \
    }

    ZELK_RECORD(onVerifyClientResponse, VerifyClient_Response)
    ZELK_RECORD(onLoginRequest, Login_Request)
    ZELK_RECORD(onLogoutRequest, Logout_Request)
    ZELK_RECORD(onStatusRequest, Status_Request)
    ZELK_RECORD(onKeepaliveRequest, Keepalive_Request)
    ZELK_RECORD(onIpRequest, IP_Request)
    ZELK_RECORD_DATA(onSendFileRequest, p2p_SendFile_Request)
    ZELK_RECORD(onVerifyRequest, p2p_verify_Request)
    ZELK_RECORD_DATA(onStartTransferFileRequest, p2p_StartTransferFile_Request)
    ZELK_RECORD_DATA(onTransferFileDataRequest, p2p_TransferFileData_Request)
    ZELK_RECORD(onTransferFileSuccessRequest, p2p_TransferFileSuccess_Request)
    ZELK_RECORD(onTransferFileBrokenRequest, p2p_TransferFileBroken_Request)
    ZELK_RECORD(onVerifyClientRequest, VerifyClient_Request)
    ZELK_RECORD(onVerifyClientResponse2, VerifyClient_Response2)
    ZELK_RECORD(onLoginResponse, Login_Response)
    ZELK_RECORD(onLogoutResponse, Logout_Response)
    ZELK_RECORD(onStatusResponse, Status_Response)
    ZELK_RECORD(onIpResponse, IP_Response)
    ZELK_RECORD(onKickout, Kickout_Response)
    ZELK_RECORD(onVerifyResponse, p2p_verify_Response)
    ZELK_RECORD(onSendFileResponse, p2p_SendFile_Response)
    ZELK_RECORD(onStartTransferFileResponse, p2p_StartTransferFile_Reponse)
    ZELK_RECORD(onTransferFileDataResponse, p2p_TransferFileData_Response)
    ZELK_RECORD(onTransferFileSuccessResponse, p2p_TransferFileSuccess_Response)
    ZELK_RECORD(onTransferFileBrokenResponse, p2p_TransferFileBroken_Response)
    ZELK_RECORD(onMsgPushResponse, MsgPush_Response)
    ZELK_RECORD(onExchangeErrorResponse, ExchangeError_Response)
#undef ZELK_RECORD
#undef ZELK_RECORD_DATA

    void onDataExchangeRequest(qint64 context, const Zelk::DataExchange_Request &message,
                               const char *data, int length) override
    {
        // Recorded before the callback runs: if the callback decodes the inner frame into this
        // same listener, the outer delivery still comes first in the list.
        record(QStringLiteral("onDataExchangeRequest"), context, message, data, length);
        // Calling an empty std::function throws, hence the test. The callback gets the original
        // pointer, not the recorded copy.
        if (onExchangePayload)
            onExchangePayload(context, data, length);
    }
    void onDataExchangeResponse(qint64 context, const Zelk::DataExchange_Response &message,
                                const char *data, int length) override
    {
        record(QStringLiteral("onDataExchangeResponse"), context, message, data, length);
        if (onExchangePayload)
            onExchangePayload(context, data, length);
    }
    bool onMsgPushRequest(qint64 context, const Zelk::MsgPush_Request &message) override
    {
        record(QStringLiteral("onMsgPushRequest"), context, message, nullptr, -1);
        return true;
    }
    bool onOfflineReminderRequest(qint64 context, const Zelk::OfflineReminder_Request &message) override
    {
        record(QStringLiteral("onOfflineReminderRequest"), context, message, nullptr, -1);
        return true;
    }

private:
    void record(const QString &operation, qint64 context, const google::protobuf::Message &message,
                const char *data, int length)
    {
        Delivery d;
        d.operation = operation;
        d.context = context;
        // New() creates an empty message of the argument's real type, so CopyFrom keeps all fields
        // although only the base class is known here. The shared pointer takes ownership.
        d.message.reset(message.New());
        d.message->CopyFrom(message);
        d.data = data;
        d.length = length;
        // QByteArray takes a negative length as "read up to the first zero byte", so -1 must not
        // reach it. With length 5 exactly five bytes are copied, zeros included.
        if (length > 0)
            d.payload = QByteArray(data, length);
        deliveries.append(d);
    }
};
