/*
 * Plays the sending side of the file transfer for a test. The static builders turn plain values
 * into framed bytes, write() puts them on the socket, and the readyRead handler feeds what comes
 * back through the frame reader and the decoder into the overrides at the end of the class. Those
 * overrides append to answers, the shared record that request() and waitAnswers() poll. Replies
 * arrive through the event loop, so a test has to wait before it looks at them. connectTo() has to
 * succeed first, as waitAnswers() gives up on a socket that is not connected.
 */
#pragma once

#include "ZelkTestWait.h"
#include "FileTrans/ProtoClass/IZelkEvents.h"
#include "FileTrans/ProtoClass/ZelkFrame.h"
#include "FileTrans/ProtoClass/ZelkFrameReader.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QVector>

// A sending peer over loopback that writes frames by hand (whole, split or
// broken) and records the receiver's answers.
class ZelkScriptedSender : public QObject, public IZelkEvents
{
    Q_OBJECT

public:
    // One shape serves six kinds of message, so some fields matter for some kinds: fileAddr is
    // filled for "start", error for "verify", "offer" and "end". Elsewhere they stay 0 and empty.
    struct Answer
    {
        QString type; // "verify", "offer", "start", "data", "end", "broken"
        int result = -1;
        quint64 fileAddr = 0;
        QString error;
    };

    QVector<Answer> answers;
    QTcpSocket socket;

