/*
 * Implements a copy-on-write byte buffer on a shared character array, with a zero byte kept after
 * the data. Writers go through setLength, which either detaches shared storage or moves to a
 * larger array, and only then touch the bytes. Copies of a buffer share one array, and its use
 * count decides whether a write must copy first. Integers pass through appendInteger and
 * readInteger, which reverse the bytes when the chosen order differs from the machine's.
 * Out-of-range arguments leave the buffer unchanged or read as 0 instead of raising an error.
 */
#include "FileTrans/ProtoClass/ZelkByteArray.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Spare bytes added when setLength has to grow, so a run of small appends does not reallocate each
// time: appending 4 bytes to an empty buffer gives capacity 132, and the next 128 bytes fit
// without a new array.
constexpr int kGrowthMargin = 128;

// Storage for capacity data bytes and the terminating byte; the first
// keep bytes are copied from old and the byte after them is 0. The rest is
// left as allocated: whatever makes it part of the data writes it first
// (resize fills it with 0, insert copies), so a 1 MiB frame is not cleared
// before its bytes are copied in.
std::shared_ptr<char[]> newStorage(int capacity, const char *old = nullptr, int keep = 0)
{
    // The nothrow form gives null when the array cannot be allocated, so growTo can report false
    // while the constructor and detach throw. The sum is done in size_t, so the extra byte cannot
    // overflow int.
    std::shared_ptr<char[]> s(new (std::nothrow) char[size_t(capacity) + 1]);
    if (!s)
        return s;
    if (keep > 0)
        std::memcpy(s.get(), old, size_t(keep));
    s[size_t(keep)] = 0;
    return s;
}

// NativeOrder never reverses. On a little-endian machine BigEndian does and LittleEndian does not.
bool needsReverse(int order)
{
    return order != ZelkByteArray::NativeOrder && order != hostByteOrder();
}

} // namespace

int hostByteOrder()
{
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ZelkByteArray::LittleEndian : ZelkByteArray::BigEndian;
}

// Even an empty buffer owns one byte, the terminator, so data() is not null and the other methods
// need no check for missing storage.
ZelkByteArray::ZelkByteArray()
    : m_storage(newStorage(0))
{
    if (!m_storage)
        throw std::bad_alloc();
}

void ZelkByteArray::setByteOrder(int writeOrder, int readOrder)
{
    m_writeOrder = writeOrder;
    m_readOrder = readOrder;
}

// The pointer returned by holdIfOwn counts as a sharer too; insert and replace rely on that to
// keep their source intact.
bool ZelkByteArray::isDetached() const
{
    return m_storage && m_storage.use_count() == 1;
}

// Members change only after the new array exists, so false leaves the buffer as it was. Other
// sharers keep the old array. The capacity must be at least m_length, since that many bytes are
// copied.
bool ZelkByteArray::growTo(int capacity)
{
    std::shared_ptr<char[]> s = newStorage(capacity, m_storage.get(), m_length);
    if (!s)
        return false;
    m_storage = std::move(s);
    m_capacity = capacity;
    return true;
}

void ZelkByteArray::detach()
{
    if (!isDetached() && !growTo(m_capacity))
        throw std::bad_alloc();
}

bool ZelkByteArray::resize(int n)
{
    const int old = m_length;
    if (!setLength(n))
        return false;
    // Bytes that resize adds read as 0; storage is not cleared when it is
    // allocated, so they are cleared here.
    if (n > old)
        std::memset(m_storage.get() + old, 0, size_t(n - old));
    return true;
}

// A length of zero or less empties the buffer but keeps its capacity, and so does shrinking.
// Writing the terminator at index n is in range even when n equals the capacity, because the
// storage holds one byte more.
bool ZelkByteArray::setLength(int n)
{
    if (n > MaxLength)
        return false;
    if (n <= 0) {
        detach();
        m_length = 0;
        m_storage[0] = 0;
        return true;
    }
    if (n <= m_capacity) {
        detach();
        m_length = n;
        m_storage[n] = 0;
        return true;
    }
    if (!growTo(n + kGrowthMargin))
        return false;
    m_length = n;
    m_storage[n] = 0;
    return true;
}

// Allocates exactly n, without the growth margin. When the room is already there the call still
// detaches, so a write through data() may follow.
bool ZelkByteArray::reserve(int n)
{
    if (n > MaxLength)
        return false;
    if (n <= m_capacity) {
        detach();
        return true;
    }
    return growTo(n);
}

std::shared_ptr<char[]> ZelkByteArray::holdIfOwn(const char *p) const
{
    if (p >= m_storage.get() && p <= m_storage.get() + m_capacity)
        return m_storage;
    return {};
}

