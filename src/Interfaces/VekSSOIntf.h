#pragma once

#include <cwchar>

// Single-sign-on object of the login library (export getSSOIntf).
class VekSSOIntf
{
public:
    // Sets *result to null or to the URL carrying a single-sign-on ticket, a
    // NUL-terminated text allocated with std::malloc that the caller frees
    // with std::free. Returns 0 on success.
    virtual long ticketUrl(const wchar_t *url, wchar_t **result) = 0;

protected:
    ~VekSSOIntf() = default;
};
