// Image decoding: the corpus in images/ against expected.csv, pixel layouts, conversions, and
// skin bitmaps through the resource lookup.
#include "resources/Image.h"

#include "base/Charset.h"
#include "platform/Backend.h"
#include "resources/SkinBitmap.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using resources::cImage;
using resources::MemeStream;

const std::string kImages = IMAGES_FOLDER;

std::unique_ptr<MemeStream> StreamOf(const std::string& bytes)
{
    auto stream = std::make_unique<MemeStream>(static_cast<int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), stream->Data());
    return stream;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool LoadFile(const std::string& name, cImage& image, int32_t kind = resources::kSourceAny)
{
    auto stream = StreamOf(FileBytes(kImages + "/" + name));
    return image.Load(stream.get(), kind);
}

TEST(ImageTest, CorpusMatchesTheTable)
{
    std::ifstream table(kImages + "/expected.csv");
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string file, value;
        std::getline(fields, file, ',');
        int expected[7];
        for (int& number : expected) {
            std::getline(fields, value, ',');
            number = std::stoi(value);
        }
        SCOPED_TRACE(file);
        cImage image;
        EXPECT_EQ(LoadFile(file, image), expected[0] == 1);
        EXPECT_EQ(image.sourceKind, expected[1]);
        EXPECT_EQ(image.format, expected[2]);
        EXPECT_EQ(image.width, expected[3]);
        EXPECT_EQ(image.height, expected[4]);
        EXPECT_EQ(image.bitsPerPixel, expected[5]);
        EXPECT_EQ(image.paletteSize, expected[6]);
        EXPECT_EQ(image.pixels.size(), image.RowBytes() * static_cast<size_t>(image.height));
        EXPECT_EQ(image.hasAlpha, image.format == resources::kFormatBgra32);
        ++rows;
    }
    EXPECT_GT(rows, 20);
}

