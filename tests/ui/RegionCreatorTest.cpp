// Window shapes from backgrounds of every depth, the region cache and the transparency mask.
#include "ui/RegionCreator.h"

#include "base/Charset.h"
#include "platform/Backend.h"
#include "support/HeadlessScreen.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

using platform::HBITMAP;
using platform::RECT;
using testing_support::TempFolder;

// A 4 x 2 picture: row 0 inside at x 1..2, row 1 inside at x 3 only (the row's end).
const bool kInside[2][4] = { { false, true, true, false }, { false, false, false, true } };
// Right and bottom edges are exclusive, so x 1..2 in row 0 is { 1, 0, 3, 1 }. The run in row 1
// touches the last column, so a scan has to close it at the end of the row.
const std::vector<RECT> kRects = { { 1, 0, 3, 1 }, { 3, 1, 4, 2 } };

// Builds the same picture at each depth, with the key colour outside. Rows need no padding: four
// pixels take 16, 12 or 8 bytes, all of them even as CreateBitmap expects.
HBITMAP Picture(int depth, platform::COLORREF key)
{
    std::vector<uint8_t> bits;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            bool inside = kInside[y][x];
            platform::COLORREF colour = inside ? platform::RGB(10, 200, 30) : key;
            uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
            // Bytes go in blue, green, red order. At 32 bits the shape is in the alpha byte as
            // well as in the colour.
            if (depth == 32) {
                bits.insert(bits.end(), { b, g, r, static_cast<uint8_t>(inside ? 255 : 0) });
            } else if (depth == 24) {
                bits.insert(bits.end(), { b, g, r });
            } else {
                // Packs five, six and five bits. RGB(10, 200, 30) gives 1, 50 and 3, which is
                // 0x0E43, stored low byte first as 43 0E.
                uint16_t pixel
                    = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                bits.insert(
                    bits.end(), { static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8) });
            }
        }
    }
    return platform::CreateBitmap(4, 2, 1, static_cast<uint32_t>(depth), bits.data());
}

class RegionCreatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::UseHeadlessScreen();
        // Cache paths are relative, so the current folder is set to the temporary one; files then
        // appear under m_game, where the tests look.
        m_folder.emplace(m_game.Path());
        m_wasR5G6B5 = platform::DesktopIsR5G6B5;
        // Picture packs 16-bit pixels as 5-6-5, so the desktop must claim that layout. The flag is
        // global, which is why TearDown puts the old value back.
        platform::DesktopIsR5G6B5 = true;
    }
    void TearDown() override { platform::DesktopIsR5G6B5 = m_wasR5G6B5; }
    bool m_wasR5G6B5 = false;
    // Declared before m_folder and therefore destroyed after it: the temporary folder still exists
    // when the current-folder guard ends.
    TempFolder m_game;
    std::optional<testing_support::CurrentFolder> m_folder;
};

TEST_F(RegionCreatorTest, EveryDepthGivesTheOpaquePart)
{
    const platform::COLORREF key = platform::RGB(255, 0, 255);
    for (int depth : { 32, 24, 16 }) {
        ui::CRegionCreator creator("");
        int32_t width = 0, height = 0;
        auto region = creator.CreateRegion(Picture(depth, key), key, width, height);
        ASSERT_TRUE(region) << depth;
        EXPECT_EQ(region->Rects(), kRects) << depth << " bits";
        EXPECT_EQ(width, 4);
        EXPECT_EQ(height, 2);
    }
    // Nothing opaque: no region at all, and nothing cached.
    ui::CRegionCreator empty("skin/empty.rgn");
    std::vector<uint8_t> clear(4 * 2 * 4, 0);
    int32_t width = 0, height = 0;
    EXPECT_FALSE(
        empty.CreateRegion(platform::CreateBitmap(4, 2, 1, 32, clear.data()), key, width, height));
    EXPECT_FALSE(std::filesystem::exists(m_game / "skin/empty.rgn"));
}

