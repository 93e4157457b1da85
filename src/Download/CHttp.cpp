/*
 * Carries one HTTP exchange from url to decoded body over the socket class it derives from. A
 * caller sets the url and, if it likes, the limits, connects, sends one request, then reads the
 * header and after it the body. Receiving the header may bring in more than the header, and those
 * extra bytes become the first piece of the body. One deadline covers connecting and the header; a
 * moving stall window then bounds the body. The parsed header survives closing, so the getters can
 * be asked afterwards.
 */
#include "Download/CHttp.h"

#include "Download/ChunkedDecoder.h"
#include "Download/HttpDate.h"
#include "Download/HttpUrl.h"
#include "Tunnel/ProxyTunnel.h"
#include "Download/TvText.h"
#include "Download/TvdTrace.h"

#include <cstdio>

namespace tvd {

namespace {

const char *const ProbeAgent = "Mozilla/5.0 (Windows NT 5.1; rv:19.0) Gecko/20100101 Firefox/19.0";
const char *const GetAgent = "Mozilla/5.0 (Windows NT 5.1; rv:17.0) Gecko/20100101 Firefox/17.0";

// Path of a target without its query, which may carry tokens.
std::string tracedPath(const std::string &target)
{
    return target.substr(0, target.find('?'));
}

} // namespace

CHttp::CHttp() = default;

CHttp::~CHttp()
{
    reset();
}

bool CHttp::setUrl(const std::wstring &url)
{
    HttpUrl parsed;
    return HttpUrl::parse(url, &parsed) && setUrl(parsed);
}

bool CHttp::setUrl(const HttpUrl &parsed)
{
    if (!parsed.isValid())
        return false;
    m_host = utf8ToAnsi(parsed.host);
    m_requestTarget = utf8ToAnsi(parsed.target);
    if (m_host.empty() || m_requestTarget.empty())
        return false;
    m_port = parsed.port;
    return true;
}

void CHttp::setLimits(const HttpLimits &limits, std::chrono::steady_clock::time_point headerDeadline)
{
    m_limits = limits;
    m_limitsSet = true;
    setDeadline(headerDeadline);
}

bool CHttp::connect()
{
    // Without setLimits the settings are read here, and the header's time starts now, so that it
    // also covers connecting.
    if (!m_limitsSet) {
        const HttpLimits limits = HttpLimits::read();
        setLimits(limits, std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.headerMs));
    }
    if (m_host.empty() || !Create())
        return false;
    const tunnel::ProxyData proxy = tunnel::readWorkbenchProxyOptions();
    if (proxy.type == tunnel::ProxyData::Http) {
        // Plain http through an HTTP proxy: the request goes to the proxy
        // in absolute form; CONNECT is for tunnels.
        if (!tunnel::connectForPlainHttp(proxy, *this))
            return false;
        m_viaHttpProxy = true;
        m_proxyCredentials = tunnel::proxyBasicCredentials(proxy);
        return true;
    }
    return ConnectWith(proxy, m_host, m_port);
}

std::string CHttp::targetOnWire() const
{
    if (!m_viaHttpProxy)
        return m_requestTarget;
    return "http://" + m_host + ":" + std::to_string(m_port) + m_requestTarget;
}

std::string CHttp::hostLine() const
{
    return "Host: " + m_host + ":" + std::to_string(m_port) + "\r\n";
}

// Builds one of two texts. HEAD, or a start of INT64_MIN, gives a finished probe that ends with
// its blank line. Other requests stop before the blank line, because Get and Post still add their
// Connection line, and Post its body headers; such a text is no complete request by itself.
std::string CHttp::buildRequest(const char *method, int64_t rangeStart, int64_t rangeEnd, const std::string &ifRange) const
{
    const std::string m(method);
    std::string r = m + " " + targetOnWire() + " HTTP/1.1\r\n";
    r += hostLine();
    const std::string proxyLine =
        m_proxyCredentials.empty() ? std::string() : "Proxy-Authorization: " + m_proxyCredentials + "\r\n";
    if (m == "HEAD" || rangeStart == INT64_MIN) {
        r += std::string("User-Agent: ") + ProbeAgent + "\r\n";
        r += "Accept: */*\r\n";
        r += "Accept-Language: */*\r\n";
        r += "Accept-Encoding: identity\r\n";
        r += proxyLine;
        r += "Connection: close\r\n\r\n";
        return r;
    }
    r += "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";
    r += "Accept-Language: zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3\r\n";
    r += std::string("User-Agent: ") + GetAgent + "\r\n";
    r += "Accept-Encoding: identity\r\n";
    // (0, 0) is the whole resource; any other start..end, one byte
    // included, is a range.
    bool ranged = true;
    // (0, 1) asks for bytes=0-1, two bytes; (5, 5) for one byte; (5, -1) for all from byte 5. (5,
    // 3) and the (-1, 0) of Post give no Range line.
    if (rangeStart >= 0 && rangeEnd >= rangeStart && !(rangeStart == 0 && rangeEnd == 0))
        r += "Range: bytes=" + std::to_string(rangeStart) + "-" + std::to_string(rangeEnd) + "\r\n";
    else if (rangeStart >= 0 && rangeEnd < 0)
        r += "Range: bytes=" + std::to_string(rangeStart) + "-\r\n";
    else
        ranged = false;
    if (ranged && !ifRange.empty())
        r += "If-Range: " + ifRange + "\r\n";
    r += proxyLine;
    return r;
}