TEST(ImageTest, PixelLayoutsOfTheLoaders)
{
    struct Case {
        const char* file;
        std::vector<uint8_t> pixels;
        std::vector<uint32_t> palette; // leading entries only
    };
    const Case cases[] = {
        // The top row comes from the file's last row; each row keeps 9 of its 12 bytes.
        { "bmp24_3x2.bmp", { 10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, {} },
        // 1 bit: the most significant bit is the leftmost pixel.
        { "bmp1_10x2.bmp", { 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1 },
            { 0x00000000, 0x00FFFFFF } },
        // 4 bits: the high nibble is the leftmost pixel; palette entries keep their zero byte.
        { "bmp4_5x1.bmp", { 0, 1, 2, 0, 1 }, { 0x00FF0000, 0x0000FF00, 0x000000FF } },
        { "bmp32_2x1.bmp", { 1, 2, 3, 4, 5, 6, 7, 128 }, {} },
        { "bmp8_v5header.bmp", { 1 }, { 0, 0x00090807 } },
        // Red 200, green 100, blue 50 with alpha 0 becomes all zero.
        { "png_rgba_2x1.png", { 0, 0, 0, 0, 30, 20, 10, 40 }, {} },
        { "png_rgb_4x3.png", { 0, 0, 255, 0, 255, 0, 255, 0, 0, 3, 2, 1 }, {} },
        // The transparency chunk's three alphas go to entries 0 to 2; the others keep 255.
        { "png_palette_trns.png", { 0, 1, 2, 3, 4 },
            { 0x00FF0000, 0x8000FF00, 0xC80000FF, 0xFF090909, 0xFF070707 } },
        { "png_palette4.png", { 1, 2, 0 }, {} },
        // 2-bit grey levels 0..3 expand to 0, 85, 170, 255, indices into the grey ramp.
        { "png_gray2_4x1.png", { 0, 85, 170, 255 }, { 0xFF000000, 0xFF010101, 0xFF020202 } },
        { "png_grayalpha_1x1.png", { 77, 77, 77, 99 }, {} },
        { "png_rgb16_1x1.png", { 0x9A, 0x56, 0x12 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        cImage image;
        ASSERT_TRUE(LoadFile(c.file, image));
        std::vector<uint8_t> start(image.pixels.begin(),
            image.pixels.begin()
                + static_cast<long>(std::min(image.pixels.size(), c.pixels.size())));
        EXPECT_EQ(start, c.pixels);
        for (size_t i = 0; i < c.palette.size(); ++i)
            EXPECT_EQ(image.palette.at(i), c.palette[i]) << "entry " << i;
    }
}

TEST(ImageTest, JpegGreyAndColour)
{
    cImage grey;
    ASSERT_TRUE(LoadFile("jpeg_gray_8x8.jpg", grey, resources::kSourceJpeg));
    for (size_t i = 0; i < grey.pixels.size(); i += 3) {
        EXPECT_EQ(grey.pixels[i], grey.pixels[i + 1]);
        EXPECT_EQ(grey.pixels[i], grey.pixels[i + 2]);
        EXPECT_NEAR(grey.pixels[i], 90, 2);
    }
    cImage colour;
    ASSERT_TRUE(LoadFile("jpeg_rgb_8x8.jpg", colour, resources::kSourceJpeg));
    EXPECT_NEAR(colour.pixels[0], 40, 4); // blue
    EXPECT_NEAR(colour.pixels[1], 30, 4); // green
    EXPECT_NEAR(colour.pixels[2], 200, 4); // red
}

TEST(ImageTest, LoadRulesAndLoaderKinds)
{
    cImage image;
    EXPECT_FALSE(image.Load(nullptr, 0));
    // A PNG is not taken by the BMP or JPEG loaders, only by its own or by trying them all.
    EXPECT_FALSE(LoadFile("png_rgb_4x3.png", image, resources::kSourceBmp));
    EXPECT_FALSE(LoadFile("png_rgb_4x3.png", image, resources::kSourceJpeg));
    EXPECT_FALSE(LoadFile("png_rgb_4x3.png", image, resources::kSourcePcx));
    EXPECT_FALSE(LoadFile("png_rgb_4x3.png", image, 9));
    EXPECT_TRUE(LoadFile("png_rgb_4x3.png", image, resources::kSourcePng));
    // The picture must be empty.
    EXPECT_FALSE(LoadFile("bmp24_3x2.bmp", image));
    EXPECT_EQ(image.width, 4);
    // The stream is read from its start whatever its position.
    cImage again;
    auto stream = StreamOf(FileBytes(kImages + "/bmp24_3x2.bmp"));
    stream->Seek(0, MemeStream::kEnd);
    EXPECT_TRUE(again.Load(stream.get(), 0));
}

TEST(ImageTest, AllocateRaisesTheDepth)
{
    struct Case {
        int32_t requested, format, bits, entries;
    };
    for (Case c : { Case { 1, 1, 8, 2 }, Case { 3, 1, 8, 16 }, Case { 8, 1, 8, 256 },
             Case { 16, 2, 24, 0 }, Case { 24, 2, 24, 0 }, Case { 25, 3, 32, 0 } }) {
        cImage image;
        ASSERT_TRUE(image.Allocate(c.requested, 5, 2, 0));
        EXPECT_EQ(image.format, c.format) << c.requested;
        EXPECT_EQ(image.bitsPerPixel, c.bits) << c.requested;
        EXPECT_EQ(image.paletteSize, c.entries) << c.requested;
        EXPECT_EQ(image.pixels.size(), 5u * 2 * static_cast<size_t>(c.bits / 8));
    }
    cImage image;
    EXPECT_FALSE(image.Allocate(24, 0, 5, 0));
    EXPECT_FALSE(image.Allocate(24, 20000, 5, 0));
    EXPECT_FALSE(image.Allocate(32, 16384, 16384, 0));
}

// One pixel of a given format converted to each kind; the stored bytes, little-endian.
TEST(ImageTest, ConversionValues)
{
    auto pixel = [](int32_t format, std::vector<uint8_t> bytes, std::vector<uint32_t> palette) {
        auto image = std::make_unique<cImage>();
        image->Allocate(format == 1 ? 8 : format == 2 ? 24 : 32, 1, 1, 0);
        image->pixels.assign(bytes.begin(), bytes.end());
        if (!palette.empty())
            image->palette = std::move(palette);
        return image;
    };
    struct Case {
        int32_t from;
        std::vector<uint8_t> bytes;
        int32_t kind;
        std::vector<uint8_t> expected;
    };
    const std::vector<uint32_t> palette = { 0x00000000, 0xFFFF0000 };
    const Case cases[] = {
        // Pure red: 0xF800 in R5G6B5, 0xFC00 with the alpha flag.
        { 3, { 0, 0, 255, 255 }, 5, { 0x00, 0xF8 } },
        { 3, { 0, 0, 255, 255 }, 4, { 0x00, 0xFC } },
        // Alpha 0 clears the flag; 5 and 6 bits are the top bits.
        { 3, { 0xFF, 0xFF, 0xFF, 0 }, 4, { 0xFF, 0x7F } },
        { 2, { 8, 4, 8 }, 5, { 0x21, 0x08 } },
        { 2, { 1, 2, 3 }, 3, { 1, 2, 3, 255 } },
        { 3, { 1, 2, 3, 4 }, 2, { 1, 2, 3 } },
        { 1, { 1 }, 3, { 0, 0, 255, 255 } },
        { 1, { 1 }, 2, { 0, 0, 255 } },
        { 1, { 1 }, 5, { 0x00, 0xF8 } },
        { 1, { 0 }, 4, { 0x00, 0x00 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.kind);
        auto image = pixel(c.from, c.bytes, c.from == 1 ? palette : std::vector<uint32_t> {});
        ASSERT_TRUE(image->Convert(c.kind));
        EXPECT_EQ(std::vector<uint8_t>(image->pixels.begin(), image->pixels.end()), c.expected);
        EXPECT_EQ(image->format, c.kind);
        EXPECT_EQ(image->hasAlpha, c.kind == 3);
        EXPECT_EQ(image->bitsPerPixel, static_cast<int32_t>(c.expected.size() * 8));
    }
    // A whole 24-bit picture to 32 bits, row by row (the last pixel is handled on its own).
    cImage rows;
    rows.Allocate(24, 3, 2, 0);
    for (size_t i = 0; i < rows.pixels.size(); ++i)
        rows.pixels[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(rows.Convert(3));
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(rows.pixels[i * 4], i * 3 + 1);
        EXPECT_EQ(rows.pixels[i * 4 + 2], i * 3 + 3);
        EXPECT_EQ(rows.pixels[i * 4 + 3], 255);
    }
    // The same kind is accepted as it is; kind 1, unknown kinds, 16-bit sources and empty
    // pictures are refused.
    EXPECT_TRUE(pixel(2, { 1, 2, 3 }, {})->Convert(2));
    EXPECT_FALSE(pixel(2, { 1, 2, 3 }, {})->Convert(1));
    EXPECT_FALSE(pixel(2, { 1, 2, 3 }, {})->Convert(6));
    auto sixteen = pixel(3, { 0, 0, 255, 255 }, {});
    ASSERT_TRUE(sixteen->Convert(5));
    EXPECT_FALSE(sixteen->Convert(3));
    EXPECT_FALSE(cImage().Convert(3));
}

class SkinBitmapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "png_rgba_2x1.png", "bmp24_3x2.bmp", "png_huge.png" })
            m_game.Write(std::string("skin/") + name, FileBytes(kImages + "/" + name));
        m_game.Write("skin/btn.png", FileBytes(kImages + "/png_rgb_4x3.png"));
        m_game.Write("skin/Images/back.jpg", FileBytes(kImages + "/jpeg_rgb_8x8.jpg"));
        m_folder.emplace(m_game.Path());
        resources::OpenSkinResources();
    }
    void TearDown() override
    {
        resources::CloseSkinResources();
        platform::DesktopBitsPerPixel = 32;
        platform::DesktopIsR5G6B5 = false;
    }

    testing_support::TempFolder m_game;
    std::optional<testing_support::CurrentFolder> m_folder;
};