TEST_F(RegionCreatorTest, TheCacheIsUsedOnlyWhileItFitsAndIsFresh)
{
    const platform::COLORREF key = platform::RGB(255, 0, 255);
    std::string cache = ui::RegionCachePath(u"images/back.bmp");
    ASSERT_EQ(cache, "skin/images/back.rgn");
    int32_t width = 0, height = 0;
    // This run is made to write the cache file, so its region is not looked at.
    ui::CRegionCreator(cache).CreateRegion(Picture(32, key), key, width, height);
    ASSERT_TRUE(std::filesystem::exists(m_game / cache));

    // A valid cache is taken as it is (the bitmap is not scanned).
    std::vector<uint8_t> full(4 * 2 * 4, 255);
    // A fully opaque picture would scan to the single rectangle { 0, 0, 4, 2 }. Getting kRects
    // back from it proves that the shape came from the cache.
    HBITMAP opaque = platform::CreateBitmap(4, 2, 1, 32, full.data());
    auto cached = ui::CRegionCreator(cache).CreateRegion(opaque, key, width, height);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->Rects(), kRects);
    // A source newer than the cache: scanned again (and cached anew).
    int64_t later = static_cast<int64_t>(std::time(nullptr)) + 100;
    // The second argument is the time of the source, here 100 seconds ahead of the file just
    // written. The cache now holds the full rectangle, so the kRects expected below cannot come
    // from a stale copy.
    auto fresh = ui::CRegionCreator(cache, later).CreateRegion(opaque, key, width, height);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Rects(), (std::vector<RECT> { { 0, 0, 4, 2 } }));
    // Damaged, too large for the image, or empty: scanned again.
    for (const std::string& bytes : { std::string("garbage"), std::string(100, '\0') }) {
        // Every rescan may leave a good cache behind, so each round first overwrites the file with
        // its own damage.
        m_game.Write(cache, bytes);
        auto rescanned
            = ui::CRegionCreator(cache).CreateRegion(Picture(32, key), key, width, height);
        ASSERT_TRUE(rescanned);
        EXPECT_EQ(rescanned->Rects(), kRects);
    }
    // Well-formed region data, but 50 x 50 does not fit a 4 x 2 picture, so the content has to be
    // checked against the image and not just parsed.
    auto big = platform::Region(RECT { 0, 0, 50, 50 }).GetRegionData();
    m_game.Write(cache, std::string(big.begin(), big.end()));
    auto refit = ui::CRegionCreator(cache).CreateRegion(Picture(32, key), key, width, height);
    ASSERT_TRUE(refit);
    EXPECT_EQ(refit->Rects(), kRects) << "a cache for another image is not used";
}

TEST_F(RegionCreatorTest, CachePathsStayInTheSkinFolder)
{
    // The last extension gives way to .rgn, a dot in a folder name does not count as one, and
    // backslashes become slashes. Rooted names, names that climb out and names without a stem give
    // an empty path.
    struct Case {
        const char16_t* name;
        const char* path;
    } cases[] = {
        { u"back.bmp", "skin/back.rgn" },
        { u"a.b/back", "skin/a.b/back.rgn" },
        { u"pics\\main.png", "skin/pics/main.rgn" },
        { u"/etc/passwd", "" },
        { u"../outside.bmp", "" },
        { u"a/../../x.bmp", "" },
        { u".bmp", "" },
        { u"", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::RegionCachePath(c.name), c.path) << base::ToUtf8(c.name);
}

TEST_F(RegionCreatorTest, TheMaskMarksPureBlack)
{
    // Four pixels in blue, green, red, alpha order: black and almost black (blue 1) in row 0,
    // black with alpha 0 and white in row 1. Alpha plays no part, so both rows must read 1, 0.
    uint8_t bits[] = { 0, 0, 0, 255, 1, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255 };
    HBITMAP image = platform::CreateBitmap(2, 2, 1, 32, bits);
    HBITMAP mask = ui::CRegionCreator::CreateTransparencyMask(image);
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->BitsPerPixel(), 1);
    // Bit 1 (the top bit of each row's first byte first) is see-through.
    EXPECT_EQ(mask->Bits()[0] & 0xC0, 0x80);
    // Rows are padded, so the second one starts BytesPerRow() further on. The mask 0xC0 keeps the
    // two real pixels and drops the padding bits.
    EXPECT_EQ(mask->Bits()[mask->BytesPerRow()] & 0xC0, 0x80);
}

} // namespace
