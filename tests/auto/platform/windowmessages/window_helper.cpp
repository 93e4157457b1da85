// Helper for the window-message tests.
//   window PROP...        a window with these properties; prints "ready <handle>"
//                         message 0x401: answers wParam + lParam
//                         message 0x402: blocks wParam ms, answers 7
//                         message 0x403: quits, answers 1
//                         WM_COPYDATA: prints "copydata <code> <hex>" (short data only),
//                         answers code * 1000 + length
//   rawsend UID PATH HANDLE   as user UID, sends message 0x401 (2, 3) over the socket
//                         at PATH; prints "answer <n>" or "refused"
//   starvedfind PROP      finds the windows with PROP while every local socket
//                         it makes fails with EMFILE, as for a process at its
//                         descriptor limit (files still open: another thread
//                         had the last descriptor a moment before); prints
//                         "found <handle>..." or "unsupported"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "Platform/windowmessage/PlatformMessageSender.h"
#include "Platform/windowmessage/PlatformMessageWire.h"

#include <QCoreApplication>
#include <QThread>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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

// socket(AF_UNIX, ...) fails with EMFILE from now on; the rest is allowed.
static bool starveLocalSockets()
{
#if defined(__x86_64__)
    const unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    const unsigned arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

static int starvedFind(const char *property)
{
    if (!starveLocalSockets()) {
        std::printf("unsupported\n");
        return 0;
    }
    // Only now: the socket really is out of reach.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (probe >= 0 || errno != EMFILE) {
        std::printf("unsupported\n");
        return 0;
    }
    std::printf("found");
    for (PlatformWindowHandle w : PlatformMessageSender::findWindowsByProp(QString::fromUtf8(property)))
        std::printf(" %llx", (unsigned long long)w);
    std::printf("\n");
    return 0;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 2 && !std::strcmp(argv[1], "window"))
        return window(argc, argv);
    if (argc >= 5 && !std::strcmp(argv[1], "rawsend"))
        return rawsend(argv);
    if (argc >= 3 && !std::strcmp(argv[1], "starvedfind"))
        return starvedFind(argv[2]);
    return 2;
}
