// The in-memory resource stream.
#include "MemeStream.h"

#include <algorithm>
#include <cstring>

namespace resources {

MemeStream::MemeStream(int32_t size)
    : m_size(std::max(size, 0))
    , m_data(static_cast<size_t>(std::max(size, 0)))
{
}

int32_t MemeStream::Read(void* buffer, int32_t size)
{
    // Cut to what is left, so a read near the end comes up short: size 10, position 8 and a
    // request for 4 give 2. A negative request counts as 0, because clamp needs an upper bound not
    // below the lower.
    int32_t count = std::clamp(m_size - m_position, 0, std::max(size, 0));
    if (count > 0)
        std::memcpy(buffer, m_data.data() + m_position, static_cast<size_t>(count));
    m_position += count;
    return count;
}

int32_t MemeStream::Write(const void* buffer, int32_t size)
{
    if (size <= 0)
        return 0;
    int64_t end = int64_t(m_position) + size;
    if (end > INT32_MAX)
        return 0;
    if (end > m_size) {
        // At least doubling the length keeps repeated appends cheap: with 10 bytes and no spare
        // room, writing 4 at position 8 gives length 12 and capacity 20.
        if (end > static_cast<int64_t>(m_data.size()))
            m_data.resize(static_cast<size_t>(std::max<int64_t>(int64_t(m_size) * 2, end)));
        m_size = static_cast<int32_t>(end);
    }
    std::memcpy(m_data.data() + m_position, buffer, static_cast<size_t>(size));
    m_position += size;
    return size;
}

int32_t MemeStream::Seek(int32_t offset, int32_t origin)
{
    // Held in 64 bits so that position plus offset cannot overflow before the range check.
    int64_t target;
    switch (origin) {
    case kCurrent:
        target = int64_t(m_position) + offset;
        break;
    case kEnd:
        target = int64_t(m_size) + offset;
        break;
    case kBegin:
        target = offset;
        break;
    default:
        return -1;
    }
    if (target < 0 || target > m_size)
        return -1;
    m_position = static_cast<int32_t>(target);
    return 0;
}

void MemeStream::Resize(int32_t capacity)
{
    capacity = std::max(capacity, 0);
    // Growing adds zero bytes of capacity but leaves the length alone; shrinking below the length
    // cuts the data.
    m_data.resize(static_cast<size_t>(capacity));
    m_size = std::min(m_size, capacity);
    m_position = std::min(m_position, capacity);
}

} // namespace resources
