#pragma once

#include "MessageServerCipher.h"
#include "MessageServerFrame.h"

#include <QByteArray>

#include <deque>

// Splits the bytes a client sends into enciphered frames and deciphers
// them, however the bytes are cut across reads. It waits for a whole length
// field, checks C (a non-zero multiple of 16, at most MaxCipherLength) before
// waiting for the body, then the padding and the layout (2 + H <= L,
// H < 32768). A violation puts it into the failed state: it takes no more
// bytes and the link is to be closed. Frames complete before the violation
// are still handed out.
class MessageServerFrameReader
{
public:
    enum Status { NeedMore, FrameReady, Failed };

    explicit MessageServerFrameReader(const MessageServerCipher &cipher);

    void append(const char *data, int length);
    void append(const QByteArray &bytes) { append(bytes.constData(), bytes.size()); }
    Status next(MessageServerFrame::Received *frame);

    bool failed() const { return m_error != nullptr; }
    // Why the reader failed, e.g. "C not a multiple of 16".
    const char *error() const { return m_error; }
    // Bytes of a frame still incomplete.
    int bufferedBytes() const { return m_buffer.size() - m_pos; }

private:
    void parse();

    MessageServerCipher m_cipher;
    QByteArray m_buffer;
    int m_pos = 0;
    std::deque<MessageServerFrame::Received> m_ready;
    const char *m_error = nullptr;
};
