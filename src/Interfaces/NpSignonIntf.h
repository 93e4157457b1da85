#pragma once

#include "Base/TvBstr.h"

// The outside single-sign-on component ("npSignon.dll" in the install
// tree's Service folder). Its one C export, npSignonGetObject, returns the
// object when asked with the class id and the interface id below, else
// null; the object lives until release(). Texts are BSTRs (TvBstr); an
// answer BSTR belongs to the caller, who frees it with sysFreeString.
// Results through out-parameters; the returned codes are not examined.
class NpSignonIntf
{
public:
    static constexpr const char *ClassId = "{D2134E74-338E-4C45-B1E8-54D280B92296}";
    static constexpr const char *InterfaceId = "{6D1AC6EB-F7D1-45F3-B6C6-42B06C8891C1}";
    static constexpr const char *FactoryExport = "npSignonGetObject";

    virtual void release() = 0;
    // *ok: -1 (true) when the user is signed on to the online-service site.
    virtual long login(BSTR account, BSTR signOnText, short *ok) = 0;
    // *answer: the body of the page at url, fetched signed on; empty or
    // "Error" on failure.
    virtual long request(BSTR url, int flags, BSTR *answer) = 0;
    virtual long reportFailure(BSTR *info) = 0;
    // user and password may be null; kind 0 SOCKS5, 1 HTTP.
    virtual long setProxy(BSTR host, BSTR port, BSTR user, BSTR password, int kind, int *result) = 0;
    virtual long init(BSTR appId, BSTR appKey, int *result) = 0;

protected:
    ~NpSignonIntf() = default;
};

extern "C" {
typedef NpSignonIntf *(*NpSignonGetObject)(const char *classId, const char *interfaceId);
}