    ZelkScriptedSender()
    {
        // One read may hold half a frame or several. The reader keeps the bytes between signals,
        // and the loop goes on until next() reports something other than FrameReady, so two
        // answers that arrive together are both recorded.
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            m_reader.append(socket.readAll());
            ZelkByteArray frame;
            while (m_reader.next(&frame) == ZelkFrameReader::FrameReady)
                ZelkFrame::decode(this, 0, frame.data(), frame.length());
        });
    }

    bool connectTo(quint16 port, const QHostAddress &address = QHostAddress::LocalHost)
    {
        socket.connectToHost(address, port);
        return socket.waitForConnected(10000);
    }

    static QByteArray frame(const QSharedPointer<google::protobuf::Message> &message, Zelk::MSGType type,
                            const QByteArray &payload = QByteArray())
    {
        // When build() yields nothing the result is an empty array. The bytes are copied, so the
        // result outlives the built frame.
        ZelkByteArrayPtr f = ZelkFrame::build(message, type, payload.constData(), payload.size());
        return f ? QByteArray(f->data(), f->length()) : QByteArray();
    }
    static QByteArray verify(const QString &verified, const QString &requester)
    {
        auto m = QSharedPointer<Zelk::p2p_verify_Request>::create();
        m->set_globalid("g");
        m->set_verifieduser(verified.toStdString());
        m->set_requestuser(requester.toStdString());
        return frame(m, Zelk::TYPE_VERIFY_REQUEST);
    }
    struct Item
    {
        QString name;
        QString type;
        quint32 count;
        quint64 size;
    };
    static QByteArray offer(const QString &userId, const QString &userName, const QVector<Item> &items,
                            const QString &description = QString())
    {
        auto m = QSharedPointer<Zelk::p2p_SendFile_Request>::create();
        m->set_globalid("g");
        m->set_userid(userId.toStdString());
        m->set_username(userName.toStdString());
        m->set_usercode("G-" + userId.toStdString());
        m->set_description(description.toStdString());
        for (const Item &i : items) {
            Zelk::FileInfo *f = m->add_fileinfor();
            f->set_infoname(i.name.toStdString());
            f->set_infotype(i.type.toStdString());
            f->set_filecount(i.count);
            f->set_filesize(i.size);
        }
        return frame(m, Zelk::TYPE_SENDFILE_REQUEST);
    }
    static QByteArray start(quint32 flag, const QString &relativePath, quint64 total, const QString &md5)
    {
        auto m = QSharedPointer<Zelk::p2p_StartTransferFile_Request>::create();
        m->set_globalid("g");
        m->set_userid("S");
        // The file name is the last part of the relative path: "a/b/c.txt" gives "c.txt", and a
        // path without a slash is taken whole.
        m->set_filename(relativePath.section('/', -1).toStdString());
        m->set_relativepath(relativePath.toStdString());
        m->set_fileflag(flag);
        m->set_filetotalsize(total);
        m->set_filemd5(md5.toStdString());
        return frame(m, Zelk::TYPE_STARTTRANSFERFILE_REQUEST);
    }
    static QByteArray data(quint32 flag, quint64 addr, const QByteArray &payload)
    {
        auto m = QSharedPointer<Zelk::p2p_TransferFileData_Request>::create();
        m->set_fileflag(flag);
        m->set_fileaddr(addr);
        return frame(m, Zelk::TYPE_TRANSFERFILEDATA_REQUEST, payload);
    }
    static QByteArray end(quint32 flag, quint32 lastModified)
    {
        auto m = QSharedPointer<Zelk::p2p_TransferFileSuccess_Request>::create();
        m->set_fileflag(flag);
        m->set_lastmodified(lastModified);
        return frame(m, Zelk::TYPE_TRANSFERFILESUCCESS_REQUEST);
    }
    static QByteArray broken(quint32 flag)
    {
        auto m = QSharedPointer<Zelk::p2p_TransferFileBroken_Request>::create();
        m->set_fileflag(flag);
        return frame(m, Zelk::TYPE_TRANSFERFILEBROKEN_REQUEST);
    }
    static QString md5(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }

    void write(const QByteArray &bytes)
    {
        // flush() sends what the socket takes now, so a frame split over two write() calls can
        // leave in two pieces instead of being joined in Qt's buffer.
        socket.write(bytes);
        socket.flush();
    }
    // Writes and waits for the next answer; null when none came in time.
    const Answer *request(const QByteArray &bytes, int timeoutMs = ZelkTestHangMs)
    {
        // Counted before the write, so the reply is found by position: with 3 answers recorded it
        // is the one at index 3. Its kind is not checked here, which is why sendFile() looks at
        // type.
        const int before = answers.size();
        write(bytes);
        if (!waitAnswers(before + 1, timeoutMs))
            return nullptr;
        // Points into the vector, so it holds only until the next answer is appended.
        return &answers.at(before);
    }
    bool waitAnswers(int count, int timeoutMs = ZelkTestHangMs)
    {
        // qWait() runs the event loop, without which no answer would be read. The loop also ends
        // when the link goes down; the count is tested once more after it, so answers that came
        // before the close still count.
        QElapsedTimer t;
        t.start();
        while (answers.size() < count && socket.state() == QAbstractSocket::ConnectedState
               && t.elapsed() < timeoutMs)
            QTest::qWait(5);
        return answers.size() >= count;
    }
    bool waitClosed(int timeoutMs = ZelkTestHangMs)
    {
        QElapsedTimer t;
        t.start();
        while (socket.state() != QAbstractSocket::UnconnectedState && t.elapsed() < timeoutMs)
            QTest::qWait(5);
        return socket.state() == QAbstractSocket::UnconnectedState;
    }
    int count(const QString &type) const
    {
        int n = 0;
        for (const Answer &a : answers)
            n += a.type == type;
        return n;
    }

    // One whole file: start, data in frames of frameSize, end. Returns the
    // end answer's result, or -1 when the file did not get that far; the
    // start answer is in startAnswer.
    int sendFile(quint32 flag, const QString &relativePath, const QByteArray &content, quint32 lastModified,
                 Answer *startAnswer = nullptr, const QString &md5Override = QString(), int frameSize = 65536)
    {
        // The override lets a test announce a checksum that does not fit the content.
        const Answer *a = request(start(flag, relativePath, quint64(content.size()),
                                        md5Override.isEmpty() ? md5(content) : md5Override));
        if (!a || a->type != "start")
            return -1;
        // Copied, since the requests below append to answers and may move its storage.
        const Answer started = *a;
        if (startAnswer)
            *startAnswer = started;
        // These two results end the file right after the start answer, with -2 to tell that from a
        // failure (-1). Neither data nor an end message is sent.
        if (started.result == 3 || started.result == 2)
            return -2;
        // Begins at the offset the receiver named, so a partly received file is continued. With
        // 150000 bytes, fileAddr 65536 and the default frame size, frames start at 65536 and
        // 131072, the second holding 18928 bytes, as mid() stops at the end. Empty content sends
        // no data and goes straight to the end message. Each frame waits for its acknowledgement,
        // of which the kind is checked but not the result.
        for (qint64 at = qint64(started.fileAddr); at < content.size(); at += frameSize) {
            const Answer *ack = request(data(flag, quint64(at), content.mid(int(at), frameSize)));
            if (!ack || ack->type != "data")
                return -1;
        }
        const Answer *e = request(end(flag, lastModified));
        return e && e->type == "end" ? e->result : -1;
    }

    void onVerifyResponse(qint64, const Zelk::p2p_verify_Response &m) override
    {
        answers.append({"verify", int(m.result()), 0, QString::fromStdString(m.errormsg())});
    }
    void onSendFileResponse(qint64, const Zelk::p2p_SendFile_Response &m) override
    {
        answers.append({"offer", int(m.result()), 0, QString::fromStdString(m.errormsg())});
    }
    void onStartTransferFileResponse(qint64, const Zelk::p2p_StartTransferFile_Reponse &m) override
    {
        answers.append({"start", int(m.result()), m.fileaddr(), QString()});
    }
    void onTransferFileDataResponse(qint64, const Zelk::p2p_TransferFileData_Response &m) override
    {
        answers.append({"data", int(m.result()), 0, QString()});
    }
    void onTransferFileSuccessResponse(qint64, const Zelk::p2p_TransferFileSuccess_Response &m) override
    {
        answers.append({"end", int(m.result()), 0, QString::fromStdString(m.errormsg())});
    }
    // Here result holds the file flag of the transfer broken off, not a result code as in the
    // other kinds.
    void onTransferFileBrokenRequest(qint64, const Zelk::p2p_TransferFileBroken_Request &m) override
    {
        answers.append({"broken", int(m.fileflag()), 0, QString()});
    }

private:
    ZelkFrameReader m_reader;
};
