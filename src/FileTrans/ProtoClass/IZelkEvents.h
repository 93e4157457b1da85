#pragma once

#include "Compositive.pb.h"

#include <QtGlobal>

// Listener through which every decoded message reaches its connection. The
// event adapters derive from QObject first and from this second and are
// destroyed through QObject, hence the protected, non-virtual destructor.
//
// `context` is the reading connection's identity (its address as a 64-bit
// number); the codec passes it through. Messages live only during the call;
// data points into the reader's buffer, without a copy.
class IZelkEvents
{
public:
    virtual void onVerifyClientResponse(qint64 context, const Zelk::VerifyClient_Response &message);
    virtual void onLoginRequest(qint64 context, const Zelk::Login_Request &message);
    virtual void onLogoutRequest(qint64 context, const Zelk::Logout_Request &message);
    virtual void onStatusRequest(qint64 context, const Zelk::Status_Request &message);
    virtual void onKeepaliveRequest(qint64 context, const Zelk::Keepalive_Request &message);
    virtual void onIpRequest(qint64 context, const Zelk::IP_Request &message);
    virtual void onDataExchangeRequest(qint64 context, const Zelk::DataExchange_Request &message,
                                       const char *data, int length);
    virtual void onVerifyRequest(qint64 context, const Zelk::p2p_verify_Request &message);
    virtual void onSendFileRequest(qint64 context, const Zelk::p2p_SendFile_Request &message,
                                   const char *data, int length);
    virtual void onStartTransferFileRequest(qint64 context,
                                            const Zelk::p2p_StartTransferFile_Request &message,
                                            const char *data, int length);
    virtual void onTransferFileDataRequest(qint64 context,
                                           const Zelk::p2p_TransferFileData_Request &message,
                                           const char *data, int length);
    virtual void onTransferFileSuccessRequest(qint64 context,
                                              const Zelk::p2p_TransferFileSuccess_Request &message);
    virtual void onTransferFileBrokenRequest(qint64 context,
                                             const Zelk::p2p_TransferFileBroken_Request &message);
    virtual bool onMsgPushRequest(qint64 context, const Zelk::MsgPush_Request &message);
    virtual bool onOfflineReminderRequest(qint64 context, const Zelk::OfflineReminder_Request &message);
    virtual void onVerifyClientRequest(qint64 context, const Zelk::VerifyClient_Request &message);
    virtual void onVerifyClientResponse2(qint64 context, const Zelk::VerifyClient_Response2 &message);
    virtual void onLoginResponse(qint64 context, const Zelk::Login_Response &message);
    virtual void onLogoutResponse(qint64 context, const Zelk::Logout_Response &message);
    virtual void onStatusResponse(qint64 context, const Zelk::Status_Response &message);
    virtual void onIpResponse(qint64 context, const Zelk::IP_Response &message);
    virtual void onKickout(qint64 context, const Zelk::Kickout_Response &message);
    virtual void onDataExchangeResponse(qint64 context, const Zelk::DataExchange_Response &message,
                                        const char *data, int length);
    virtual void onVerifyResponse(qint64 context, const Zelk::p2p_verify_Response &message);
    virtual void onSendFileResponse(qint64 context, const Zelk::p2p_SendFile_Response &message);
    virtual void onStartTransferFileResponse(qint64 context,
                                             const Zelk::p2p_StartTransferFile_Reponse &message);
    virtual void onTransferFileDataResponse(qint64 context,
                                            const Zelk::p2p_TransferFileData_Response &message);
    virtual void onTransferFileSuccessResponse(qint64 context,
                                               const Zelk::p2p_TransferFileSuccess_Response &message);
    virtual void onTransferFileBrokenResponse(qint64 context,
                                              const Zelk::p2p_TransferFileBroken_Response &message);
    virtual void onMsgPushResponse(qint64 context, const Zelk::MsgPush_Response &message);
    virtual void onExchangeErrorResponse(qint64 context, const Zelk::ExchangeError_Response &message);

    // Parses the header of one frame and hands its message to this listener.
    // Returns whether a message was delivered.
    bool decode(qint64 context, const char *header, int headerLength, const char *data, int dataLength);

    // The context value of a connection object.
    static qint64 contextOf(const void *connection)
    {
        return qint64(reinterpret_cast<quintptr>(connection));
    }

protected:
    IZelkEvents() = default;
    IZelkEvents(const IZelkEvents &) = default;
    IZelkEvents &operator=(const IZelkEvents &) = default;
    ~IZelkEvents() = default;
};
