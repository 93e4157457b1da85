/*
 * Runs HTTP transfers that another thread can cancel: size, date and range probes, a download into
 * a file and one into memory. Each opens its request with a test the reply must pass, and
 * publishes it in m_current, where Cancel finds it. A request that stays open moves to m_http
 * until it is replaced or released. m_lock guards both pointers and the count of running calls,
 * but is not held during a transfer. No method here clears the cancel flag, so it also holds for
 * later calls.
 */
#include "Download/CHttpDownloader.h"

#include "Download/CFileHandle.h"
#include "Download/HttpRequest.h"
#include "Download/SegmentProgressSink.h"
#include "Download/TvText.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tvd {

namespace {

bool flagExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void touch(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// Test seam: a received piece waits before it is written while the file
// named by ZELK_TVD_HOLD_IN_WRITE exists (at most a minute), as a write the
// disk is slow to take, which no cancel can break. "<name>.held" is made
// when the wait begins, "<name>.cancelled" once a stop has cancelled the
// request meanwhile; the caller makes "<name>.wrote" after the write.
// Returns the flag's name when the piece waited, else empty.
std::string holdBeforeWrite(const std::atomic<bool> &cancelled)
{
    const char *flag = std::getenv("ZELK_TVD_HOLD_IN_WRITE");
    if (!flag || !*flag || !flagExists(flag))
        return std::string();
    const std::string name(flag);
    touch(name + ".held");
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool toldCancel = false;
    while (flagExists(name) && std::chrono::steady_clock::now() < end) {
        if (!toldCancel && cancelled.load()) {
            touch(name + ".cancelled");
            toldCancel = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return name;
}

} // namespace

// Marks a call in progress, so that a cancel during it is never lost.
class CHttpDownloader::CallScope
{
public:
    explicit CallScope(CHttpDownloader &d)
        : m_d(d)
    {
        std::lock_guard<std::mutex> guard(m_d.m_lock);
        // A count and not a flag, because calls nest: DownloadRange holds one scope while
        // OpenRange opens a second.
        ++m_d.m_calls;
    }
    ~CallScope()
    {
        std::lock_guard<std::mutex> guard(m_d.m_lock);
        --m_d.m_calls;
    }

private:
    CHttpDownloader &m_d;
};

CHttpDownloader::CHttpDownloader() = default;

CHttpDownloader::~CHttpDownloader()
{
    Release();
}

void CHttpDownloader::publish(CHttp *http)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_current = http;
}

// Closing under the lock keeps Cancel from shutting down a socket in the middle of its close. The
// CHttp object and its parsed header remain.
void CHttpDownloader::closeRequest()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_http)
        m_http->close();
}

// Returns false, and leaves the flag alone, when there is neither a request nor a running call. It
// uses Shutdown and not close, because the transferring thread may still be working with the
// socket.
bool CHttpDownloader::Cancel()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_current && m_calls == 0)
        return false;
    m_cancelled.store(true);
    // The request sees the flag even when its socket is not connected yet,
    // so the cancel has taken hold either way.
    if (m_current)
        m_current->Shutdown();
    return true;
}

// Takes the request out under the lock and destroys it outside, so that other callers do not wait
// for its destructor. Without a held request it changes nothing, the cancel flag included.
void CHttpDownloader::Release()
{
    std::unique_ptr<CHttp> old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_http)
            return;
        m_cancelled.store(true);
        m_http->Shutdown();
        m_current = nullptr;
        old = std::move(m_http);
    }
    old.reset();
}

int64_t CHttpDownloader::GetFileSize(const std::wstring &url, std::string *validator)
{
    HttpUrl parsed;
    if (validator)
        validator->clear();
    return HttpUrl::parse(url, &parsed) ? GetFileSize(parsed, validator) : 0;
}

