/*
 * Carries one request through its redirects until a reply is accepted or the attempt fails. Each
 * hop takes a fresh CHttp through connect, send and header reading, and a redirect only swaps the
 * target for the next hop. The caller's publish callback sees the live request, so it must hear
 * null before that object dies.
 */
#include "Download/HttpRequest.h"

#include "Download/HttpUrl.h"
#include "Download/TvText.h"

namespace tvd {

bool HttpRequest::isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::unique_ptr<CHttp> HttpRequest::open(const HttpUrl &url, const std::atomic<bool> *cancelled,
                                         const std::function<void(CHttp *)> &publish) const
{
    HttpUrl target = url;
    Kind method = kind;
    // One deadline for the final reply header, redirects included.
    const HttpLimits limits = HttpLimits::read();
    const auto headerDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.headerMs);
    // Hop 0 is the first request, so ten redirects allow eleven requests; an eleventh redirect
    // ends in null.
    for (int hop = 0; hop <= MaxRedirects; ++hop) {
        if (cancelled && cancelled->load())
            return nullptr;
        std::unique_ptr<CHttp> http(new CHttp);
        if (!http->setUrl(target))
            return nullptr;
        http->setLimits(limits, headerDeadline);
        if (publish)
            publish(http.get());
        // Publishing null comes before the return destroys http, or another thread could cancel
        // through a dangling pointer.
        auto drop = [&]() {
            if (publish)
                publish(nullptr);
            return nullptr;
        };
        // A cancel that came before the request was published.
        if (cancelled && cancelled->load())
            return drop();
        if (!http->connect())
            return drop();
        bool sent = false;
        switch (method) {
        case Kind::Head: sent = http->head(); break;
        case Kind::Probe: sent = http->probeGet(); break;
        case Kind::Get: sent = http->Get(rangeStart, rangeEnd, ifRange); break;
        case Kind::Post: sent = http->Post(body, std::wstring()); break;
        }
        if (!sent)
            return drop();
        const int status = http->readResponseHeader();
        if (isRedirect(status)) {
            const std::string next = HttpUrl::resolve(target, wideToUtf8(http->getLocation()));
            if (publish)
                publish(nullptr);
            http.reset();
            if (next.empty() || !HttpUrl::parse(next, &target))
                return nullptr;
            // Only a POST answered with 303 changes method; a 307, for example, sends the same
            // POST and body again.
            if (status == 303 && method == Kind::Post)
                method = Kind::Get;
            continue;
        }
        // Without accept only 200 passes, so a caller expecting 206 for a range must supply one.
        if (accept ? !accept(*http) : status != 200)
            return drop();
        return http;
    }
    return nullptr;
}

} // namespace tvd