TEST_F(SkinBitmapTest, BitmapsFollowTheDesktopLayout)
{
    struct Case {
        int depth;
        bool r5g6b5;
        int32_t bits;
        std::vector<uint8_t> firstPixels; // of png_rgba_2x1.png
    };
    const Case cases[] = {
        { 32, false, 32, { 0, 0, 0, 0, 30, 20, 10, 40 } },
        // Red 10, green 20, blue 30: 1 << 11 | 5 << 5 | 3 = 0x08A3.
        { 16, true, 16, { 0, 0, 0xA3, 0x08 } },
        // The alpha flag and 1 << 10 | 2 << 5 | 3 = 0x8443.
        { 16, false, 16, { 0, 0, 0x43, 0x84 } },
    };
    for (const Case& c : cases) {
        platform::DesktopBitsPerPixel = c.depth;
        platform::DesktopIsR5G6B5 = c.r5g6b5;
        platform::HBITMAP bitmap = resources::LoadSkinBitmap(InternedString(u"png_rgba_2x1.png"));
        ASSERT_TRUE(bitmap);
        platform::BITMAP description;
        platform::GetObject(*bitmap, &description);
        EXPECT_EQ(description.bmWidth, 2);
        EXPECT_EQ(description.bmHeight, 1);
        EXPECT_EQ(description.bmBitsPixel, c.bits);
        std::vector<uint8_t> bits(c.firstPixels.size());
        platform::GetBitmapBits(*bitmap, static_cast<int32_t>(bits.size()), bits.data());
        EXPECT_EQ(bits, c.firstPixels);
    }
}

