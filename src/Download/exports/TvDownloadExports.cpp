// The exported entry points of the download library, under their plain
// names. Nothing escapes them: every failure is a result.

#include "HttpCalls.h"

#include <string>

#define TVD_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

TVD_EXPORT std::wstring httpGet(const std::wstring &url)
{
    try {
        return tvd::doHttpGet(url);
    } catch (...) {
        return std::wstring();
    }
}

TVD_EXPORT std::wstring httpPost(const std::wstring &url, const std::wstring &body, const std::wstring & /*unused*/)
{
    try {
        const std::wstring urlCopy = url;
        const std::wstring bodyCopy = body;
        return tvd::doHttpPost(urlCopy, bodyCopy);
    } catch (...) {
        return std::wstring();
    }
}
