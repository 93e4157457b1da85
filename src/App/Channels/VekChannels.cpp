/*
 * Keeps the records in the order they were added and, for a page channel, hands the page map the
 * next page number with the record's list index and id.
 */
#include "App/Channels/VekChannels.h"

VekChannels::VekChannels(QObject *parent) : QObject(parent) {}

VekChannels::~VekChannels() = default;

void VekChannels::addChannel(const VekChannelRecord &record)
{
    // Stored before the page is set, so count() - 1 is this record's own index.
    m_records.push_back(std::make_unique<VekChannelRecord>(record));
    if (record.type == VekChannelRecord::NativePage || record.type == VekChannelRecord::WebPage)
        m_pages.setPage(m_pages.count(), count() - 1, record.id);
}

void VekChannels::clear()
{
    m_records.clear();
    m_pages.clear();
}

int VekChannels::count() const
{
    return int(m_records.size());
}

const VekChannelRecord &VekChannels::at(int index) const
{
    return *m_records.at(size_t(index));
}

int VekChannels::indexOfName(const QString &name) const
{
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i]->name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}
