/*
 * Binds each message type at compile time to its protobuf class, its place in the envelope and its
 * listener operation. A macro generates one full specialisation per type, each with the same three
 * static functions: get reads the message out of an envelope, place creates its slot for writing,
 * and deliver calls the listener. Code templated on the type number can therefore treat all types
 * alike. The primary template is only declared, so using a type without a row fails to compile
 * instead of failing at run time.
 */
#pragma once

#include "FileTrans/ProtoClass/IZelkEvents.h"

// One row of the message-type table per specialisation: the message class,
// its path in the envelope and the listener operation that receives it.
template <Zelk::MSGType N>
struct ZelkMessageTraits;

#define ZELK_PASS_DATA_0
// The leading comma belongs to the replacement text, so the argument list stays valid in both
// cases: with 1 the call becomes onDataExchangeRequest(context, message, data, length), and with
// 0, where the macro expands to nothing, onLoginRequest(context, message).
#define ZELK_PASS_DATA_1 , data, length

// For TYPE_LOGIN_REQUEST, get expands to envelope.immessage().request().loginrequest() and place
// to the mutable_ accessors of the same path. get changes nothing and yields a default message
// when a level is absent; its reference into the envelope is valid only while the envelope lives
// and is not modified. place creates missing levels on the way down, which marks them as present,
// and the envelope owns the message it returns, so callers must not delete it. deliver passes data
// and length on untouched; Q_UNUSED silences the warning in rows whose operation takes no payload.
#define ZELK_MESSAGE_ROW(TYPE, MESSAGE, LEVEL1, LEVEL2, FIELD, OPERATION, WITH_DATA)             \
    template <>                                                                                  \
    struct ZelkMessageTraits<Zelk::TYPE>                                                         \
    {                                                                                            \
        using Message = Zelk::MESSAGE;                                                           \
        static const Message &get(const Zelk::CP_Message &envelope)                              \
        {                                                                                        \
            return envelope.LEVEL1().LEVEL2().FIELD();                                           \
        }                                                                                        \
        static Message *place(Zelk::CP_Message &envelope)                                        \
        {                                                                                        \
            return envelope.mutable_##LEVEL1()->mutable_##LEVEL2()->mutable_##FIELD();           \
        }                                                                                        \
        static void deliver(IZelkEvents *listener, qint64 context, const Message &message,       \
                            const char *data, int length)                                        \
        {                                                                                        \
            Q_UNUSED(data)                                                                       \
            Q_UNUSED(length)                                                                     \
            listener->OPERATION(context, message ZELK_PASS_DATA_##WITH_DATA);                    \
        }                                                                                        \
    };

// Columns are type, message class, two envelope levels, field, operation and the payload flag,
// which must be the literal 0 or 1 because it is pasted into a macro name. Names are used letter
// for letter, statusreqeust included, and have to match the generated protobuf accessors and
// IZelkEvents. Full specialisations are compiled wherever this header is included, so a wrong name
// or a second row for one type stops the build. New rows belong above the #undef lines.
ZELK_MESSAGE_ROW(TYPE_LOGIN_REQUEST, Login_Request, immessage, request, loginrequest, onLoginRequest, 0)
ZELK_MESSAGE_ROW(TYPE_LOGIN_RESPONSE, Login_Response, immessage, response, loginresponse, onLoginResponse, 0)
ZELK_MESSAGE_ROW(TYPE_LOGOUT_REQUEST, Logout_Request, immessage, request, logoutrequest, onLogoutRequest, 0)
ZELK_MESSAGE_ROW(TYPE_LOGOUT_RESPONSE, Logout_Response, immessage, response, logoutresponse, onLogoutResponse, 0)
ZELK_MESSAGE_ROW(TYPE_STATUS_REQUEST, Status_Request, immessage, request, statusreqeust, onStatusRequest, 0)
ZELK_MESSAGE_ROW(TYPE_STATUS_RESPONSE, Status_Response, immessage, response, statusresponse, onStatusResponse, 0)
ZELK_MESSAGE_ROW(TYPE_KEEPALIVE_REQUEST, Keepalive_Request, immessage, request, keepaliverequest, onKeepaliveRequest, 0)
ZELK_MESSAGE_ROW(TYPE_IP_RESPONSE, IP_Response, immessage, response, ipresponse, onIpResponse, 0)
ZELK_MESSAGE_ROW(TYPE_IP_REQUEST, IP_Request, immessage, request, iprequest, onIpRequest, 0)
ZELK_MESSAGE_ROW(TYPE_VERIFYCLIENT_REQUEST, VerifyClient_Request, immessage, request, verifyrequest, onVerifyClientRequest, 0)
ZELK_MESSAGE_ROW(TYPE_VERIFYCLIENT_RESPONSE, VerifyClient_Response, immessage, response, verifyresponse, onVerifyClientResponse, 0)
ZELK_MESSAGE_ROW(TYPE_VERIFYCLIENT_RESPONSE_2, VerifyClient_Response2, immessage, response, verifyresponse2, onVerifyClientResponse2, 0)
ZELK_MESSAGE_ROW(TYPE_KICKOUT, Kickout_Response, immessage, response, kickout, onKickout, 0)
ZELK_MESSAGE_ROW(TYPE_EXCHANGE_REQUEST, DataExchange_Request, immessage, request, datachangerequest, onDataExchangeRequest, 1)
ZELK_MESSAGE_ROW(TYPE_EXCHANGE_RESPONSE, DataExchange_Response, immessage, response, datachangeresponse, onDataExchangeResponse, 1)
ZELK_MESSAGE_ROW(TYPE_OFFLINEREMINDER_REQUEST, OfflineReminder_Request, immessage, request, offlinereminderrequest, onOfflineReminderRequest, 0)
ZELK_MESSAGE_ROW(TYPE_VERIFY_REQUEST, p2p_verify_Request, p2pmessage, request, verrequest, onVerifyRequest, 0)
ZELK_MESSAGE_ROW(TYPE_VERIFY_RESPONSE, p2p_verify_Response, p2pmessage, response, verresponse, onVerifyResponse, 0)
ZELK_MESSAGE_ROW(TYPE_SENDFILE_REQUEST, p2p_SendFile_Request, p2pmessage, request, sendrequest, onSendFileRequest, 1)
ZELK_MESSAGE_ROW(TYPE_SENDFILE_RESPONSE, p2p_SendFile_Response, p2pmessage, response, sendresponse, onSendFileResponse, 0)
ZELK_MESSAGE_ROW(TYPE_STARTTRANSFERFILE_REQUEST, p2p_StartTransferFile_Request, p2pmessage, request, startrequest, onStartTransferFileRequest, 1)
ZELK_MESSAGE_ROW(TYPE_STARTTRANSFERFILE_RESPONSE, p2p_StartTransferFile_Reponse, p2pmessage, response, startresponse, onStartTransferFileResponse, 0)
ZELK_MESSAGE_ROW(TYPE_TRANSFERFILEDATA_REQUEST, p2p_TransferFileData_Request, p2pmessage, request, transrequest, onTransferFileDataRequest, 1)
ZELK_MESSAGE_ROW(TYPE_TRANSFERFILEDATA_RESPONSE, p2p_TransferFileData_Response, p2pmessage, response, transresponse, onTransferFileDataResponse, 0)
ZELK_MESSAGE_ROW(TYPE_TRANSFERFILESUCCESS_REQUEST, p2p_TransferFileSuccess_Request, p2pmessage, request, succrequest, onTransferFileSuccessRequest, 0)
ZELK_MESSAGE_ROW(TYPE_TRANSFERFILESUCCESS_RESPONSE, p2p_TransferFileSuccess_Response, p2pmessage, response, succresponse, onTransferFileSuccessResponse, 0)
ZELK_MESSAGE_ROW(TYPE_TRANSFERFILEBROKEN_REQUEST, p2p_TransferFileBroken_Request, p2pmessage, request, brokrequest, onTransferFileBrokenRequest, 0)
ZELK_MESSAGE_ROW(TYPE_TRANSFERFILEBROKEN_RESPONSE, p2p_TransferFileBroken_Response, p2pmessage, response, brokresponse, onTransferFileBrokenResponse, 0)
ZELK_MESSAGE_ROW(TYPE_MSGPUSH_REQUEST, MsgPush_Request, immessage, request, msgpushrequest, onMsgPushRequest, 0)
ZELK_MESSAGE_ROW(TYPE_MSGPUSH_RESPONSE, MsgPush_Response, immessage, response, msgpushresponse, onMsgPushResponse, 0)
ZELK_MESSAGE_ROW(TYPE_EXCHANGEERROR_RESPONSE, ExchangeError_Response, immessage, response, exchangeerrorresponse, onExchangeErrorResponse, 0)

#undef ZELK_MESSAGE_ROW
#undef ZELK_PASS_DATA_0
#undef ZELK_PASS_DATA_1
