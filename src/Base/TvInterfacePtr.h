#pragma once

#include <utility>

// Holds one reference to an interface and gives it back when it goes.
template <typename T>
class TvInterfacePtr
{
public:
    TvInterfacePtr() = default;
    // Takes over a reference the caller already holds.
    explicit TvInterfacePtr(T *adopted) : m_p(adopted) {}
    TvInterfacePtr(const TvInterfacePtr &other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    TvInterfacePtr(TvInterfacePtr &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~TvInterfacePtr() { reset(); }
    TvInterfacePtr &operator=(TvInterfacePtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    void reset(T *adopted = nullptr)
    {
        if (m_p)
            m_p->Release();
        m_p = adopted;
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T *release() { return std::exchange(m_p, nullptr); }

private:
    T *m_p = nullptr;
};
