// A compacting arena of reference-counted blocks addressed by index.
#pragma once

#include "RefCount.h"

#include <cstdint>
#include <string>
#include <vector>

namespace base {

// Blocks live in one contiguous arena; an index stays valid while blocks move, so callers keep
// indices, never pointers. Each block is laid out as: reference count (1 when allocated), block
// size (data size + 8), then the data, starting on a 4-byte boundary. Not thread-safe: its user
// (the string table) guards it with its own lock.
class MemoryPool : public RefCount {
public:
    static constexpr int32_t kInitialCapacity = 400000;
    static constexpr int32_t kHeaderSize = 8;

    explicit MemoryPool(std::u16string name, int32_t capacity = kInitialCapacity);
    ~MemoryPool() override;

    // Allocates a block of `size` data bytes with reference count 1 and returns its index.
    // Compacts and then grows the arena when it does not fit; throws OutOfMemoryException when
    // the arena cannot grow any further.
    int32_t Alloc(int32_t size);

    // Frees a block: its index is reused (last freed, first reused); its bytes stay a hole
    // until the next compaction.
    void Free(int32_t index);

    // The data of a live block; valid until the next Alloc (which may move blocks).
    char* Data(int32_t index);
    const char* Data(int32_t index) const;
    bool IsLive(int32_t index) const;

    // The block's reference count and size field (data size + 8).
    int32_t& Refs(int32_t index);
    int32_t BlockSize(int32_t index) const;

    // Moves every live block down so that the holes are gathered at the end of the arena.
    void Compact();

    int32_t Capacity() const { return m_capacity; }
    int32_t Used() const { return m_used; }
    int32_t BlockCount() const { return static_cast<int32_t>(m_blocks.size()); }
    int32_t MaximumSize() const { return m_maximumSize; }
    void SetMaximumSize(int32_t size) { m_maximumSize = size; }
    uint32_t LongestCompactionMs() const { return m_longestCompactionMs; }
    const std::u16string& Name() const { return m_name; }

private:
    void Grow(int64_t requested);
    char* Header(int32_t index);
    const char* Header(int32_t index) const;

    std::vector<char> m_arena; // its size is the reserved size
    int32_t m_capacity; // arena bytes available to blocks
    std::vector<int32_t> m_blocks; // data offset of block i, or -1 when free
    std::vector<int32_t> m_freeIndices; // reused last-in first-out
    int32_t m_maximumSize = INT32_MAX;
    int32_t m_used = 0; // bytes in use, holes included
    std::vector<int32_t> m_scratch; // index order while compacting
    std::u16string m_name;
    uint32_t m_longestCompactionMs = 0;
};

} // namespace base
