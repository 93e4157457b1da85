#include "WebControlChannel.h"

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int MaxLineBytes = 64 * 1024;
}

WebControlChannel::WebControlChannel(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_notifier(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &WebControlChannel::onReadable);
}

void WebControlChannel::onReadable()
{
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        m_notifier.setEnabled(false);
        return;
    }
    m_pending.append(buffer, int(n));
    for (;;) {
        const int end = m_pending.indexOf('\n');
        if (end < 0)
            break;
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        const QByteArray answer = m_handler(line);
        std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (m_pending.size() > MaxLineBytes) {
        m_pending.clear();
        static const char tooLong[] = "{\"ok\":false,\"error\":\"control line too long\"}\n";
        std::fwrite(tooLong, 1, sizeof tooLong - 1, stdout);
        std::fflush(stdout);
    }
}
