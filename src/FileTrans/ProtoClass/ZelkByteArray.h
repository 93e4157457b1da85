#pragma once

#include <QSharedPointer>
#include <QtGlobal>

#include <memory>

// Growable byte buffer in which frames are built and taken apart. Copies
// share the storage until one of them writes (copy on write). Integers are
// appended in the write order and read in the read order: 0 keeps the
// machine's order, 1 is big-endian, 2 little-endian.
class ZelkByteArray
{
public:
    enum ByteOrder { NativeOrder = 0, BigEndian = 1, LittleEndian = 2 };

    // The largest length a buffer takes; the storage needs room for the
    // growth margin and the terminating byte on top.
    static constexpr int MaxLength = 0x7fffffff - 1024;

    ZelkByteArray();
    ZelkByteArray(const ZelkByteArray &other) = default;
    ZelkByteArray &operator=(const ZelkByteArray &other) = default;
    ~ZelkByteArray() = default;

    void setByteOrder(int writeOrder, int readOrder);
    int writeOrder() const { return m_writeOrder; }
    int readOrder() const { return m_readOrder; }

    // Pointer to the first data byte; a write through it must follow a
    // call that detached the buffer (resize, insert, replace, reserve).
    char *data() { return m_storage.get(); }
    const char *data() const { return m_storage.get(); }
    int length() const { return m_length; }
    int capacity() const { return m_capacity; }
    bool isDetached() const;

    // Sets the length to n, growing to n + 128 when needed. False, with the
    // buffer unchanged, when n is larger than MaxLength.
    bool resize(int n);
    // Makes room for n data bytes in one step, without changing the length.
    bool reserve(int n);
    ZelkByteArray &insert(int pos, const void *src, int n);
    ZelkByteArray &append(const char *src, int n);
    ZelkByteArray &replace(int pos, const void *src, int n);
    ZelkByteArray mid(int pos, int n = -1) const;
    void clear();
    void swap(ZelkByteArray &other);

    ZelkByteArray &appendUInt16(quint16 value);
    ZelkByteArray &appendUInt32(quint32 value);
    // 0 when the integer does not lie wholly within the data.
    quint16 readUInt16(int pos) const;
    quint32 readUInt32(int pos) const;

    static void reverseBytes(void *p, int n);

private:
    template <typename T>
    ZelkByteArray &appendInteger(T value);
    template <typename T>
    T readInteger(int pos) const;
    bool growTo(int capacity);
    // resize without clearing the bytes it adds: for callers that write
    // them at once.
    bool setLength(int n);
    // Keeps this storage alive while p points into it (a write that
    // replaces the storage may still read from p); else null.
    std::shared_ptr<char[]> holdIfOwn(const char *p) const;
    void detach();

    std::shared_ptr<char[]> m_storage;
    int m_length = 0;
    int m_capacity = 0;
    int m_writeOrder = BigEndian;
    int m_readOrder = BigEndian;
};

// The order of the running machine as a ZelkByteArray order value.
int hostByteOrder();

using ZelkByteArrayPtr = QSharedPointer<ZelkByteArray>;