// The strict comparison allows 8191 bytes at most, a POST body included; a longer text is not sent
// at all. Probes pass no name and fail without a trace line.
bool CHttp::sendRequest(const std::string &request, const char *tracedName, const char *method)
{
    // The text must fit the request buffer with its terminator.
    const bool ok = request.size() < RequestBufferSize && Send(request.data(), int64_t(request.size()));
    if (!ok && tracedName) {
        TVD_TRACE(0, "%s发送数据失败，数据=%s %s:%u%s (%zu bytes)\r\n", tracedName, method, m_host.c_str(),
                  unsigned(m_port), tracedPath(m_requestTarget).c_str(), request.size());
    }
    return ok;
}

bool CHttp::head()
{
    // Kept for readBody: a reply to HEAD may announce a Content-Length yet carries no body, and a
    // read would wait for it in vain.
    m_headRequest = true;
    return sendRequest(buildRequest("HEAD", INT64_MIN, 0), nullptr, "HEAD");
}

bool CHttp::probeGet()
{
    m_headRequest = false;
    return sendRequest(buildRequest("GET", INT64_MIN, 0), nullptr, "GET");
}

bool CHttp::Get(int64_t rangeStart, int64_t rangeEnd, const std::string &ifRange)
{
    m_headRequest = false;
    // The unsigned type matters: bytes from 0x80 up would be negative as a signed char and be
    // refused as control characters.
    for (unsigned char c : ifRange) {
        if (c < 0x20 || c == 0x7F)
            return false; // never a second header line
    }
    return sendRequest(buildRequest("GET", rangeStart, rangeEnd, ifRange) + "Connection: keep-alive\r\n\r\n", "CHttp::Get",
                       "GET");
}

bool CHttp::Post(const std::wstring &body, const std::wstring &contentType)
{
    m_headRequest = false;
    // In the local code page as the system converts: "?" for what GBK
    // cannot hold, so one such character does not drop the whole body.
    const std::string bytes = wideToAnsiReplacing(body);
    // An empty body may be sent, but a body that converts to nothing must not go out as an empty
    // one.
    if (!body.empty() && bytes.empty())
        return false;
    std::string r = buildRequest("POST", -1, 0);
    if (!bytes.empty()) {
        const std::string type =
            contentType.empty() ? std::string("text/xml; charset=utf-8") : wideToAnsiReplacing(contentType);
        r += "Content-Length: " + std::to_string(bytes.size()) + "\r\n";
        r += "Content-Type: " + type + "\r\n";
    }
    r += "Connection: keep-alive\r\n\r\n";
    r += bytes;
    return sendRequest(r, "CHttp::Post", "POST");
}