// Returns 0 when no accepted reply came, -1 when the reply gives no length, otherwise the
// announced length, which may itself be 0.
int64_t CHttpDownloader::GetFileSize(const HttpUrl &url, std::string *validator)
{
    CallScope scope(*this);
    if (validator)
        validator->clear();
    HttpRequest request;
    request.kind = HttpRequest::Kind::Probe;
    request.accept = [](const CHttp &h) { return h.responseHeader().status() == 200; };
    std::unique_ptr<CHttp> http = request.open(url, &m_cancelled, [this](CHttp *h) { publish(h); });
    if (!http)
        return 0;
    const int64_t size = http->hasContentLength() ? http->getContentLength() : -1;
    // A strong ETag is preferred; one that begins with W/ is passed over for Last-Modified. The
    // result can serve as ifRange in a later OpenRange.
    if (validator) {
        // A weak ETag cannot guard a range.
        const std::string etag = http->responseHeader().value("ETag");
        *validator = !etag.empty() && etag.compare(0, 2, "W/") != 0 ? etag : http->responseHeader().value("Last-Modified");
    }
    // Withdrawn while http still exists; it is destroyed at return, and a Cancel must no longer
    // find it.
    publish(nullptr);
    return size;
}

SYSTEMTIME CHttpDownloader::GetLastModified(const std::wstring &url)
{
    CallScope scope(*this);
    HttpRequest request;
    request.kind = HttpRequest::Kind::Head;
    request.accept = [](const CHttp &h) { return h.responseHeader().status() == 200; };
    SYSTEMTIME t;
    HttpUrl parsed;
    if (!HttpUrl::parse(url, &parsed))
        return t;
    std::unique_ptr<CHttp> http = request.open(parsed, &m_cancelled, [this](CHttp *h) { publish(h); });
    if (http)
        t = http->getLastModified();
    publish(nullptr);
    return t;
}

bool CHttpDownloader::OpenRange(const std::wstring &url, int64_t rangeStart, int64_t rangeEnd, const std::string &ifRange)
{
    HttpUrl parsed;
    m_lastStatus = 0;
    m_rangeWrong = false;
    return HttpUrl::parse(url, &parsed) && OpenRange(parsed, rangeStart, rangeEnd, ifRange);
}

// Opens the request and leaves its body in m_http for the caller. (0, 0) asks for the whole
// resource, (5, 5) for one byte; (5, 3) and open ends such as (5, -1) are refused before
// connecting. m_lastStatus and m_rangeWrong record how the reply was judged.
bool CHttpDownloader::OpenRange(const HttpUrl &url, int64_t rangeStart, int64_t rangeEnd, const std::string &ifRange)
{
    m_lastStatus = 0;
    m_rangeWrong = false;
    const bool whole = rangeStart == 0 && rangeEnd == 0;
    if (!whole && (rangeStart < 0 || rangeStart > rangeEnd))
        return false;
    CallScope scope(*this);
    {
        // A request left open by an earlier call is dropped; the cancel
        // flag stays as it is.
        std::lock_guard<std::mutex> guard(m_lock);
        m_current = nullptr;
        m_http.reset();
    }
    m_range = HttpResponseHeader::ContentRange();
    HttpRequest request;
    request.kind = HttpRequest::Kind::Get;
    request.rangeStart = rangeStart;
    request.rangeEnd = rangeEnd;
    request.ifRange = ifRange;
    HttpResponseHeader::ContentRange range;
    request.accept = [&](const CHttp &h) {
        const HttpResponseHeader &header = h.responseHeader();
        m_lastStatus = header.status();
        if (whole)
            return header.status() == 200;
        // A ranged request needs exactly its range back (or the range cut
        // at the end of the resource); a 200 would put the resource's start
        // at this segment's offset.
        if (header.status() != 206)
            return false;
        // Asked for 100-199, a reply of 100-149/150 passes, as the resource ends there;
        // 100-149/500 fails, and so does 100-149 with an unknown total.
        const bool right = header.contentRange(&range) && range.first == rangeStart
            && (range.last == rangeEnd || (range.total >= 0 && range.last == range.total - 1 && range.last < rangeEnd));
        m_rangeWrong = !right;
        return right;
    };
    std::unique_ptr<CHttp> http = request.open(url, &m_cancelled, [this](CHttp *h) { publish(h); });
    if (!http)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_http = std::move(http);
    m_current = m_http.get();
    m_range = range;
    return true;
}

