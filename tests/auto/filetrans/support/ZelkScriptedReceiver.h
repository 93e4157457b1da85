/*
 * Listens on a TCP port, cuts the incoming bytes into frames and plays the receiving side of a
 * file transfer. Bytes go from the socket through the frame reader to the decoder, which calls the
 * handlers of this same object; each handler records its frame first and then answers as the
 * public script fields say at that moment. Only the newest connection is served. Where an
 * automatic answer is switched off, the test sends it later with the matching answerThe... method.
 */
#pragma once

#include "FileTrans/ProtoClass/IZelkEvents.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVector>

#include <functional>

// A receiving peer over loopback that answers a sending connection by a
// script: verification, offer, start (result and offset), data
// acknowledgements, end. Records every frame it gets, with data payloads.
class ZelkScriptedReceiver : public QObject, public IZelkEvents
{
    Q_OBJECT

public:
    // One record for all kinds of frame; type says which members are filled. "start", "data" and
    // "broken" set fileFlag, only "data" sets payload and header, and the others keep their
    // message in the member of their kind.
    struct Frame
    {
        QString type;
        quint32 fileFlag = 0;
        QByteArray payload;
        Zelk::p2p_StartTransferFile_Request start;
        Zelk::p2p_TransferFileSuccess_Request end;
        Zelk::p2p_verify_Request verify;
        Zelk::p2p_SendFile_Request offer;
        int headerLength = 0;
        QByteArray header;
    };

    // The script.
    bool verifyOk = true;
    // Sent whenever it is not empty, even together with a successful verification.
    QString verifyError;
    bool acceptOffer = true;
    // ErrorMsg of a refusal of the offer.
    QString offerError;
    // Offers are answered only when this is true (a user who is thinking).
    bool answerOffer = true;
    // File starts likewise (a receiver reading its own copy first); the
    // last one is answered by answerTheStart().
    bool answerStart = true;
    Zelk::p2p_StartTransferFile_Reponse_Result startResult = Zelk::p2p_StartTransferFile_Reponse::OK;
    quint64 startOffset = 0;
    Zelk::p2p_TransferFileSuccess_Response_Result endResult = Zelk::p2p_TransferFileSuccess_Response::Finished;
    // File ends likewise (a final move that asks the user first); the last
    // one is answered by answerTheEnd().
    bool answerEnd = true;
    // Data frames acknowledged before the receiver falls silent; -1: all.
    int ackLimit = -1;
    // Called on every frame before the answer; may change the script.
    std::function<void(const Frame &)> onFrame;

    QVector<Frame> frames;
    // Payloads of all data frames joined in order of arrival. Neither a new start nor a new
    // connection clears it.
    QByteArray received;
    int connections = 0;

    // Port 0 lets the system choose a free port, which port() then reports. A failed listen shows
    // only in isListening().
    explicit ZelkScriptedReceiver(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0)
    {
        m_server.listen(address, port);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = m_server.nextPendingConnection();
            if (m_socket)
                m_socket->deleteLater();
            m_socket = s;
            // Drops a half-received frame of the former connection, which would otherwise be
            // joined to the first bytes of the new one.
            m_reader.reset();
            ++connections;
            connect(s, &QTcpSocket::readyRead, this, &ZelkScriptedReceiver::read);
            emit connected();
        });
    }
    ~ZelkScriptedReceiver() override = default;

    quint16 port() const { return m_server.serverPort(); }
    bool isListening() const { return m_server.isListening(); }
    // abort() closes at once and discards what is still waiting to be written, unlike an orderly
    // disconnect.
    void closeLink()
    {
        if (m_socket)
            m_socket->abort();
    }
    QTcpSocket *socket() const { return m_socket; }
    // Reads not another byte, as a peer that hangs: what the sender writes
    // from now on fills a small receive buffer, then the sender's own.
    void stopReading()
    {
        if (!m_socket)
            return;
        disconnect(m_socket, &QTcpSocket::readyRead, this, &ZelkScriptedReceiver::read);
        // Without a limit Qt would go on pulling bytes into its own unbounded buffer even with no
        // slot connected, and the sender would never be held up.
        m_socket->setReadBufferSize(1);
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    }
    // Reads again, what was left waiting first.
    void resumeReading()
    {
        if (!m_socket)
            return;
        // The unique connection keeps read() from running twice per signal when reading was never
        // stopped.
        connect(m_socket, &QTcpSocket::readyRead, this, &ZelkScriptedReceiver::read, Qt::UniqueConnection);
        // 0 means no limit, the default of Qt.
        m_socket->setReadBufferSize(0);
        // Bytes that arrived during the pause may raise no further readyRead, so they are fetched
        // here.
        read();
    }

    QStringList types() const
    {
        QStringList out;
        for (const Frame &f : frames)
            out << f.type;
        return out;
    }
    QVector<int> dataSizes() const
    {
        QVector<int> out;
        for (const Frame &f : frames) {
            if (f.type == "data")
                out << f.payload.size();
        }
        return out;
    }
    int count(const QString &type) const { return types().count(type); }

    // Sends nothing, and reports nothing, when there is no connection or no frame could be built.
    // The message is copied because build() takes a shared pointer.
    template <typename M>
    void answer(const M &message, Zelk::MSGType type)
    {
        auto copy = QSharedPointer<M>::create(message);
        const ZelkByteArrayPtr frame = ZelkFrame::build(copy, type);
        if (m_socket && frame)
            m_socket->write(frame->data(), frame->length());
    }
    // Bypasses the frame builder, so a test can send partial, joined or malformed frames.
    void writeRaw(const QByteArray &bytes)
    {
        if (m_socket)
            m_socket->write(bytes);
    }
    // Can also be called by hand once ackLimit is used up; it does not change the count of
    // acknowledgements.
    void acknowledgeData()
    {
        Zelk::p2p_TransferFileData_Response r;
        r.set_result(Zelk::p2p_TransferFileData_Response::OK);
        r.set_fileflag(0);
        answer(r, Zelk::TYPE_TRANSFERFILEDATA_RESPONSE);
    }
    void breakOff(quint32 flag)
    {
        Zelk::p2p_TransferFileBroken_Request r;
        r.set_fileflag(flag);
        answer(r, Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST);
    }

