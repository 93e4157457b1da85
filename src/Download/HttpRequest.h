#pragma once

#include "Download/CHttp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tvd {

// What to send, and which reply codes end the request successfully.
struct HttpRequest
{
    enum class Kind { Head, Probe, Get, Post };
    Kind kind = Kind::Get;
    int64_t rangeStart = 0;
    int64_t rangeEnd = 0;
    std::string ifRange;
    std::wstring body;
    std::function<bool(const CHttp &)> accept;

    static constexpr int MaxRedirects = 10;

    static bool isRedirect(int status);

    // Sends the request and reads the reply header, following redirects
    // (301, 302, 303, 307, 308; relative locations resolved; a POST answered
    // with 303 goes on as a GET). publish sees each new request before it is
    // sent and null when it is dropped, so that another thread can cancel
    // it. Returns the request whose reply was accepted, or null.
    std::unique_ptr<CHttp> open(const HttpUrl &url, const std::atomic<bool> *cancelled = nullptr,
                                const std::function<void(CHttp *)> &publish = nullptr) const;
};

} // namespace tvd