bool CHttpDownloader::IsRangeSupported(const HttpUrl &url)
{
    // Asks for two bytes, since (0, 0) would mean the whole resource. The request stays open until
    // the next OpenRange or Release.
    return OpenRange(url, 0, 1) && m_http && m_http->hasContentRange();
}

bool CHttpDownloader::IsRangeSupported(const std::wstring &url)
{
    HttpUrl parsed;
    return HttpUrl::parse(url, &parsed) && IsRangeSupported(parsed);
}

// Fetches one segment and writes it at its own offset in an existing file. Returns the bytes
// written, but 0 after a failed write even if earlier pieces are in the file; completed tells
// whether the segment is whole. The member flags separate a failed write, an overrun and a wrong
// range.
int64_t CHttpDownloader::DownloadRange(const DOWNLOAD_SEGMENT_PARAM &segment, bool *completed)
{
    CallScope scope(*this);
    bool done = false;
    m_writeFailed = false;
    m_overrun = false;
    if (completed)
        *completed = false;
    const bool whole = segment.rangeStart == 0 && segment.rangeEnd == 0;
    if (!OpenRange(segment.url, segment.rangeStart, segment.rangeEnd, segment.ifRange))
        return 0;
    CHttp &http = *m_http;
    const int64_t bound = segment.maxBytes;
    if (bound > 0 && whole && http.hasContentLength() && http.getContentLength() > bound) {
        m_overrun = true;
        closeRequest();
        return 0;
    }

    int64_t expected;
    if (whole) {
        expected = segment.fileSize > 0 ? segment.fileSize : -1;
        if (segment.fileSize == 0) {
            closeRequest();
            return 0;
        }
        // A resource whose announced length changed is not this download.
        if (expected > 0 && http.hasContentLength() && http.getContentLength() != expected) {
            closeRequest();
            return 0;
        }
    } else {
        // A matching range out of a resource of another size would mix two contents in one file.
        if (segment.fileSize > 0 && m_range.total >= 0 && m_range.total != segment.fileSize) {
            m_rangeWrong = true;
            closeRequest();
            return 0;
        }
        // Taken from the reply, not the request, because the server may have cut the range:
        // 100-149 gives 50 bytes.
        expected = m_range.last - m_range.first + 1;
    }

    CFileHandle file;
    const bool opened = segment.fileFd >= 0
                            ? file.openDescriptor(segment.fileFd)
                            : file.open(segment.filePath, CFileHandle::Write, CFileHandle::ShareWrite, CFileHandle::OpenExisting);
    if (!opened) {
        m_writeFailed = true;
        closeRequest();
        return 0;
    }
    if (file.seek(CFileHandle::FromStart, segment.rangeStart) != segment.rangeStart) {
        m_writeFailed = true;
        closeRequest();
        return 0;
    }
    // A chunked whole resource of unknown size: the file is exactly as long
    // as the data received. A range never cuts the file.
    const bool trackLength = whole && http.isChunked();
    int64_t total = 0;
    bool writeFailed = false;
    bool reached = false;
    const CHttp::BodySink sink = [&](const char *data, size_t length) {
        size_t take = length;
        // Surplus bytes are dropped so that they cannot run into the next segment: 50 expected, 40
        // written and 20 received leave 10 to take.
        if (expected >= 0 && int64_t(take) > expected - total)
            take = size_t(expected - total);
        // Checked on every piece as it arrives: a body without a length
        // ends here, not when the sender stops.
        if (bound > 0 && segment.rangeStart + total + int64_t(take) > bound) {
            // The bound is an offset in the file, not a count: start 100, 40 written and 20 more
            // reach 160, so with maxBytes 150 the whole piece is refused.
            m_overrun = true;
            return false;
        }
        if (take > 0) {
            // Set before each write: pieces of 1000 and 500 bytes make the file 1000, then 1500
            // long, and the tail of a longer old file is gone with the first piece.
            if (trackLength && !file.setLength(segment.rangeStart + total + int64_t(take))) {
                writeFailed = true;
                return false;
            }
            if (trackLength)
                file.seek(CFileHandle::FromStart, segment.rangeStart + total);
            const std::string held = holdBeforeWrite(m_cancelled);
            if (!file.write(data, take)) {
                writeFailed = true;
                return false;
            }
            if (!held.empty())
                touch(held + ".wrote");
            total += int64_t(take);
            if (segment.progress)
                segment.progress->postSegmentProgress(segment.rangeStart, total);
        }
        if (expected >= 0 && total == expected) {
            // Ending here avoids a wait for more on a kept-alive connection. readBody then returns
            // Stopped, and this flag tells that from a failure.
            reached = true;
            return false;
        }
        return true;
    };
    const CHttp::BodyResult result = http.readBody(sink, &m_cancelled);
    file.close();
    closeRequest();
    if (writeFailed) {
        m_writeFailed = true;
        return 0;
    }
    if (m_overrun)
        return total;
    // Without a known size the framing decides: a chunked body that reached its last chunk is
    // done. With a known size, a body that ended early is not.
    if (reached)
        done = true;
    else if (result == CHttp::BodyResult::Complete)
        done = expected < 0 || total == expected;
    if (completed)
        *completed = done;
    return total;
}

