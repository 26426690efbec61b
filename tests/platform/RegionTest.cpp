// Regions: operations, banded rectangle order, and the RGNDATA byte format both ways with
// damaged blocks refused.
#include "platform/Region.h"

#include "platform/Raster.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::RECT;
using platform::Region;

// Checks region set operations and the byte form of a region, without any state shared between
// tests. Block copies 32-bit words into bytes in the machine's own byte order, so expected and
// damaged blocks can be written as plain numbers. The first test builds shapes by union,
// subtraction and intersection and compares their rectangle lists. The second writes regions with
// GetRegionData and reads them back with ExtCreateRegion, and the last one alters a good block in
// several ways and expects a null pointer.
std::vector<uint8_t> Block(std::vector<int32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

TEST(Region, OperationsAndBandedOrder)
{
    // An L shape: the rectangles come top to bottom, then left to right, in bands.
    Region region(RECT { 0, 0, 10, 10 });
    region.Union(RECT { 0, 10, 30, 20 });
    // This splits the first square at y 5: rows 0 to 5 hold two pieces (0..10 and 20..30), rows 5
    // to 10 only 0..10, so three rectangles become four.
    region.Union(RECT { 20, 0, 30, 5 });
    EXPECT_EQ(region.Rects(),
        (std::vector<RECT> {
            { 0, 0, 10, 5 }, { 20, 0, 30, 5 }, { 0, 5, 10, 10 }, { 0, 10, 30, 20 } }));
    EXPECT_EQ(region.Bounds(), (RECT { 0, 0, 30, 20 }));
    EXPECT_TRUE(region.Contains({ 25, 2 }));
    // The point lies inside the bounds but in the notch between the pieces, so a test against the
    // bounds alone would fail here.
    EXPECT_FALSE(region.Contains({ 15, 7 }));
    EXPECT_FALSE(region.Contains({ 30, 10 })) << "right and bottom edges are outside";
    // Work on a copy, because the L shape is needed again for RGN_COPY below.
    Region cut = region;
    cut.Subtract(RECT { 0, 0, 30, 10 });
    EXPECT_EQ(cut.Rects(), (std::vector<RECT> { { 0, 10, 30, 20 } }));
    cut.Intersect(RECT { 5, 5, 15, 15 });
    EXPECT_EQ(cut.Bounds(), (RECT { 5, 10, 15, 15 }));
    cut.Offset(-5, -10);
    EXPECT_EQ(cut.Bounds(), (RECT { 0, 0, 10, 5 }));
    EXPECT_TRUE(Region().IsEmpty());
    EXPECT_EQ(Region().Bounds(), (RECT {}));

    // CombineRgn with each mode and its answer.
    Region a(RECT { 0, 0, 10, 10 }), b(RECT { 5, 0, 15, 10 }), out;
    // The same destination is used for each call, so each one must replace what the last left
    // there. The answer tells the kind of result: one rectangle, none, or several.
    EXPECT_EQ(platform::CombineRgn(out, a, &b, platform::RGN_AND), platform::SIMPLEREGION);
    EXPECT_EQ(out.Bounds(), (RECT { 5, 0, 10, 10 }));
    EXPECT_EQ(platform::CombineRgn(out, a, &b, platform::RGN_OR), platform::SIMPLEREGION);
    EXPECT_EQ(out.Bounds(), (RECT { 0, 0, 15, 10 }));
    EXPECT_EQ(platform::CombineRgn(out, a, &b, platform::RGN_DIFF), platform::SIMPLEREGION);
    EXPECT_EQ(out.Bounds(), (RECT { 0, 0, 5, 10 }));
    EXPECT_EQ(platform::CombineRgn(out, a, &a, platform::RGN_DIFF), platform::NULLREGION);
    // Copying reads just the first source, which is why the second may be null.
    EXPECT_EQ(
        platform::CombineRgn(out, region, nullptr, platform::RGN_COPY), platform::COMPLEXREGION);
    EXPECT_TRUE(out == region);
}

TEST(Region, ByteFormatBothWays)
{
    Region region(RECT { 10, 0, 90, 1 });
    region.Union(RECT { 0, 1, 100, 99 });
    std::vector<uint8_t> bytes = region.GetRegionData();
    // Eight header words come first: size 32, type 1, count 2, 2 * 16 = 32 bytes of rectangles,
    // then the bounds. The left bound is 0, from the second rectangle, although the first starts
    // at 10.
    EXPECT_EQ(bytes, Block({ 32, 1, 2, 32, 0, 0, 100, 99, 10, 0, 90, 1, 0, 1, 100, 99 }));
    std::unique_ptr<Region> read = Region::ExtCreateRegion(bytes.data(), bytes.size());
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == region);
    // An empty region is a header without rectangles, and reads back empty.
    std::vector<uint8_t> empty = Region().GetRegionData();
    EXPECT_EQ(empty, Block({ 32, 1, 0, 0, 0, 0, 0, 0 }));
    read = Region::ExtCreateRegion(empty.data(), empty.size());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->IsEmpty());
    // Rectangles in any order, overlapping or empty, still make the union of the real ones.
    std::vector<uint8_t> loose
        = Block({ 32, 1, 3, 48, 0, 0, 0, 0, 5, 5, 15, 15, 0, 0, 10, 10, 9, 9, 3, 3 });
    read = Region::ExtCreateRegion(loose.data(), loose.size());
    ASSERT_TRUE(read);
    // The header's bounds were all 0, so these come from the rectangles themselves; 9, 9, 3, 3 has
    // its right before its left and adds nothing.
    EXPECT_EQ(read->Bounds(), (RECT { 0, 0, 15, 15 }));
}

TEST(Region, DamagedBlocksGiveNoRegion)
{
    // 32 header bytes and one rectangle of 16 make 48 bytes; each case below breaks one aspect of
    // this block.
    std::vector<uint8_t> good = Block({ 32, 1, 1, 16, 0, 0, 4, 4, 0, 0, 4, 4 });
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> shortHeader(good.begin(), good.begin() + 31);
    const Case cases[] = {
        { "one byte short", truncated },
        { "shorter than the header", shortHeader },
        { "another header size", Block({ 40, 1, 1, 16, 0, 0, 4, 4, 0, 0, 4, 4 }) },
        { "another type", Block({ 32, 2, 1, 16, 0, 0, 4, 4, 0, 0, 4, 4 }) },
        { "more rectangles than bytes", Block({ 32, 1, 2, 32, 0, 0, 4, 4, 0, 0, 4, 4 }) },
        { "a huge count", Block({ 32, 1, -1, 16, 0, 0, 4, 4, 0, 0, 4, 4 }) },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Region::ExtCreateRegion(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_FALSE(Region::ExtCreateRegion(nullptr, 0));
}

} // namespace
