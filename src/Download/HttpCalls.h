#pragma once

#include "Download/CHttp.h"

#include <memory>
#include <string>

namespace tvd {

// Blocking requests for small web look-ups: the reply body of a 200 (after
// redirects) as wide text, or empty text on any failure.
std::unique_ptr<CHttp> OpenHttpRequest(const std::wstring &url, bool isPost, const std::wstring &body);
std::wstring HttpReceiveData(CHttp &http);
std::wstring doHttpGet(const std::wstring &url);
std::wstring doHttpPost(const std::wstring &url, const std::wstring &body);

} // namespace tvd
