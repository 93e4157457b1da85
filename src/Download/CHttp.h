#pragma once

#include "Download/CTcpSocket.h"
#include "Download/HttpLimits.h"
#include "Download/HttpResponseHeader.h"
#include "Download/HttpUrl.h"
#include "Download/ResponseHeadReader.h"
#include "Download/api/TvDownloadRecords.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tvd {

// One HTTP/1.1 request on one connection: split the url, connect (directly,
// through SOCKS5, or to an HTTP proxy with an absolute-form request), send
// one request text, read and parse the reply header, hand out the body.
class CHttp : public CTcpSocket
{
public:
    // Stalled: the body brought less than HttpLimits::StallBytes in one
    // stall window.
    enum class BodyResult { Complete, Incomplete, Stopped, Error, Stalled };
    // Returns false to stop reading (BodyResult::Stopped).
    using BodySink = std::function<bool(const char *data, size_t length)>;

    static constexpr size_t RequestBufferSize = 8192;
    static constexpr int UnusableReply = 406;

    CHttp();
    ~CHttp() override;

    bool setUrl(const std::wstring &url);
    bool setUrl(const HttpUrl &url);
    // The bounds of this request and the point by which its reply header
    // must be complete (the first request of a redirect chain sets it for
    // the whole chain). Without it, connect reads the settings and the
    // header is due headerMs after it.
    void setLimits(const HttpLimits &limits, std::chrono::steady_clock::time_point headerDeadline);
    // Connects within the header deadline.
    bool connect();
    bool head();
    bool probeGet();
    // ifRange: a validator (strong ETag or Last-Modified) sent as If-Range
    // with a Range line, so that a changed resource answers 200.
    bool Get(int64_t rangeStart, int64_t rangeEnd, const std::string &ifRange = std::string());
    bool Post(const std::wstring &body, const std::wstring &contentType);

    // UnusableReply also when the header was not complete by its deadline.
    int readResponseHeader();
    const HttpResponseHeader &responseHeader() const { return m_header; }
    Piece bodyStart() const;
    Piece receiveNext();

    // The body as its framing delimits it (length, chunked, or the end of
    // the stream), decoded, in pieces. A reply to HEAD has none.
    BodyResult readBody(const BodySink &sink, const std::atomic<bool> *cancelled = nullptr);

    int64_t getContentLength() const;
    bool hasContentLength() const;
    bool hasContentRange() const;
    std::wstring getLocation() const;
    bool isChunked() const;
    bool isUtf8Response() const;
    SYSTEMTIME getLastModified() const;

    bool close();
    void reset();

    // The request text (for tests of the exact bytes).
    std::string buildRequest(const char *method, int64_t rangeStart, int64_t rangeEnd,
                             const std::string &ifRange = std::string()) const;

private:
    bool sendRequest(const std::string &request, const char *tracedName, const char *method);
    std::string targetOnWire() const;
    std::string hostLine() const;

    std::string m_requestTarget;
    std::string m_host;
    uint16_t m_port = 0;
    bool m_viaHttpProxy = false;
    std::string m_proxyCredentials;
    bool m_headRequest = false;
    ResponseHeadReader m_head;
    HttpResponseHeader m_header;
    bool m_bodyStartTaken = false;
    HttpLimits m_limits;
    bool m_limitsSet = false;
};

} // namespace tvd
