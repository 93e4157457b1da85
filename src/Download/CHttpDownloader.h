#pragma once

#include "Download/CHttp.h"
#include "Download/DownloadSegmentParam.h"
#include "Download/api/TvDownloadRecords.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tvd {

// The transfers of the download engine over CHttp: size, date and range
// support of a resource, one byte range into the partial file, a small
// resource into memory. Driven by one thread; Cancel may come from another.
class CHttpDownloader
{
public:
    // Bodies taken into memory are bounded.
    static constexpr int64_t MaxMemoryBody = 64ll * 1024 * 1024;

    CHttpDownloader();
    ~CHttpDownloader();
    CHttpDownloader(const CHttpDownloader &) = delete;
    CHttpDownloader &operator=(const CHttpDownloader &) = delete;

    // While a call runs (a request open or about to be): sets the cancel
    // flag for good and breaks the request's network wait. Otherwise does
    // nothing and returns false.
    bool Cancel();
    bool IsCancelled() const { return m_cancelled.load(); }
    void Release();

    // 200: its Content-Length, or -1 without one; 0 for anything else.
    // validator (when given): the reply's strong ETag, else its
    // Last-Modified value, else empty; for If-Range on later requests.
    int64_t GetFileSize(const HttpUrl &url, std::string *validator = nullptr);
    int64_t GetFileSize(const std::wstring &url, std::string *validator = nullptr);
    SYSTEMTIME GetLastModified(const std::wstring &url);
    // (0, 0): the whole resource, answered by 200. Any other range must be
    // answered by 206 with a Content-Range for exactly that range.
    bool OpenRange(const HttpUrl &url, int64_t rangeStart, int64_t rangeEnd,
                   const std::string &ifRange = std::string());
    bool OpenRange(const std::wstring &url, int64_t rangeStart, int64_t rangeEnd,
                   const std::string &ifRange = std::string());
    bool IsRangeSupported(const HttpUrl &url);
    bool IsRangeSupported(const std::wstring &url);
    // Bytes written at the segment's offset; *completed when the whole
    // range is on disk. 0 when nothing could be written.
    int64_t DownloadRange(const DOWNLOAD_SEGMENT_PARAM &segment, bool *completed);
    // A complete body only; a UTF-8 reply comes back in the local code page.
    bool DownloadToMemory(const std::wstring &url, std::string *content);

    // Status of the last final reply of OpenRange (0: none arrived), and
    // whether the last DownloadRange failed on its file; the caller tells
    // lasting failures from passing ones by them.
    int lastStatus() const { return m_lastStatus; }
    bool lastWriteFailed() const { return m_writeFailed; }
    // The last ranged reply was a 206 for another range (or of another
    // resource size) than asked for.
    bool lastRangeWrong() const { return m_rangeWrong; }
    // The last DownloadRange ended because the body went past the
    // segment's maxBytes (nothing past it was written).
    bool lastOverrun() const { return m_overrun; }

private:
    void publish(CHttp *http);
    void closeRequest();
    class CallScope;

    std::mutex m_lock; // guards m_current against Cancel
    std::unique_ptr<CHttp> m_http;
    CHttp *m_current = nullptr;
    int m_calls = 0;
    std::atomic<bool> m_cancelled{false};
    HttpResponseHeader::ContentRange m_range;
    int m_lastStatus = 0;
    bool m_writeFailed = false;
    bool m_rangeWrong = false;
    bool m_overrun = false;
};

int64_t QueryFileSize(const HttpUrl &url, std::string *validator = nullptr);
int64_t QueryFileSize(const std::wstring &url, std::string *validator = nullptr);
SYSTEMTIME QueryLastModified(const std::wstring &url);
bool QueryRangeSupport(const std::wstring &url);

} // namespace tvd
