/*
 * Finds or makes the url's named mutex under one lock and shares it among holders; the map itself
 * keeps none alive.
 */
#include "Download/CTaskMutexMap.h"

#include "Download/TvText.h"

#include <iterator>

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

std::shared_ptr<PlatformNamedMutex> CTaskMutexMap::create(const std::wstring &url)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Marks whose holders have all gone are forgotten.
    for (auto it = m_mutexes.begin(); it != m_mutexes.end();)
        it = it->second.expired() ? m_mutexes.erase(it) : std::next(it);
    // The lookup adds an empty entry for a new url, which a failed createHashed erases again.
    if (std::shared_ptr<PlatformNamedMutex> held = m_mutexes[url].lock())
        return held;
    auto mutex = std::make_shared<PlatformNamedMutex>();
    if (!mutex->createHashed(wideToUtf8(url))) {
        m_mutexes.erase(url);
        return nullptr;
    }
    // Stored weakly, so the last holder's release ends the mark.
    m_mutexes[url] = mutex;
    return mutex;
}

} // namespace tvd
