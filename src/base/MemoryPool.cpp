// The compacting block arena of the string table.
#include "MemoryPool.h"

#include "Charset.h"
#include "DebugTrace.h"
#include "Exception.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace base {

namespace {

// Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
int32_t AlignUp4(int32_t value)
{
    return (value + 3) & ~3;
}

// Copying the bytes avoids reading an int32_t through a char pointer, so p needs no particular
// alignment.
int32_t ReadInt(const char* p)
{
    int32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void WriteInt(char* p, int32_t value)
{
    std::memcpy(p, &value, sizeof value);
}

} // namespace

MemoryPool::MemoryPool(std::u16string name, int32_t capacity)
    : m_arena(static_cast<size_t>(capacity))
    , m_capacity(capacity)
    , m_name(std::move(name))
{
    // Longer names are cut to 31 characters.
    if (m_name.size() > 31)
        m_name.resize(31);
}

MemoryPool::~MemoryPool()
{
    std::string name = ToUtf8(m_name);
    DebugTrace("base:: Destroying MemoryPool \"%s\". Max time spend in compact() was %d ms.\n",
        name.c_str(), static_cast<int>(m_longestCompactionMs));
    // The dump below converts the text of the live blocks, so it is skipped when no trace line
    // would go anywhere.
    if (!TraceActive())
        return;
    DebugTrace("Dumping memory pool \"%s\":\n", name.c_str());
    DebugTrace("(%d blocks, %d bytes, %d byte pool size)", BlockCount(), m_used, m_capacity);
    // A block's text starts 12 bytes into its data (after the string entry's header).
    auto blockText = [this](int32_t index) {
        const char* data = Data(index);
        int32_t dataSize = BlockSize(index) - kHeaderSize;
        std::u16string text;
        // Stops at the NUL or at the end of the data; testing at + 1 keeps a two-byte read inside
        // a block of odd size.
        for (int32_t at = 12; at + 1 < dataSize; at += 2) {
            char16_t unit;
            std::memcpy(&unit, data + at, 2);
            if (unit == 0)
                break;
            text.push_back(unit);
        }
        return ToUtf8(text);
    };
    for (int32_t i = 0; i < BlockCount(); ++i) {
        if (!IsLive(i)) {
            DebugTrace("  block[%d]: null", i);
            continue;
        }
        DebugTrace("  block[%d]: size=%d, refs=%d, data='%s'", i, BlockSize(i), ReadInt(Header(i)),
            blockText(i).c_str());
    }
    DebugTraceText("\n");
    // Blocks still live at this point were never freed by their user, and each is reported as an
    // error.
    for (int32_t i = 0; i < BlockCount(); ++i) {
        if (IsLive(i))
            DebugTrace(
                "ERROR: base.~MemoryPool: Memory still in use: \"%s\"\n", blockText(i).c_str());
    }
}

int32_t MemoryPool::Alloc(int32_t size)
{
    if (size < 0)
        throw OutOfMemoryException();
    // The 12 bytes cover the 8-byte header and up to 3 bytes of alignment padding. The sum is
    // 64-bit so that a large size cannot overflow, and it is worked out anew at each test because
    // Compact lowers m_used.
    auto needed = [&] { return static_cast<int64_t>(m_used) + size + 12; };
    // Compacting comes first because it may win enough room from holes without more memory. The
    // arena grows only if that falls short and the maximum size allows it.
    if (m_capacity < needed())
        Compact();
    if (m_capacity < needed() && m_maximumSize >= needed())
        Grow(static_cast<int64_t>(m_capacity) + size + 12);
    if (m_capacity < needed())
        throw OutOfMemoryException();

    int32_t index;
    // A freed index is taken before the table gets a new entry, so the table is no longer than the
    // largest number of blocks live at once.
    if (!m_freeIndices.empty()) {
        index = m_freeIndices.back();
        m_freeIndices.pop_back();
    } else {
        index = static_cast<int32_t>(m_blocks.size());
        m_blocks.push_back(-1);
    }
    // With m_used = 13 and size = 10, the header goes to 16, the data to 24, and m_used becomes
    // 34. The aligned start is what lets Refs hand out the count in place.
    m_used = AlignUp4(m_used);
    char* header = m_arena.data() + m_used;
    WriteInt(header, 1);
    WriteInt(header + 4, size + kHeaderSize);
    m_blocks[static_cast<size_t>(index)] = m_used + kHeaderSize;
    m_used += size + kHeaderSize;
    return index;
}

// The reference count is not consulted; deciding that a block is finished is up to the caller. An
// index already free is ignored, so it cannot enter the free list twice. m_used stays as it is,
// because the hole still takes up space.
void MemoryPool::Free(int32_t index)
{
    if (!IsLive(index))
        return;
    m_blocks[static_cast<size_t>(index)] = -1;
    m_freeIndices.push_back(index);
}

bool MemoryPool::IsLive(int32_t index) const
{
    return index >= 0 && index < BlockCount() && m_blocks[static_cast<size_t>(index)] >= 0;
}

// The index must be live: a free entry holds -1, which is no offset into the arena. Callers that
// are not sure ask IsLive first.
char* MemoryPool::Data(int32_t index)
{
    return m_arena.data() + m_blocks[static_cast<size_t>(index)];
}

const char* MemoryPool::Data(int32_t index) const
{
    return m_arena.data() + m_blocks[static_cast<size_t>(index)];
}

char* MemoryPool::Header(int32_t index)
{
    return Data(index) - kHeaderSize;
}

const char* MemoryPool::Header(int32_t index) const
{
    return Data(index) - kHeaderSize;
}

int32_t& MemoryPool::Refs(int32_t index)
{
    // The header is 4-byte aligned, so the count can be referenced in place.
    return *reinterpret_cast<int32_t*>(Header(index));
}

// Counts the header but not the padding that may follow the block.
int32_t MemoryPool::BlockSize(int32_t index) const
{
    return ReadInt(Header(index) + 4);
}

void MemoryPool::Grow(int64_t requested)
{
    // Grows by half, rounded up to a multiple of 16: 400,000 becomes 600,000, and 100 becomes 160.
    // A larger request wins over this step, and the maximum size caps both.
    int64_t stepped = (static_cast<int64_t>(m_capacity) * 3 / 2 + 15) & ~int64_t(15);
    int64_t newCapacity = std::min<int64_t>(std::max(requested, stepped), m_maximumSize);
    if (static_cast<int64_t>(m_arena.size()) < newCapacity)
        m_arena.resize(static_cast<size_t>(newCapacity)); // new bytes are zeroed
    else
        std::fill(m_arena.begin() + m_capacity, m_arena.begin() + newCapacity, 0);
    m_capacity = static_cast<int32_t>(newCapacity);
    // Blocks are addressed by offset, so nothing else changes when the arena moves.
}

void MemoryPool::Compact()
{
    auto start = std::chrono::steady_clock::now();
    m_scratch.clear();
    for (int32_t i = 0; i < BlockCount(); ++i)
        if (IsLive(i))
            m_scratch.push_back(i);
    // Reused indices mean that index order is not address order. Moving the lowest block first
    // keeps a move from overwriting a live block that has yet to be moved.
    std::sort(m_scratch.begin(), m_scratch.end(), [this](int32_t a, int32_t b) {
        return m_blocks[static_cast<size_t>(a)] < m_blocks[static_cast<size_t>(b)];
    });
    int32_t end = 0;
    for (int32_t index : m_scratch) {
        int32_t from = m_blocks[static_cast<size_t>(index)] - kHeaderSize;
        // Never above from, since the blocks before this one have only moved down. With live
        // blocks of 18 bytes at 0 and 20 bytes at 40, the second moves to 20 and m_used ends at
        // 40.
        int32_t to = AlignUp4(end);
        int32_t size = BlockSize(index);
        // A block may move by less than its own size, so the two ranges can overlap and memcpy
        // would not do.
        if (to != from)
            std::memmove(m_arena.data() + to, m_arena.data() + from, static_cast<size_t>(size));
        // The table holds the offset of the data, not of the header. Updating it here is what
        // keeps the callers' indices valid, while pointers from Data or Refs go stale.
        m_blocks[static_cast<size_t>(index)] = to + kHeaderSize;
        end = to + size;
    }
    m_used = end;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    m_longestCompactionMs = std::max(m_longestCompactionMs, static_cast<uint32_t>(elapsed.count()));
}

} // namespace base
