#include "App/Channels/VekChannels.h"

VekChannels::VekChannels(QObject *parent) : QObject(parent) {}

VekChannels::~VekChannels() = default;

void VekChannels::addChannel(const VekChannelRecord &record)
{
    m_records.push_back(std::make_unique<VekChannelRecord>(record));
    if (record.type == VekChannelRecord::NativePage || record.type == VekChannelRecord::WebPage)
        setPage(count() - 1, m_pageToChannel.size());
}

void VekChannels::clear()
{
    m_records.clear();
    m_pageToChannel.clear();
}

int VekChannels::pageOfChannel(int index) const
{
    for (auto it = m_pageToChannel.constBegin(); it != m_pageToChannel.constEnd(); ++it) {
        if (it.value() == index)
            return it.key();
    }
    return -1;
}

int VekChannels::channelOfPage(int page) const
{
    return m_pageToChannel.value(page, -1);
}

QHash<int, int> VekChannels::pageToChannel() const
{
    return m_pageToChannel;
}

void VekChannels::clearPages()
{
    m_pageToChannel.clear();
}

void VekChannels::setPage(int index, int page)
{
    m_pageToChannel.insert(page, index);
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
