/*
 * Default reactions for the listener that decoded messages are delivered to: a handler that an
 * adapter does not override drops its message, and the two that return a value answer true. An
 * adapter therefore overrides just the messages its connection cares about. The way in is decode,
 * which passes the listener itself to ZelkMessageCodec, and the codec calls back into these
 * virtual handlers with the same context. No state is kept here, so nothing links one message to
 * the next.
 */
#include "FileTrans/ProtoClass/IZelkEvents.h"

#include "FileTrans/ProtoClass/ZelkMessageCodec.h"

// An empty body means the message is dropped without a log line or an answer; a request that needs
// a reply gets one only from an override.
void IZelkEvents::onVerifyClientResponse(qint64, const Zelk::VerifyClient_Response &) {}
void IZelkEvents::onLoginRequest(qint64, const Zelk::Login_Request &) {}
void IZelkEvents::onLogoutRequest(qint64, const Zelk::Logout_Request &) {}
void IZelkEvents::onStatusRequest(qint64, const Zelk::Status_Request &) {}
void IZelkEvents::onKeepaliveRequest(qint64, const Zelk::Keepalive_Request &) {}
void IZelkEvents::onIpRequest(qint64, const Zelk::IP_Request &) {}
void IZelkEvents::onDataExchangeRequest(qint64, const Zelk::DataExchange_Request &, const char *, int) {}
void IZelkEvents::onVerifyRequest(qint64, const Zelk::p2p_verify_Request &) {}
void IZelkEvents::onSendFileRequest(qint64, const Zelk::p2p_SendFile_Request &, const char *, int) {}
void IZelkEvents::onStartTransferFileRequest(qint64, const Zelk::p2p_StartTransferFile_Request &,
                                             const char *, int) {}
void IZelkEvents::onTransferFileDataRequest(qint64, const Zelk::p2p_TransferFileData_Request &,
                                            const char *, int) {}
void IZelkEvents::onTransferFileSuccessRequest(qint64, const Zelk::p2p_TransferFileSuccess_Request &) {}
void IZelkEvents::onTransferFileBrokenRequest(qint64, const Zelk::p2p_TransferFileBroken_Request &) {}
// The two handlers that return bool answer true by default, so an adapter that ignores these
// messages still reports true to the caller. An override has to choose its result deliberately.
bool IZelkEvents::onMsgPushRequest(qint64, const Zelk::MsgPush_Request &) { return true; }
bool IZelkEvents::onOfflineReminderRequest(qint64, const Zelk::OfflineReminder_Request &) { return true; }
void IZelkEvents::onVerifyClientRequest(qint64, const Zelk::VerifyClient_Request &) {}
void IZelkEvents::onVerifyClientResponse2(qint64, const Zelk::VerifyClient_Response2 &) {}
void IZelkEvents::onLoginResponse(qint64, const Zelk::Login_Response &) {}
void IZelkEvents::onLogoutResponse(qint64, const Zelk::Logout_Response &) {}
void IZelkEvents::onStatusResponse(qint64, const Zelk::Status_Response &) {}
void IZelkEvents::onIpResponse(qint64, const Zelk::IP_Response &) {}
void IZelkEvents::onKickout(qint64, const Zelk::Kickout_Response &) {}
void IZelkEvents::onDataExchangeResponse(qint64, const Zelk::DataExchange_Response &, const char *, int) {}
void IZelkEvents::onVerifyResponse(qint64, const Zelk::p2p_verify_Response &) {}
void IZelkEvents::onSendFileResponse(qint64, const Zelk::p2p_SendFile_Response &) {}
void IZelkEvents::onStartTransferFileResponse(qint64, const Zelk::p2p_StartTransferFile_Reponse &) {}
void IZelkEvents::onTransferFileDataResponse(qint64, const Zelk::p2p_TransferFileData_Response &) {}
void IZelkEvents::onTransferFileSuccessResponse(qint64, const Zelk::p2p_TransferFileSuccess_Response &) {}
void IZelkEvents::onTransferFileBrokenResponse(qint64, const Zelk::p2p_TransferFileBroken_Response &) {}
void IZelkEvents::onMsgPushResponse(qint64, const Zelk::MsgPush_Response &) {}
void IZelkEvents::onExchangeErrorResponse(qint64, const Zelk::ExchangeError_Response &) {}

// Runs the handler inside this call, on the caller's thread, so the header and data buffers must
// stay valid until it returns. The codec's scope argument is left at its default here;
// ZelkFrame::decodeInner calls the codec directly because it has to pass PeerMessagesOnly.
bool IZelkEvents::decode(qint64 context, const char *header, int headerLength, const char *data,
                         int dataLength)
{
    return ZelkMessageCodec::decode(this, context, header, headerLength, data, dataLength);
}
