// The in-memory stream in which every skin resource is returned.
#pragma once

#include <cstdint>
#include <vector>

namespace resources {

// A byte buffer with a position, read and written like a file. Seek origins: 0 from the
// position, 1 from the end, 2 from the start.
class MemeStream {
public:
    enum Origin : int32_t { kCurrent = 0, kEnd = 1, kBegin = 2 };

    // A stream of `size` zero bytes, positioned at the start.
    explicit MemeStream(int32_t size = 0);

    int32_t Read(void* buffer, int32_t size);
    int32_t Write(const void* buffer, int32_t size);
    int32_t Flush() { return 0; }
    int32_t Tell() const { return m_position; }
    int32_t Length() const { return m_size; }
    // 0 on success; -1 (position unchanged) for a target outside 0..size or another origin.
    int32_t Seek(int32_t offset, int32_t origin);
    bool IsValid() const { return !m_data.empty() || m_size == 0; }
    bool AtEnd() const { return m_position == m_size; }
    // Changes the capacity; size and position are clipped to it.
    void Resize(int32_t capacity);

    uint8_t* Data() { return m_data.data(); }
    const uint8_t* Data() const { return m_data.data(); }

private:
    int32_t m_size;
    int32_t m_position = 0;
    std::vector<uint8_t> m_data; // its size is the capacity
};

} // namespace resources
