#include "Download/CTaskMutexMap.h"

#include "Download/TvText.h"

namespace tvd {

CTaskMutexMap &CTaskMutexMap::instance()
{
    static CTaskMutexMap map;
    return map;
}

bool CTaskMutexMap::isExist(const std::wstring &url)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return PlatformNamedMutex::existsHashed(wideToUtf8(url));
}

void CTaskMutexMap::create(const std::wstring &url)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto mutex = std::make_unique<PlatformNamedMutex>();
    // A mark that cannot be made leaves the task running unmarked.
    if (!mutex->createHashed(wideToUtf8(url)))
        mutex.reset();
    m_mutexes[url] = std::move(mutex);
}

void CTaskMutexMap::release(const std::wstring &url)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mutexes.erase(url);
}

} // namespace tvd
