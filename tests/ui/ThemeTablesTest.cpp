// The theme: colours by index, cached pens, brushes and fonts, and the program's icons.
#include "ui/ThemeTables.h"

#include "platform/Window.h"
#include "support/HeadlessScreen.h"

#include <gtest/gtest.h>

namespace {

// Looks up theme colours, pens, brushes, fonts and icons by index and checks the values, the
// behaviour at the edges of each table and the reuse of handles. An index with no entry gives a
// zero colour, an empty handle or zeroed metrics instead of an error. The font part needs a device
// context for its first measurement, and later calls for that font do without one.
TEST(ThemeTables, ColoursPensAndBrushes)
{
    struct Case {
        int32_t index;
        platform::COLORREF primary;
        platform::COLORREF secondary;
    } cases[] = { { 0, 0, 0 }, { 1, 0xEBEFEF, 0 }, { 2, 0, 0 }, { 14, 0xFFFBFF, 0xD7E7E9 },
        { 45, 0xFFFFFF, 0xFFF2EC }, { 61, 0xFFFFFF, 0 }, { 65, 0, 0 }, { 72, 0xD7E7E9, 0x939696 },
        { 87, 0xFFFFFF, 0 }, { 88, 0, 0 }, { -1, 0, 0 } };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::GetThemeColor(ui::ThemeColorAt(c.index)), c.primary) << c.index;
        EXPECT_EQ(ui::GetThemeSecondColor(ui::ThemeColorAt(c.index)), c.secondary) << c.index;
    }
    ASSERT_TRUE(ui::GetThemePen(ui::ThemeColorAt(5)));
    // Equal handles from two calls show that the pen is kept and not created again on each lookup.
    EXPECT_EQ(
        ui::GetThemePen(ui::ThemeColorAt(5)).Get(), ui::GetThemePen(ui::ThemeColorAt(5)).Get())
        << "made once";
    EXPECT_EQ(ui::GetThemePen(ui::ThemeColorAt(5))->color, 0x506060u);
    EXPECT_FALSE(ui::GetThemePen(ui::kNoThemeColor));
    EXPECT_EQ(ui::GetThemeBrush(ui::ThemeColorAt(87)).Get(),
        ui::GetThemeBrush(ui::ThemeColorAt(87)).Get());
    // Index 0 reads as colour 0 in the table above, yet the result here is an empty handle and not
    // a black brush.
    EXPECT_FALSE(ui::GetThemeBrush(ui::ThemeColorAt(0)));
}

TEST(ThemeTables, FontsAndTheirMetrics)
{
    testing_support::UseHeadlessScreen();
    struct Case {
        int32_t index;
        const char16_t* face;
        int32_t height;
        bool bold;
        bool underline;
    } cases[] = { { 1, u"Tahoma", -12, false, false }, { 2, u"Tahoma", -12, true, false },
        { 5, u"Tahoma", -12, false, true }, { 6, u"Tahoma", -14, true, false },
        { 7, u"Tahoma", -18, true, false }, { 8, u"Tahoma", -16, false, false },
        { 9, u"Verdana", -12, true, false }, { 10, u"Verdana", -11, false, false } };
    for (const Case& c : cases) {
        platform::LOGFONT font = ui::GetThemeFontDescription(c.index);
        EXPECT_EQ(font.lfFaceName, c.face) << c.index;
        // A negative height asks for the character height in pixels, a positive one for the whole
        // cell, so the sign matters.
        EXPECT_EQ(font.lfHeight, c.height) << c.index;
        EXPECT_EQ(font.lfWeight >= 700, c.bold) << c.index;
        EXPECT_EQ(font.lfUnderline, c.underline) << c.index;
    }
    EXPECT_EQ(ui::GetThemeFontDescription(4).lfWeight, 0) << "entry 4 is never set";
    EXPECT_TRUE(ui::GetThemeFont(1));
    EXPECT_EQ(ui::GetThemeFont(1).Get(), ui::GetThemeFont(1).Get());
    EXPECT_FALSE(ui::GetThemeFont(11));
    platform::HDC dc = platform::CreateCompatibleDC(nullptr);
    platform::TEXTMETRIC metrics = ui::GetThemeFontInfo(1, dc);
    EXPECT_GT(metrics.tmHeight, 10);
    // This must follow the call with a real device context: a null one is enough only because font
    // 1 has already been measured.
    EXPECT_EQ(ui::GetThemeFontInfo(1, nullptr).tmHeight, metrics.tmHeight) << "measured once";
    EXPECT_EQ(ui::GetThemeFontInfo(0, dc).tmHeight, 0);
    platform::DeleteDC(dc);
}

TEST(ThemeTables, IconsFromTheProgramsBitmaps)
{
    platform::HICON chevron = ui::GetThemeIcon(16, 6);
    ASSERT_TRUE(chevron);
    EXPECT_EQ(chevron->width, 16);
    EXPECT_TRUE(ui::GetThemeIcon(32, 30)) << "31 cells";
    // Cells count from 0, so 30 is the last of 31 and 31 is the first one refused.
    EXPECT_FALSE(ui::GetThemeIcon(16, 31));
    EXPECT_FALSE(ui::GetThemeIcon(50, 0)) << "the program has no bitmap 203";
    EXPECT_TRUE(ui::GetThemeIcon(20, 5)) << "other sizes: the six check boxes";
    EXPECT_FALSE(ui::GetThemeIcon(20, 6));
    platform::HICON program = ui::GetProgramIcon();
    ASSERT_TRUE(program);
    EXPECT_EQ(program->width, 32);
    std::vector<uint32_t> pixels = platform::IconPixels(program);
    EXPECT_EQ(pixels[0], 0u) << "the corner is transparent";
    // Pixels run row by row with alpha in the top byte: 16 * 32 + 4 is row 16, column 4 of the
    // 32-pixel icon.
    EXPECT_EQ(pixels[16 * 32 + 4] >> 24, 0xFFu) << "the disc is opaque";
    EXPECT_FALSE(ui::LoadProgramBitmap(203));
}

} // namespace
