/*
 * Makes blocking GET and POST requests and returns the reply body as wide text. doHttpGet and
 * doHttpPost escape the url, open the request through OpenHttpRequest, which accepts only status
 * 200, and let HttpReceiveData collect, bound and convert the body. Failures come back as empty
 * text, so a caller cannot tell them from an empty body.
 */
#include "Download/HttpCalls.h"

#include "Download/CHttpDownloader.h"
#include "Download/HttpRequest.h"
#include "Download/HttpUrl.h"
#include "Download/TvText.h"
#include "Download/TvdTrace.h"

namespace tvd {

std::unique_ptr<CHttp> OpenHttpRequest(const std::wstring &url, bool isPost, const std::wstring &body)
{
    HttpRequest request;
    request.kind = isPost ? HttpRequest::Kind::Post : HttpRequest::Kind::Get;
    request.body = body;
    request.accept = [](const CHttp &h) { return h.responseHeader().status() == 200; };
    HttpUrl parsed;
    if (!HttpUrl::parse(url, &parsed))
        return nullptr;
    return request.open(parsed);
}

std::wstring HttpReceiveData(CHttp &http, int64_t maxBytes)
{
    const bool utf8 = http.isUtf8Response();
    std::string raw;
    bool tooLarge = false;
    const CHttp::BodyResult result = http.readBody([&](const char *data, size_t n) {
        // Tested before the append, so raw never grows past maxBytes: with a limit of 10 and 8
        // bytes held, a block of 3 stops the read, while a block of 2 still fits.
        if (int64_t(raw.size() + n) > maxBytes) {
            tooLarge = true;
            return false;
        }
        raw.append(data, n);
        return true;
    });
    http.close();
    // Bodies may carry tokens or personal data: only their size is traced.
    TVD_TRACE(3, "HttpReceiveData: %zu bytes", raw.size());
    // A body cut short is dropped whole, never returned in part.
    if (tooLarge || result != CHttp::BodyResult::Complete)
        return std::wstring();
    const std::wstring text = utf8 ? utf8ToWide(raw) : ansiToWide(raw);
    TVD_TRACE(3, "HttpReceiveDataResult: %zu characters", text.size());
    return text;
}

// Blanks and non-ASCII letters go out escaped, by the rule of the download
// tasks (existing %XX escapes stay).
std::wstring doHttpGet(const std::wstring &url, int64_t maxBytes)
{
    std::unique_ptr<CHttp> http = OpenHttpRequest(escapeUrl(url), false, std::wstring());
    // A declared length over the limit is refused before any of the body is read here; without
    // one, the count in HttpReceiveData sets the bound.
    if (http && http->hasContentLength() && http->getContentLength() > maxBytes)
        return std::wstring();
    return http ? HttpReceiveData(*http, maxBytes) : std::wstring();
}

std::wstring doHttpPost(const std::wstring &url, const std::wstring &body)
{
    std::unique_ptr<CHttp> http = OpenHttpRequest(escapeUrl(url), true, body);
    return http ? HttpReceiveData(*http) : std::wstring();
}

} // namespace tvd
