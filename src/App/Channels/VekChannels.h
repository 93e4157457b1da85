#pragma once

#include "App/Channels/VekChannelRecord.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>
#include <vector>

// The channel list in file order, and the one map between channel indexes
// and page positions that the main window and the task bar both read. Read
// and written on the GUI thread only; callers check indexes themselves.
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

    // Page position of a channel; -1 when it has no page. As the list is
    // read, the page channels (types 0 and 4) are numbered in list order;
    // the main window replaces that with the pages it really built.
    int pageOfChannel(int index) const;
    // Channel index of a page position; -1 when none.
    int channelOfPage(int page) const;
    // Page position -> channel index.
    QHash<int, int> pageToChannel() const;
    void clearPages();
    void setPage(int index, int page);

private:
    Q_DISABLE_COPY(VekChannels)
    std::vector<std::unique_ptr<VekChannelRecord>> m_records;
    QHash<int, int> m_pageToChannel;
};