ZelkByteArray &ZelkByteArray::insert(int pos, const void *src, int n)
{
    // Comparing with MaxLength - m_length avoids the overflow that m_length + n could cause. A
    // position equal to the length is allowed and appends.
    if (pos < 0 || n <= 0 || !src || pos > m_length || n > MaxLength - m_length)
        return *this;
    const char *from = static_cast<const char *>(src);
    // If the source lies in this buffer, the second reference makes setLength move to a new array.
    // The old one then stays unmodified, so from still shows the original bytes after the tail has
    // been shifted.
    const std::shared_ptr<char[]> keep = holdIfOwn(from);
    const int m = m_length;
    if (!setLength(m + n))
        return *this;
    // Opens the gap: with 6 bytes, inserting 2 at position 2 moves 4 bytes from offset 2 to offset
    // 4. The ranges overlap, which memmove allows.
    if (m - pos > 0)
        std::memmove(m_storage.get() + pos + n, m_storage.get() + pos, size_t(m - pos));
    std::memmove(m_storage.get() + pos, from, size_t(n));
    return *this;
}

ZelkByteArray &ZelkByteArray::append(const char *src, int n)
{
    if (src)
        insert(m_length, src, n);
    return *this;
}

// Overwrites in place and lengthens only when the range passes the end: with 10 bytes, 4 bytes at
// position 8 give length 12, while 4 at position 2 leave it at 10.
ZelkByteArray &ZelkByteArray::replace(int pos, const void *src, int n)
{
    if (pos < 0 || n <= 0 || !src || pos > m_length || n > MaxLength - pos)
        return *this;
    const char *from = static_cast<const char *>(src);
    const std::shared_ptr<char[]> keep = holdIfOwn(from);
    if (!setLength(std::max(m_length, pos + n)))
        return *this;
    std::memmove(m_storage.get() + pos, from, size_t(n));
    return *this;
}

// Returns a separate copy with the same byte orders. A count of -1 or one beyond the end means up
// to the end; other negative counts give an empty buffer, because insert refuses them.
ZelkByteArray ZelkByteArray::mid(int pos, int n) const
{
    ZelkByteArray result;
    result.setByteOrder(m_writeOrder, m_readOrder);
    if (pos < 0 || pos > m_length)
        return result;
    if (n == -1 || n > m_length - pos)
        n = m_length - pos;
    result.insert(0, m_storage.get() + pos, n);
    return result;
}

// Unlike resize(0), this gives up the storage and its capacity without copying, and other sharers
// keep their data. The byte orders survive.
void ZelkByteArray::clear()
{
    ZelkByteArray fresh;
    fresh.setByteOrder(m_writeOrder, m_readOrder);
    swap(fresh);
}

void ZelkByteArray::swap(ZelkByteArray &other)
{
    std::swap(m_storage, other.m_storage);
    std::swap(m_length, other.m_length);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_writeOrder, other.m_writeOrder);
    std::swap(m_readOrder, other.m_readOrder);
}

template <typename T>
ZelkByteArray &ZelkByteArray::appendInteger(T value)
{
    // Reverses the local copy of the value. On a little-endian machine, 0x0102 in big-endian order
    // is stored as 01 02.
    if (needsReverse(m_writeOrder))
        reverseBytes(&value, sizeof value);
    return append(reinterpret_cast<const char *>(&value), sizeof value);
}

ZelkByteArray &ZelkByteArray::appendUInt16(quint16 value)
{
    return appendInteger(value);
}

ZelkByteArray &ZelkByteArray::appendUInt32(quint32 value)
{
    return appendInteger(value);
}

template <typename T>
T ZelkByteArray::readInteger(int pos) const
{
    T value = 0;
    // The cast to int keeps the subtraction signed: with 3 bytes of data and a 4-byte integer the
    // limit is -1, so position 0 is refused. The 0 returned then looks the same as a stored 0.
    if (pos < 0 || pos > m_length - int(sizeof value))
        return 0;
    // Copying bytes lets the integer start at an unaligned position.
    std::memcpy(&value, m_storage.get() + pos, sizeof value);
    if (needsReverse(m_readOrder))
        reverseBytes(&value, sizeof value);
    return value;
}

quint16 ZelkByteArray::readUInt16(int pos) const
{
    return readInteger<quint16>(pos);
}

quint32 ZelkByteArray::readUInt32(int pos) const
{
    return readInteger<quint32>(pos);
}

void ZelkByteArray::reverseBytes(void *p, int n)
{
    if (!p || n < 2)
        return;
    std::reverse(static_cast<char *>(p), static_cast<char *>(p) + n);
}
