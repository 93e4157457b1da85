/*
 * Plays a list of read, send and sleep steps against loopback TCP clients on a thread of its own.
 * The builder methods fill the step list, start() opens the listener and launches run(), and run()
 * replays the list from its beginning for each connection it accepts. The thread reads the steps
 * and the connection count without a lock, so set them before start(). Fetching the received bytes
 * joins the thread first.
 */
#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedPeer::ScriptedPeer() = default;

ScriptedPeer::~ScriptedPeer()
{
    // A std::thread destroyed while still joinable ends the program, so the join in stop() has to
    // come first.
    stop();
}

ScriptedPeer &ScriptedPeer::readUntil(const QByteArray &marker)
{
    m_steps.append({Step::ReadUntil, marker, 0});
    return *this;
}

ScriptedPeer &ScriptedPeer::readBytes(int count)
{
    m_steps.append({Step::ReadBytes, QByteArray(), count});
    return *this;
}

ScriptedPeer &ScriptedPeer::send(const QByteArray &bytes)
{
    m_steps.append({Step::Send, bytes, 0});
    return *this;
}

ScriptedPeer &ScriptedPeer::sleepMs(int ms)
{
    m_steps.append({Step::Sleep, QByteArray(), ms});
    return *this;
}

ScriptedPeer &ScriptedPeer::readToEnd()
{
    m_steps.append({Step::ReadToEnd, QByteArray(), 0});
    return *this;
}

ScriptedPeer &ScriptedPeer::connections(int count)
{
    m_connections = count;
    return *this;
}

bool ScriptedPeer::start()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The zeroed address asks for port 0, so the kernel picks a free one and getsockname() reads
    // it back for port().
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 8) != 0
        || getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return false;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this]() { run(); });
    return true;
}

void ScriptedPeer::run()
{
    for (int c = 0; c < m_connections && !m_stop.load(); ++c) {
        struct pollfd p = {m_listenFd, POLLIN, 0};
        int r = 0;
        // Waits in slices of 50 ms, so that stop() is noticed even when no client ever connects.
        while (!m_stop.load() && (r = ::poll(&p, 1, 50)) == 0) {
        }
        if (r <= 0 || m_stop.load())
            return;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_received.append(QByteArray());
        }
        // The reference stays valid for the whole connection, because the next append to
        // m_received comes only after this one is closed.
        QByteArray &got = m_received.last();
        // True means that new bytes were added. False means a stop, a close, an error or about 10
        // s of silence (200 slices of 50 ms), counted afresh on each call.
        auto readSome = [&]() {
            struct pollfd q = {fd, POLLIN, 0};
            int waited = 0;
            while (!m_stop.load() && waited < 10000) {
                const int pr = ::poll(&q, 1, 50);
                if (pr > 0)
                    break;
                waited += 50;
            }
            if (m_stop.load() || waited >= 10000)
                return false;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            std::lock_guard<std::mutex> guard(m_lock);
            got.append(buf, int(n));
            return true;
        };
        int consumed = 0; // bytes of got that earlier steps used
        for (const Step &step : m_steps) {
            bool ok = true;
            if (step.kind == Step::ReadUntil) {
                for (;;) {
                    int at;
                    {
                        std::lock_guard<std::mutex> guard(m_lock);
                        at = got.indexOf(step.data, consumed);
                    }
                    if (at >= 0) {
                        // Bytes behind the marker stay for later steps: with "abEND12" and marker
                        // "END", consumed becomes 5, and a following readBytes(2) is met without
                        // another recv().
                        consumed = at + step.data.size();
                        break;
                    }
                    if (!(ok = readSome()))
                        break;
                }
            } else if (step.kind == Step::ReadBytes) {
                while (got.size() - consumed < step.count && (ok = readSome())) {
                }
                consumed += step.count;
            } else if (step.kind == Step::Send) {
                // MSG_NOSIGNAL turns a client that has gone into a failed step instead of a
                // SIGPIPE that would kill the test.
                ok = ::send(fd, step.data.constData(), size_t(step.data.size()), MSG_NOSIGNAL) == step.data.size();
            } else if (step.kind == Step::Sleep) {
                ::usleep(useconds_t(step.count) * 1000);
            } else if (step.kind == Step::ReadToEnd) {
                while (readSome()) {
                }
            }
            // A failed step ends the script for this connection only; the next one is still
            // accepted.
            if (!ok)
                break;
        }
        ::close(fd);
    }
}

QByteArray ScriptedPeer::received()
{
    QByteArray all;
    for (const QByteArray &b : receivedPerConnection())
        all += b;
    return all;
}

QVector<QByteArray> ScriptedPeer::receivedPerConnection()
{
    // Join before locking: run() needs m_lock to store bytes, so holding it here would deadlock.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

void ScriptedPeer::stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, so that run() never polls a descriptor number that may already
    // belong to something else.
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}