signals:
    void connected();
    void frameArrived();

protected:
    void onVerifyRequest(qint64, const Zelk::p2p_verify_Request &m) override
    {
        Frame f;
        f.type = "verify";
        f.verify = m;
        // Recording comes before the answer is built, so an onFrame callback that changes verifyOk
        // or verifyError still affects this very answer.
        record(f);
        Zelk::p2p_verify_Response r;
        r.set_result(verifyOk ? Zelk::p2p_verify_Response::SUCCESS : Zelk::p2p_verify_Response::VERIFYFAILED);
        if (!verifyError.isEmpty())
            r.set_errormsg(verifyError.toStdString());
        answer(r, Zelk::TYPE_VERIFY_RESPONSE);
    }
    void onSendFileRequest(qint64, const Zelk::p2p_SendFile_Request &m, const char *, int) override
    {
        Frame f;
        f.type = "offer";
        f.offer = m;
        record(f);
        if (answerOffer)
            answerTheOffer();
    }
    void onStartTransferFileRequest(qint64, const Zelk::p2p_StartTransferFile_Request &m, const char *,
                                    int) override
    {
        Frame f;
        f.type = "start";
        f.start = m;
        f.fileFlag = m.fileflag();
        record(f);
        // The count restarts with each file start, so ackLimit applies per start and not to the
        // whole connection.
        m_acked = 0;
        if (answerStart)
            answerTheStart();
    }
    void onTransferFileDataRequest(qint64, const Zelk::p2p_TransferFileData_Request &m, const char *data,
                                   int length) override
    {
        Frame f;
        f.type = "data";
        f.fileFlag = m.fileflag();
        f.payload = QByteArray(data, length);
        // The decoder passes no header to the handler; read() stored this one just before decoding
        // the frame.
        f.header = m_lastHeader;
        received.append(f.payload);
        record(f);
        // With ackLimit 2 the first two data frames are acknowledged; the third is still recorded
        // and added to received, but gets no answer.
        if (ackLimit < 0 || m_acked < ackLimit) {
            ++m_acked;
            acknowledgeData();
        }
    }
    void onTransferFileSuccessRequest(qint64, const Zelk::p2p_TransferFileSuccess_Request &m) override
    {
        Frame f;
        f.type = "end";
        f.end = m;
        record(f);
        if (answerEnd)
            answerTheEnd();
    }
    void onTransferFileBrokenRequest(qint64, const Zelk::p2p_TransferFileBroken_Request &m) override
    {
        Frame f;
        f.type = "broken";
        f.fileFlag = m.fileflag();
        record(f);
    }

public:
    // Answers with the flag of the latest recorded start, searching from the end: after starts
    // with flags 3 and 4 it sends 4. If none was recorded, the flag stays unset.
    void answerTheStart()
    {
        Zelk::p2p_StartTransferFile_Reponse r;
        r.set_result(startResult);
        r.set_fileaddr(startOffset);
        for (auto f = frames.crbegin(); f != frames.crend(); ++f) {
            if (f->type == "start") {
                r.set_fileflag(f->fileFlag);
                break;
            }
        }
        answer(r, Zelk::TYPE_STARTTRANSFERFILE_RESPONSE);
    }
    void answerTheEnd()
    {
        Zelk::p2p_TransferFileSuccess_Response r;
        r.set_result(endResult);
        r.set_fileflag(0);
        answer(r, Zelk::TYPE_TRANSFERFILESUCCESS_RESPONSE);
    }
    void answerTheOffer()
    {
        Zelk::p2p_SendFile_Response r;
        r.set_result(acceptOffer ? Zelk::p2p_SendFile_Response::SUCCESS : Zelk::p2p_SendFile_Response::REFUSED);
        if (!offerError.isEmpty())
            r.set_errormsg(offerError.toStdString());
        answer(r, Zelk::TYPE_SENDFILE_RESPONSE);
    }

private:
    // The frame is stored before the callback and the signal, so both find it in frames. Directly
    // connected slots run before the answer goes out as well.
    void record(const Frame &f)
    {
        frames.append(f);
        if (onFrame)
            onFrame(frames.last());
        emit frameArrived();
    }

    // One readyRead may bring several frames or only part of one. The loop hands on each complete
    // frame, and an unfinished rest waits in m_reader for the next call.
    void read()
    {
        m_reader.append(m_socket->readAll());
        ZelkByteArray frame;
        while (m_reader.next(&frame) == ZelkFrameReader::FrameReady) {
            ZelkFrame::Parts parts;
            if (ZelkFrame::parse(frame.data(), frame.length(), &parts))
                m_lastHeader = QByteArray(parts.header, parts.headerLength);
            ZelkFrame::decode(this, 0, frame.data(), frame.length());
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    ZelkFrameReader m_reader;
    QByteArray m_lastHeader;
    int m_acked = 0;
};
