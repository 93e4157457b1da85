/*
 * Holds the page, record and id triples in one vector that the lookups scan from the front.
 * setPage keeps it sorted by page, with each page and each record in at most one entry, so the
 * first match for an id is its lowest page.
 */
#include "App/Channels/VekChannelPageMap.h"

#include <algorithm>

void VekChannelPageMap::clear()
{
    m_entries.clear();
}

void VekChannelPageMap::setPage(int page, int record, int id)
{
    if (page < 0 || record < 0)
        return;
    // A record on two pages, or a page of two records, would answer a
    // switch differently depending on which way it is asked.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry &e) { return e.page == page || e.record == record; }),
                    m_entries.end());
    // Searched after the erase, which would invalidate the iterator.
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), page,
                                     [](const Entry &e, int p) { return e.page < p; });
    m_entries.insert(at, Entry{page, record, id});
}

int VekChannelPageMap::pageOfRecord(int record) const
{
    for (const Entry &e : m_entries) {
        if (e.record == record)
            return e.page;
    }
    return -1;
}

int VekChannelPageMap::recordOfPage(int page) const
{
    for (const Entry &e : m_entries) {
        if (e.page == page)
            return e.record;
    }
    return -1;
}

int VekChannelPageMap::pageOfId(int id) const
{
    for (const Entry &e : m_entries) {
        if (e.id == id)
            return e.page;
    }
    return -1;
}

QList<int> VekChannelPageMap::pagesOfId(int id) const
{
    QList<int> pages;
    for (const Entry &e : m_entries) {
        if (e.id == id)
            pages << e.page;
    }
    return pages;
}

// Ids are stored unchecked, so no number is free to mean "none".
std::optional<int> VekChannelPageMap::idOfPage(int page) const
{
    for (const Entry &e : m_entries) {
        if (e.page == page)
            return e.id;
    }
    return std::nullopt;
}

QHash<int, int> VekChannelPageMap::pageToRecord() const
{
    QHash<int, int> map;
    for (const Entry &e : m_entries)
        map.insert(e.page, e.record);
    return map;
}
