#pragma once

#include <QHash>
#include <QList>

#include <optional>
#include <vector>

// Which page of the main window's stack shows which channel: one entry per
// page, naming the page position, the index of the channel's record in the
// list and the channel's id. The channel list owns the one map; the main
// window fills it with the pages it built, and the window, the task bar and
// the switches by id from the toolbars all read it. A channel id may appear
// on several pages; a switch by id goes to the first of them in stack order.
class VekChannelPageMap
{
public:
    void clear();
    // Page position page shows the record at index record, of channel id.
    // Whatever the page or the record showed before is forgotten. Negative
    // positions or indexes are refused.
    void setPage(int page, int record, int id);

    // Page position of a record; -1 when it has no page.
    int pageOfRecord(int record) const;
    // Record index of a page position; -1 when none.
    int recordOfPage(int page) const;
    // First page position (stack order) of a channel id; -1 when none.
    int pageOfId(int id) const;
    // Every page position of a channel id, in stack order.
    QList<int> pagesOfId(int id) const;
    // Channel id of a page position; none when the position has no channel.
    std::optional<int> idOfPage(int page) const;

    int count() const { return int(m_entries.size()); }
    // Page position -> record index.
    QHash<int, int> pageToRecord() const;

private:
    struct Entry
    {
        int page;
        int record;
        int id;
    };
    // Sorted by page position.
    std::vector<Entry> m_entries;
};