// Feeds received pieces to m_head until it needs no more, then parses the header's part alone.
// UnusableReply is 406, so the number does not tell a server's own 406 from an unreadable reply.
int CHttp::readResponseHeader()
{
    if (IsClosed())
        return UnusableReply;
    m_head.clear();
    m_bodyStartTaken = false;
    // The deadline set at connect bounds every receive of the header; the
    // body has its own bound.
    struct EndOfHeader
    {
        CHttp &http;
        // Runs on every way out, so that the header's deadline does not cut off a later receive of
        // the body.
        ~EndOfHeader() { http.clearDeadline(); }
    } endOfHeader{*this};
    while (m_head.state() == ResponseHeadReader::State::NeedMore) {
        const Piece piece = Receive();
        // Null data means an error, a cancel or the deadline; data with size 0 is the end of the
        // stream. Either way the header stays incomplete, but only a missed deadline is traced.
        if (!piece.data || piece.size == 0) {
            if (!piece.data && deadlinePassed())
                TVD_TRACE(0, "%s reply header not complete in time, %s:%u%s\r\n", "CHttp::readResponseHeader",
                          m_host.c_str(), unsigned(m_port), tracedPath(m_requestTarget).c_str());
            return UnusableReply;
        }
        m_head.feed(piece.data, piece.size);
    }
    if (m_head.state() != ResponseHeadReader::State::Complete
        || !m_header.parse(m_head.bytes().data(), m_head.headerLength()))
        return UnusableReply;
    if (m_viaHttpProxy && m_header.status() == 407)
        TVD_TRACE(0, "HTTP proxy refused the request: 407, credentials %s\r\n",
                  m_proxyCredentials.empty() ? "none sent" : "not accepted");
    return m_header.status();
}

// Gives the bytes that arrived behind the header: 300 received with a header of 280 leave 20. The
// piece points into m_head and holds only until that is cleared. With nothing left over data is
// null, and readBody starts with a receive.
CTcpSocket::Piece CHttp::bodyStart() const
{
    Piece piece;
    if (m_head.headerLength() == 0)
        return piece;
    piece.data = m_head.bytes().data() + m_head.headerLength();
    piece.size = m_head.bytes().size() - m_head.headerLength();
    if (piece.size == 0)
        piece.data = nullptr;
    return piece;
}

CTcpSocket::Piece CHttp::receiveNext()
{
    return Receive();
}

// Passes the body to the sink until its framing is satisfied, the sink refuses, or the stream
// fails, stalls or is cancelled. Bytes already delivered stay delivered whatever the result, so
// the caller must judge a partial body.
CHttp::BodyResult CHttp::readBody(const BodySink &sink, const std::atomic<bool> *cancelled)
{
    if (!m_header.isValid())
        return BodyResult::Error;
    const HttpResponseHeader::Framing framing = m_header.framing(m_headRequest);
    if (framing == HttpResponseHeader::Framing::NoBody)
        return BodyResult::Complete;
    auto isCancelled = [&]() { return (cancelled && cancelled->load()) || CTcpSocket::isCancelled(); };

    // -1 stands for a length not known in advance. A length of 0 must return before any receive,
    // since a kept-alive connection would send nothing more.
    int64_t remaining = framing == HttpResponseHeader::Framing::Length ? m_header.contentLength() : -1;
    if (remaining == 0)
        return BodyResult::Complete;
    ChunkedDecoder chunks;
    bool stopped = false;
    const ChunkedDecoder::Sink chunkSink = [&](const char *data, size_t length) {
        if (!sink(data, length)) {
            // Tells a refusal by the sink from a fault in the chunks, which is why it is checked
            // before the decoder's result.
            stopped = true;
            return false;
        }
        return true;
    };

    // Stall bound: every window of stallMs must bring StallBytes. The
    // socket's deadline ends a receive at the window's end, so that neither
    // silence nor a trickle holds the reader longer.
    using Clock = std::chrono::steady_clock;
    const Clock::duration window = std::chrono::milliseconds(m_limits.stallMs);
    Clock::time_point windowStart = Clock::now();
    size_t windowBytes = 0;
    struct EndOfBody
    {
        CHttp &http;
        ~EndOfBody() { http.clearDeadline(); }
    } endOfBody{*this};

    // The leftover bytes are handed out once per reply; a second call would otherwise deliver them
    // again.
    Piece piece = m_bodyStartTaken ? Piece() : bodyStart();
    m_bodyStartTaken = true;
    for (;;) {
        if (piece.data && piece.size > 0) {
            windowBytes += piece.size;
            const Clock::time_point now = Clock::now();
            // Reaching StallBytes opens a new window at this moment and drops the surplus, so that
            // a fast start buys no time for a later silence.
            if (windowBytes >= HttpLimits::StallBytes) {
                windowStart = now;
                windowBytes = 0;
            } else if (now - windowStart >= window) {
                // The piece is used, then the read ends below.
                windowStart = Clock::time_point::min();
            }
            if (framing == HttpResponseHeader::Framing::Chunked) {
                const ChunkedDecoder::Result r = chunks.feed(piece.data, piece.size, chunkSink);
                if (stopped)
                    return BodyResult::Stopped;
                if (r == ChunkedDecoder::Result::Error)
                    return BodyResult::Error;
                if (r == ChunkedDecoder::Result::Done)
                    return BodyResult::Complete;
            } else {
                // Bytes beyond the announced length are not body: with 10 remaining and a piece of
                // 15, the sink gets 10.
                size_t take = piece.size;
                if (remaining >= 0 && int64_t(take) > remaining)
                    take = size_t(remaining);
                if (!sink(piece.data, take))
                    return BodyResult::Stopped;
                if (remaining >= 0) {
                    remaining -= int64_t(take);
                    if (remaining == 0)
                        return BodyResult::Complete;
                }
            }
        }
        // Asked only after the piece in hand was used, so a body that this piece completes still
        // counts as Complete despite a cancel.
        if (isCancelled())
            return BodyResult::Incomplete;
        if (windowStart == Clock::time_point::min())
            return BodyResult::Stalled;
        // The end is fixed by the window's start, not by the last piece: in a 10 s window, a small
        // piece after 9 s leaves the next receive 1 s.
        setDeadline(windowStart + window);
        piece = Receive();
        if (!piece.data) {
            // Error, time-out or cancel; or the window ran out.
            if (!isCancelled() && Clock::now() >= windowStart + window)
                return BodyResult::Stalled;
            return BodyResult::Incomplete;
        }
        // With a length still outstanding or the last chunk missing, the stream was cut short;
        // only UntilClose may end this way.
        if (piece.size == 0) // end of stream
            return framing == HttpResponseHeader::Framing::UntilClose ? BodyResult::Complete : BodyResult::Incomplete;
    }
}

