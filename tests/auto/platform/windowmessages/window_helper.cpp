// Helper for the window-message tests.
//   window PROP...        a window with these properties; prints "ready <handle>"
//                         message 0x401: answers wParam + lParam
//                         message 0x402: blocks wParam ms, answers 7
//                         message 0x403: quits, answers 1
//                         WM_COPYDATA: prints "copydata <code> <hex>" (short data only),
//                         answers code * 1000 + length
//   rawsend UID PATH HANDLE   as user UID, sends message 0x401 (2, 3) over the socket
//                         at PATH; prints "answer <n>" or "refused"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Platform/windowmessage/PlatformMessageWire.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int window(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PlatformMessageReceiver w;
    if (!w.isValid())
        return 1;
    for (int i = 2; i < argc; ++i)
        w.setProp(QString::fromUtf8(argv[i]), w.handle());
    w.setHandler([&app](const PlatformWindowMessage &m) -> qint64 {
        switch (m.message) {
        case 0x401:
            return qint64(m.wParam) + m.lParam;
        case 0x402:
            QThread::msleep(m.wParam);
            return 7;
        case 0x403:
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            return 1;
        case PlatformWindowMessageIds::CopyData:
            if (m.copyData.size() <= 256)
                std::printf("copydata %llu %s\n", (unsigned long long)m.copyDataCode, m.copyData.toHex().constData());
            return qint64(m.copyDataCode) * 1000 + m.copyData.size();
        default:
            return 0;
        }
    });
    std::printf("ready %llx\n", (unsigned long long)w.handle());
    return app.exec();
}

static int rawsend(char **argv)
{
    const uid_t uid = uid_t(std::strtoul(argv[2], nullptr, 10));
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
        std::printf("nouser\n");
        return 1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[3], sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        std::printf("noconnect\n");
        return 1;
    }
    PlatformWindowMessage m;
    m.message = 0x401;
    m.wParam = 2;
    m.lParam = 3;
    const QByteArray request = PlatformMessageWire::encodeRequest(std::strtoull(argv[4], nullptr, 16), m);
    // The receiver may have closed already: a failed write is a refusal too.
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        std::printf("refused\n");
        return 0;
    }
    QByteArray reply(PlatformMessageWire::ReplySize, 0);
    int got = 0;
    while (got < reply.size()) {
        const ssize_t n = ::read(fd, reply.data() + got, size_t(reply.size() - got));
        if (n <= 0)
            break;
        got += int(n);
    }
    bool delivered = false;
    qint64 result = 0;
    if (got == reply.size() && PlatformMessageWire::decodeReply(reply, &delivered, &result) && delivered)
        std::printf("answer %lld\n", (long long)result);
    else
        std::printf("refused\n");
    return 0;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 2 && !std::strcmp(argv[1], "window"))
        return window(argc, argv);
    if (argc >= 5 && !std::strcmp(argv[1], "rawsend"))
        return rawsend(argv);
    return 2;
}