TEST_F(SkinBitmapTest, FallbackNamesAndFailures)
{
    struct Case {
        const char16_t* name;
        int32_t width; // 0: no bitmap at all
    };
    const Case cases[] = {
        { u"btn.tga", 4 }, // missing; btn.png is there
        { u"btn", 4 }, // no extension: btn.jpg, btn.png
        { u"Images/back.bmp", 8 }, // back.jpg comes first
        { u"Images/back.x.y", 0 }, // the cut is at the last dot only
        { u"missing.png", 0 },
        { u"png_huge.png", 1 }, // found but not decodable: the 1 x 1 bitmap of an empty size
    };
    for (const Case& c : cases) {
        platform::HBITMAP bitmap = resources::LoadSkinBitmap(InternedString(c.name));
        if (c.width == 0) {
            EXPECT_FALSE(bitmap) << base::ToUtf8(c.name);
        } else {
            ASSERT_TRUE(bitmap) << base::ToUtf8(c.name);
            EXPECT_EQ(bitmap->Width(), c.width) << base::ToUtf8(c.name);
        }
    }
    resources::CloseSkinResources();
    EXPECT_FALSE(resources::LoadSkinBitmap(InternedString(u"btn.png")));
}

// skinpack decode shows what the launcher would draw: the archive is searched first, missing
// names fall back to other extensions, and the desktop layout is applied before writing.
TEST(SkinpackDecode, WritesWhatTheLauncherWouldDraw)
{
    testing_support::TempFolder work;
    work.Write("source/art/btn.png", FileBytes(kImages + "/png_rgba_2x1.png"));
    work.Write("game/skin/art/btn.png", FileBytes(kImages + "/bmp24_3x2.bmp"));
    work.Write("game/skin/broken.png", "not a picture");
    const std::string skinpack = SKINPACK_BINARY;
    auto run = [&](std::string arguments) {
        return std::system(("cd '" + work.Path().string() + "' && '" + skinpack + "' " + arguments
            + " >/dev/null 2>&1")
                               .c_str());
    };
    ASSERT_EQ(run("pack source game/qzfile.res"), 0);
    struct Case {
        const char* depth;
        std::vector<uint8_t>
            rgba; // the two pixels read back from the PNG as blue, green, red, alpha
    };
    const Case cases[] = {
        { "32", { 0, 0, 0, 0, 30, 20, 10, 40 } },
        // 16 bits: 5 and 6 bits widened again by repeating their top bits.
        { "565", { 0, 0, 0, 255, 24, 20, 8, 255 } },
        { "555", { 0, 0, 0, 0, 24, 16, 8, 255 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        ASSERT_EQ(run(std::string("decode game art/btn.tga out.png --depth ") + c.depth), 0);
        cImage image;
        auto stream = StreamOf(work.Read("out.png"));
        ASSERT_TRUE(image.Load(stream.get(), resources::kSourcePng));
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(std::vector<uint8_t>(image.pixels.begin(), image.pixels.end()), c.rgba);
    }
    EXPECT_NE(run("decode game broken.png out.png"), 0);
    EXPECT_NE(run("decode game missing.png out.png"), 0);
    EXPECT_NE(run("decode game art/btn.png out.png --depth 24"), 0);
}

} // namespace