// 0 stands for no length as well as for a length of 0; hasContentLength tells them apart.
int64_t CHttp::getContentLength() const
{
    return m_header.isValid() && m_header.hasContentLength() ? m_header.contentLength() : 0;
}

bool CHttp::hasContentLength() const
{
    return m_header.isValid() && m_header.hasContentLength();
}

bool CHttp::hasContentRange() const
{
    return m_header.isValid() && m_header.has("Content-Range");
}

std::wstring CHttp::getLocation() const
{
    if (!m_header.isValid())
        return std::wstring();
    const std::string value = m_header.value("Location");
    const std::wstring wide = ansiToWide(value);
    // A Location that converts to nothing gives this text, which leaves an empty result to mean
    // that no header was parsed.
    return wide.empty() ? std::wstring(L"invalid_location") : wide;
}

bool CHttp::isChunked() const
{
    return m_header.isValid() && m_header.isChunked();
}

bool CHttp::isUtf8Response() const
{
    const std::string path = tracedPath(m_requestTarget);
    TVD_TRACE(3, "isUtf8Response:%s\r\n", path.c_str());
    if (!m_header.isValid()) {
        TVD_TRACE(3, "IsUtf8ResponseContent:%s false\r\n", path.c_str());
        return false;
    }
    TVD_TRACE(3, "Content-Type:%s\r\n", path.c_str());
    if (!m_header.has("Content-Type")) {
        TVD_TRACE(3, "IsUtf8ResponseContent:%s false\r\n", path.c_str());
        return false;
    }
    TVD_TRACE(3, "Has-Content-Type:%s\r\n", path.c_str());
    const std::string value = m_header.value("Content-Type");
    const bool utf8 = m_header.isUtf8();
    TVD_TRACE(3, "Content-Type-Value:%s %s\r\n", path.c_str(), value.c_str());
    TVD_TRACE(3, "IsUtf8ResponseContent:%s %s %s\r\n", path.c_str(), value.c_str(), utf8 ? "true" : "false");
    return utf8;
}

SYSTEMTIME CHttp::getLastModified() const
{
    SYSTEMTIME t;
    if (m_header.isValid() && m_header.has("Last-Modified"))
        HttpDate::parse(ansiToWide(m_header.value("Last-Modified")), &t);
    return t;
}

bool CHttp::close()
{
    return Close();
}

// Emptying the host makes connect refuse until a url is set again. Pieces taken from bodyStart are
// invalid afterwards, as m_head is cleared.
void CHttp::reset()
{
    Close();
    m_head.clear();
    m_header = HttpResponseHeader();
    m_requestTarget.clear();
    m_host.clear();
    m_port = 0;
    m_proxyCredentials.clear();
    m_viaHttpProxy = false;
}

} // namespace tvd
