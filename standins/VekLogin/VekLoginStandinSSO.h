#pragma once

#include "Interfaces/VekSSOIntf.h"

// The stand-in's single-sign-on object: while signed in, a URL gets a
// "ticket" query item derived from the login code.
class VekLoginStandinSSO : public VekSSOIntf
{
public:
    static VekLoginStandinSSO *instance();
    long ticketUrl(const wchar_t *url, wchar_t **result) override;

private:
    VekLoginStandinSSO() = default;
};
