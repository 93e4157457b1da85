#pragma once

#include <QVector>

// A growable array of interface pointers. When owning, it adds a reference to
// every element it receives and gives one back for every element that leaves.
template <typename T>
class TvInterfaceObjectList
{
public:
    explicit TvInterfaceObjectList(bool owning = true) : m_owning(owning) {}
    virtual ~TvInterfaceObjectList() { clear(); }

    int count() const { return m_items.size(); }
    T at(int index) const { return m_items.at(index); }
    bool owning() const { return m_owning; }

    int add(T item)
    {
        if (m_owning && item)
            item->AddRef();
        m_items.append(item);
        return m_items.size() - 1;
    }

    void removeAt(int index)
    {
        if (index < 0 || index >= m_items.size())
            return;
        T item = m_items.takeAt(index);
        if (m_owning && item)
            item->Release();
    }

    void clear()
    {
        while (!m_items.isEmpty())
            removeAt(m_items.size() - 1);
    }

private:
    TvInterfaceObjectList(const TvInterfaceObjectList &) = delete;
    TvInterfaceObjectList &operator=(const TvInterfaceObjectList &) = delete;
    QVector<T> m_items;
    bool m_owning;
};
