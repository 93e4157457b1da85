#pragma once

#include "Platform/core/PlatformNamedMutex.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tvd {

// Marks of the urls this process is downloading: one named mutex per url,
// named by a hash of the url text (exact, case-sensitive), so that any
// process of the user can ask whether a url is in work. Every task of a
// url holds the url's mark until its last thread has ended; the mark goes
// with the last holder.
class CTaskMutexMap
{
public:
    static CTaskMutexMap &instance();

    bool isExist(const std::wstring &url);
    // A hold of the url's mark: the one this process has, or a new one.
    // Null when no mark can be made (the task then runs unmarked).
    std::shared_ptr<PlatformNamedMutex> create(const std::wstring &url);

private:
    std::mutex m_lock;
    std::map<std::wstring, std::weak_ptr<PlatformNamedMutex>> m_mutexes;
};

} // namespace tvd
