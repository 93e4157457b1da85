#pragma once

#include "Platform/core/PlatformNamedMutex.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tvd {

// Marks of the urls this process is downloading: one named mutex per url,
// named by a hash of the url text (exact, case-sensitive), so that any
// process of the user can ask whether a url is in work.
class CTaskMutexMap
{
public:
    static CTaskMutexMap &instance();

    bool isExist(const std::wstring &url);
    void create(const std::wstring &url);
    void release(const std::wstring &url);

private:
    std::mutex m_lock;
    std::map<std::wstring, std::unique_ptr<PlatformNamedMutex>> m_mutexes;
};

} // namespace tvd
