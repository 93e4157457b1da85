// Sends a window message to a window of the window-message layer, from a
// process of its own:
//   skin_sender HANDLE|PROPERTY copydata TEXT   WM_COPYDATA with TEXT (GBK) and a zero byte
//   skin_sender HANDLE|PROPERTY rawcopydata HEX WM_COPYDATA with exactly these bytes
//   skin_sender HANDLE|PROPERTY message N       message N
// A target that is not hexadecimal is a property name. Prints
// "answer <result>" or "failed".
#include "Platform/PlatformCodec.h"
#include "Platform/windowmessage/PlatformMessageSender.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: skin_sender HANDLE|PROPERTY copydata|rawcopydata|message ARG\n");
        return 2;
    }
    const QString target = QString::fromUtf8(argv[1]);
    bool isHandle = false;
    PlatformWindowHandle window = target.toULongLong(&isHandle, 16);
    if (!isHandle) {
        const QList<PlatformWindowHandle> found = PlatformMessageSender::findWindowsByProp(target, 1);
        window = found.isEmpty() ? 0 : found.first();
    }
    const QByteArray kind(argv[2]);
    qint64 result = 0;
    bool sent = false;
    if (kind == "copydata") {
        sent = PlatformMessageSender::sendCopyData(window, 0, PlatformCodec::toGbk(QString::fromUtf8(argv[3])) + '\0',
                                                    5000, &result);
    } else if (kind == "rawcopydata") {
        sent = PlatformMessageSender::sendCopyData(window, 0, QByteArray::fromHex(argv[3]), 5000, &result);
    } else {
        PlatformWindowMessage message;
        message.message = quint32(QByteArray(argv[3]).toUInt());
        sent = PlatformMessageSender::sendMessageTimeout(window, message, 5000, &result);
    }
    if (!sent) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("answer %lld\n", static_cast<long long>(result));
    return 0;
}
