/*
 * Turns handler calls for peer messages into Qt signals, requests for the receiving side and
 * responses for the sending side of a transfer. The context number is dropped throughout, and some
 * signals carry less than their handler got, so the connected slots must keep the state of the
 * transfer themselves.
 */
#pragma once

#include "FileTrans/ProtoClass/IZelkEvents.h"

#include <QObject>

// Listener of a direct peer connection: peer messages only. No state.
class ZelkTCPTransferClientEvents : public QObject, public IZelkEvents
{
    Q_OBJECT

public:
    using QObject::QObject;

    void onVerifyRequest(qint64, const Zelk::p2p_verify_Request &m) override { emit sigVerifyRequest(m); }
    void onSendFileRequest(qint64, const Zelk::p2p_SendFile_Request &m, const char *, int) override
    {
        // Payload bytes that came with the offer are not passed on; the slot gets the message
        // alone. The start request below is treated the same way.
        emit sigSendFileRequest(m);
    }
    void onStartTransferFileRequest(qint64, const Zelk::p2p_StartTransferFile_Request &m, const char *,
                                    int) override
    {
        emit sigStartTransferFileRequest(m);
    }
    void onTransferFileDataRequest(qint64, const Zelk::p2p_TransferFileData_Request &, const char *data,
                                   int length) override
    {
        // The reverse of the other requests: the message is dropped and just the file bytes go on.
        // The slot has to know from the earlier start request which file they belong to. The bytes
        // are not copied here, so they must be used or copied before the emit returns.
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
    void onVerifyResponse(qint64, const Zelk::p2p_verify_Response &m) override { emit sigVerifyResponse(m); }
    void onSendFileResponse(qint64, const Zelk::p2p_SendFile_Response &m) override { emit sigSendFileResponse(m); }
    void onStartTransferFileResponse(qint64, const Zelk::p2p_StartTransferFile_Reponse &m) override
    {
        emit sigStartTransferFileResponse(m);
    }
    void onTransferFileDataResponse(qint64, const Zelk::p2p_TransferFileData_Response &) override
    {
        // The signal has no arguments, so an acknowledgement can be matched to its data frame by
        // order alone.
        emit sigTransferFileDataResponse();
    }
    void onTransferFileSuccessResponse(qint64, const Zelk::p2p_TransferFileSuccess_Response &m) override
    {
        emit sigTransferFileSuccessResponse(m);
    }

signals:
    void sigVerifyRequest(const Zelk::p2p_verify_Request &);
    void sigSendFileRequest(const Zelk::p2p_SendFile_Request &);
    void sigStartTransferFileRequest(const Zelk::p2p_StartTransferFile_Request &);
    void sigTransferFileDataRequest(const char *data, int datalen);
    void sigTransferFileSuccessRequest(const Zelk::p2p_TransferFileSuccess_Request &);
    void sigTransferFileBrokenRequest(const Zelk::p2p_TransferFileBroken_Request &);
    void sigVerifyResponse(const Zelk::p2p_verify_Response &);
    void sigSendFileResponse(const Zelk::p2p_SendFile_Response &);
    void sigStartTransferFileResponse(const Zelk::p2p_StartTransferFile_Reponse &);
    void sigTransferFileDataResponse();
    void sigTransferFileSuccessResponse(const Zelk::p2p_TransferFileSuccess_Response &);
};
