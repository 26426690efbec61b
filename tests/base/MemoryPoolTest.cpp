// The compacting memory pool.
#include "base/MemoryPool.h"

#include "base/DebugTrace.h"
#include "base/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(MemoryPool, BlocksAreAlignedAndCounted)
{
    base::MemoryPool pool(u"Test", 1000);
    int32_t a = pool.Alloc(5);
    int32_t b = pool.Alloc(7);
    EXPECT_EQ(pool.Refs(a), 1);
    // A block takes 8 bytes more than the request: 5 + 8 = 13, rounded up to 16 for the start of
    // the next one. The last block's 15 bytes are counted unrounded.
    EXPECT_EQ(pool.BlockSize(a), 13);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.Data(b)) % 4, 0u);
    EXPECT_EQ(pool.Used(), 16 + 15); // the second block starts at 16
}

TEST(MemoryPool, FreedIndicesAreReusedLastInFirstOut)
{
    base::MemoryPool pool(u"Test", 1000);
    int32_t a = pool.Alloc(4);
    int32_t b = pool.Alloc(4);
    pool.Alloc(4);
    pool.Free(a);
    pool.Free(b);
    EXPECT_EQ(pool.Alloc(4), b);
    EXPECT_EQ(pool.Alloc(4), a);
}

TEST(MemoryPool, CompactsBeforeGrowingAndKeepsData)
{
    base::MemoryPool pool(u"Test", 200);
    std::vector<int32_t> blocks;
    for (int i = 0; i < 8; ++i) {
        int32_t index = pool.Alloc(12);
        std::memset(pool.Data(index), 'a' + i, 12);
        blocks.push_back(index);
    }
    for (int i = 0; i < 8; i += 2)
        pool.Free(blocks[static_cast<size_t>(i)]);
    // 8 blocks of 20 bytes fill 160 bytes; a 30-byte block only fits after compaction.
    int32_t big = pool.Alloc(30);
    // By the sum the growth test uses, 160 + 30 + 12 = 202 would exceed 200. Closing the gaps of
    // the four freed blocks leaves 80 bytes in use, so the capacity need not change.
    EXPECT_EQ(pool.Capacity(), 200);
    EXPECT_EQ(pool.Used(), 4 * 20 + 38);
    // Compaction can move blocks, so the address is asked for again by index; a pointer kept from
    // before the Alloc could be stale. Byte 11 is the last of each block's 12.
    for (int i = 1; i < 8; i += 2)
        EXPECT_EQ(pool.Data(blocks[static_cast<size_t>(i)])[11], 'a' + i);
    EXPECT_EQ(pool.BlockSize(big), 38);
}

TEST(MemoryPool, GrowsByHalfRoundedTo16)
{
    base::MemoryPool pool(u"Test", 100);
    pool.Alloc(80);
    pool.Alloc(10); // needs 88 + 10 + 12 > 100: grows to max(110, (150 + 15) & ~15 = 160)
    EXPECT_EQ(pool.Capacity(), 160);
    pool.Alloc(400); // the request is larger than the step
    // Half again would give only 240, so the request decides: 160 + 400 + 12 = 572, counted from
    // the capacity and not from the 106 bytes in use.
    EXPECT_EQ(pool.Capacity(), 160 + 400 + 12);
}

TEST(MemoryPool, ThrowsWhenItCannotGrow)
{
    base::MemoryPool pool(u"Test", 64);
    pool.SetMaximumSize(64);
    pool.Alloc(40);
    // 48 bytes are in use with no gap to reclaim, so this request could only be met by growing
    // past the maximum of 64.
    EXPECT_THROW(pool.Alloc(40), base::OutOfMemoryException);
    EXPECT_THROW(pool.Alloc(-1), base::OutOfMemoryException);
}

std::vector<std::string> g_lines;
void Capture(std::string_view line)
{
    g_lines.emplace_back(line);
}

TEST(MemoryPool, DestructionDumpsBlocks)
{
    g_lines.clear();
    base::SetTraceSink(Capture);
    {
        // The inner scope ends the pool's life while the sink is still set, so the destructor's
        // lines are captured.
        base::MemoryPool pool(u"Dump", 256);
        int32_t index = pool.Alloc(20);
        std::memset(pool.Data(index), 0, 20);
        const char16_t text[] = u"hi";
        std::memcpy(pool.Data(index) + 12, text, sizeof text);
        // Leaves index 1 without a block, shown as null in the dump; its 12 bytes still count,
        // hence 28 + 12 = 40.
        pool.Free(pool.Alloc(4));
    }
    base::SetTraceSink(nullptr);
    std::vector<std::string> expected = {
        "base:: Destroying MemoryPool \"Dump\". Max time spend in compact() was 0 ms.\n",
        "Dumping memory pool \"Dump\":\n",
        "(2 blocks, 40 bytes, 256 byte pool size)\n",
        "  block[0]: size=28, refs=1, data='hi'\n",
        "  block[1]: null\n",
        "\n",
        "ERROR: base.~MemoryPool: Memory still in use: \"hi\"\n",
    };
    EXPECT_EQ(g_lines, expected);
}

} // namespace
