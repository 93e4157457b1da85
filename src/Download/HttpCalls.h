#pragma once

#include "Download/CHttp.h"
#include "Download/CHttpDownloader.h"

#include <memory>
#include <string>

namespace tvd {

// Blocking requests for small web look-ups: the reply body of a 200 (after
// redirects) as wide text, or empty text on any failure.
std::unique_ptr<CHttp> OpenHttpRequest(const std::wstring &url, bool isPost, const std::wstring &body);
// maxBytes: the longest body taken (a longer one fails as it arrives).
std::wstring HttpReceiveData(CHttp &http, int64_t maxBytes = CHttpDownloader::MaxMemoryBody);
std::wstring doHttpGet(const std::wstring &url, int64_t maxBytes = CHttpDownloader::MaxMemoryBody);
std::wstring doHttpPost(const std::wstring &url, const std::wstring &body);

} // namespace tvd
