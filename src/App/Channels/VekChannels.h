#pragma once

#include "App/Channels/VekChannelPageMap.h"
#include "App/Channels/VekChannelRecord.h"

#include <QObject>

#include <memory>
#include <vector>

// The channel list in file order, and the one map of its channels to the
// main window's pages. Read and written on the GUI thread only; callers
// check indexes themselves.
class VekChannels : public QObject
{
    Q_OBJECT

public:
    explicit VekChannels(QObject *parent = nullptr);
    ~VekChannels() override;

    void addChannel(const VekChannelRecord &record);
    void clear();
    int count() const;
    const VekChannelRecord &at(int index) const;
    // First record whose name equals name ignoring letter case; -1 when none.
    int indexOfName(const QString &name) const;

    // The channels' pages. As the list is read, the page channels (types 0
    // and 4) are numbered in list order; the main window replaces that with
    // the pages it really built.
    VekChannelPageMap &pages() { return m_pages; }
    const VekChannelPageMap &pages() const { return m_pages; }

private:
    Q_DISABLE_COPY(VekChannels)
    std::vector<std::unique_ptr<VekChannelRecord>> m_records;
    VekChannelPageMap m_pages;
};
