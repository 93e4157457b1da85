#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QLocalServer;
class QLocalSocket;

class PlatformNamedMutex;

// One end of a named pipe "//./Pipe/<name>" (a local socket in the per-user
// runtime folder). The server side serves one client at a time; frames are a
// message number, a byte length (text bytes + 1) and the UTF-8 text with a
// NUL. Only peers of the same user are talked to; reads are bounded in time
// and length, so a silent or oversized client cannot hold the server.
class VekNamedPipe : public QObject
{
    Q_OBJECT

public:
    // readInt's answer when nothing could be read.
    static const int InvalidValue = -999999999;
    // Longest text a reader accepts (length field, NUL included).
    static const int MaxFrameLength = 1 << 20;
    // How long a client waits for the server, how long the server waits for
    // a client before it returns (so a stop flag is seen), how long one
    // field may take to arrive.
    static const int OpenWaitMs = 30;
    static const int AcceptWaitMs = 100;
    static const int ReadWaitMs = 5000;

    explicit VekNamedPipe(QObject *parent = nullptr);
    ~VekNamedPipe() override;

    // Server side. False for an invalid name, when the runtime folder is
    // unusable or when a live server has that name already.
    bool create(const QString &name);
    // Server side, after the runtime folder was made again: serves again in
    // the new folder, unless another live server took the name meanwhile
    // (then this one stays as it is, from then on). True when the pipe can
    // be reached.
    bool setUpAgain();
    // Client side: connects within OpenWaitMs.
    bool open(const QString &name);

    // Server side: true when a client is connected that may have a frame to
    // read (a new one, or the current one with data waiting); false when the
    // wait ended without one or the current client has gone (it is dropped).
    bool waitForClient();

    bool writeInt(int value);
    int readInt();
    bool writeString(const QString &text);
    // Empty when the length cannot be read or is 0 or less. A length above
    // MaxFrameLength or a text cut short drops the client: lastReadOk() is
    // then false.
    QString readString();
    bool lastReadOk() const { return m_lastReadOk; }
    // Server side: one frame of the current client (a message number, then
    // its text). A client that has gone without writing gives the number
    // InvalidValue and an empty text; false (the client dropped) when the
    // frame is cut short or refused by readString.
    bool readFrame(int *number, QString *text);

    void close();
    QString pipeName() const { return m_name; }
    bool isOpen() const;

    // Reads and waits give up once this flag is set (not owned).
    void setStopFlag(const std::atomic<bool> *flag) { m_stop = flag; }

private:
    Q_DISABLE_COPY(VekNamedPipe)
    bool listen(const QString &name);
    void closeServer();
    bool readExactly(int size, QByteArray *out);
    bool writeAll(const QByteArray &bytes);
    void dropClient();
    bool stopRequested() const { return m_stop && m_stop->load(); }

    QString m_name;
    QLocalServer *m_server = nullptr;
    QLocalSocket *m_socket = nullptr;
    std::unique_ptr<PlatformNamedMutex> m_serverLock;
    quint64 m_socketWatch = 0;
    quint64 m_lockWatch = 0;
    bool m_gaveWay = false; // another server has the name now
    bool m_lastReadOk = true;
    qint64 m_leftBehind = 0; // bytes of a client dropped in a read
    const std::atomic<bool> *m_stop = nullptr;
};