// Fetches a whole body into content and turns a UTF-8 reply into the local code page. A failed
// open leaves content untouched; any later failure leaves it empty, so partial text is not handed
// out.
bool CHttpDownloader::DownloadToMemory(const std::wstring &url, std::string *content)
{
    CallScope scope(*this);
    if (!content || !OpenRange(url, 0, 0))
        return false;
    content->clear();
    CHttp &http = *m_http;
    const bool hasLength = http.hasContentLength();
    const int64_t length = http.getContentLength();
    if (hasLength && (length <= 0 || length > MaxMemoryBody)) {
        closeRequest();
        return false;
    }
    if (hasLength)
        content->reserve(size_t(length));
    bool tooLarge = false;
    const CHttp::BodyResult result = http.readBody([&](const char *data, size_t n) {
        if (int64_t(content->size() + n) > MaxMemoryBody) {
            tooLarge = true;
            return false;
        }
        content->append(data, n);
        return true;
    }, &m_cancelled);
    // The parsed header outlives the close, so the content type can still be asked below.
    closeRequest();
    if (tooLarge || result != CHttp::BodyResult::Complete || content->empty()
        || (hasLength && int64_t(content->size()) != length)) {
        content->clear();
        return false;
    }
    // Characters GBK cannot hold come back as "?", as the system's
    // conversion gives them; the rest of the text is kept.
    if (http.isUtf8Response()) {
        const std::string ansi = utf8ToAnsiReplacing(*content);
        // content is not empty at this point, so an empty result means that the conversion failed.
        if (ansi.empty()) {
            content->clear();
            return false;
        }
        *content = ansi;
    }
    return true;
}

// Uses a downloader of its own, so the caller has nothing to cancel the query with; the result
// reads as in GetFileSize.
int64_t QueryFileSize(const HttpUrl &url, std::string *validator)
{
    CHttpDownloader downloader;
    return downloader.GetFileSize(url, validator);
}

int64_t QueryFileSize(const std::wstring &url, std::string *validator)
{
    CHttpDownloader downloader;
    return downloader.GetFileSize(url, validator);
}

SYSTEMTIME QueryLastModified(const std::wstring &url)
{
    CHttpDownloader downloader;
    return downloader.GetLastModified(url);
}

bool QueryRangeSupport(const std::wstring &url)
{
    CHttpDownloader downloader;
    const bool supported = downloader.IsRangeSupported(url);
    downloader.Release();
    return supported;
}

} // namespace tvd
