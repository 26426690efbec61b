// The drawing operations on a memory bitmap of the headless back-end: for each operation, the
// colours expected at a few points.
#include "ui/Drawing.h"

#include "Probes.h"
#include "support/HeadlessScreen.h"
#include "ui/RegionCreator.h"
#include "ui/ThemeTables.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace toolkit_test;

// Calls the drawing functions on small in-memory canvases and reads pixels back to see what was
// painted where. Two of the tests are tables: a row holds a name, a drawing callback and the
// points to probe, and a loop gives every row its own white canvas, so that no row sees what
// another has painted. Expected theme colours are looked up through GetThemeColor and not written
// as literals, so the tests follow the theme tables. The remaining tests compare whole strips with
// a reference drawing, check rectangles the drawing functions write back, or read the pixel memory
// of a snapshot.
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// A 40 x 40 white canvas.
class Canvas {
public:
    // The device context already exists here, because the member initializer of m_dc runs before
    // this body. Without a bitmap selected into it there would be no 40 x 40 surface to fill or to
    // read.
    Canvas()
    {
        SelectObject(m_dc, CreateBitmap(40, 40, 1, 32, nullptr));
        FillRect(m_dc, { 0, 0, 40, 40 }, CreateSolidBrush(kWhite));
    }
    ~Canvas() { DeleteDC(m_dc); }
    HDC dc() const { return m_dc; }
    // The mask drops the top byte, which is no part of the red, green and blue values, so results
    // can be compared directly with RGB().
    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y) & 0xFFFFFF; }

private:
    HDC m_dc = CreateCompatibleDC(nullptr);
};

// A 4 x 4 picture: red with a black (see-through) top-left quarter, and its mask.
HBITMAP Picture()
{
    HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    FillRect(dc, { 0, 0, 4, 4 }, CreateSolidBrush(RGB(255, 0, 0)));
    // Must follow the red fill, which would cover it. Right and bottom edges are exclusive, so
    // black takes pixels 0 and 1 on both axes and (2, 2) is already red.
    FillRect(dc, { 0, 0, 2, 2 }, CreateSolidBrush(kBlack));
    // Only the drawing context ends here; the bitmap is still needed by the caller.
    DeleteDC(dc);
    return bitmap;
}

struct Point {
    int x;
    int y;
    COLORREF color;
    int tolerance = 0; // per channel, for gradients
};

// Compares the three colour bytes one by one, so a small difference in a high byte does not count
// as a large number. With a tolerance of 2, RGB(6, 0, 249) matches RGB(8, 0, 247) but not RGB(9,
// 0, 249). The bytes are cast to int first, so that 6 - 8 gives -2 and does not wrap around.
bool Near(COLORREF a, COLORREF b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF))
            > tolerance)
            return false;
    return true;
}

// The callback receives nothing but the canvas. Whatever else it draws with is captured by
// reference, so those locals must outlive the loop that runs the table.
struct Case {
    const char* name;
    std::function<void(HDC)> draw;
    std::vector<Point> expected;
};

class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::UseHeadlessScreen(); }
};

TEST_F(DrawingTest, EachOperationPaintsWhereAndWhatItShould)
{
    const COLORREF c16 = GetThemeColor(ThemeColorAt(16)), c38 = GetThemeColor(ThemeColorAt(38)),
                   c35 = GetThemeColor(ThemeColorAt(35)), c36 = GetThemeColor(ThemeColorAt(36)),
                   c5 = GetThemeColor(ThemeColorAt(5));
    HBITMAP picture = Picture();
    HBITMAP mask = CRegionCreator::CreateTransparencyMask(picture);
    uint32_t* alphaBits = nullptr;
    HBITMAP alpha = CreateDIBSection(10, 10, &alphaBits);
    // The section hands out its pixel memory, so the 10 x 10 = 100 pixels are written directly.
    // This layout has alpha in the top byte and blue in the lowest, while COLORREF keeps red in
    // the lowest; the same blue is therefore RGB(0, 0, 255) in the expectations.
    std::fill(alphaBits, alphaBits + 100, 0xFF0000FF); // opaque blue
    const std::vector<Case> cases = {
        { "fill",
            [](HDC dc) {
                // Right and bottom are exclusive: (14, 14) is the last painted pixel on the
                // diagonal and (15, 15) stays white.
                FillThemeRect(ThemeColorAt(16), dc, { 5, 5, 15, 15 });
            },
            { { 5, 5, c16 }, { 14, 14, c16 }, { 15, 15, kWhite } } },
        { "fill outside the theme is black",
            [](HDC dc) {
                FillThemeRect(ThemeColorAt(200), dc, { 0, 0, 2, 2 });
            },
            { { 1, 1, kBlack } } },
        { "line leaves its end point out",
            [](HDC dc) {
                DrawThemeLine(ThemeColorAt(5), dc, { 0, 10 }, { 10, 10 });
            },
            { { 0, 10, c5 }, { 9, 10, c5 }, { 10, 10, kWhite } } },
        { "rectangle with a hollow brush",
            [](HDC dc) {
                // The outline lies inside the rectangle, at 2 and at 12 - 1 = 11. With
                // kNoThemeColor as the fill colour, the middle keeps the white of the canvas.
                DrawThemeRectangle(ThemeColorAt(16), kNoThemeColor, dc, { 2, 2, 12, 12 });
            },
            { { 2, 2, c16 }, { 11, 11, c16 }, { 6, 6, kWhite } } },
        { "rectangle filled",
            [](HDC dc) {
                DrawThemeRectangle(ThemeColorAt(16), ThemeColorAt(38), dc, { 2, 2, 12, 12 });
            },
            { { 2, 2, c16 }, { 6, 6, c38 } } },
        { "plain frame: light top left, dark bottom right",
            [](HDC dc) {
                // The probes sit halfway along the sides. They avoid the corners, where a light
                // and a dark line meet.
                DrawThemeFrame(kNoThemeColor, dc, ThemeColorAt(35), ThemeColorAt(36),
                    UI_FRAME_PLAIN, { 0, 0, 10, 10 });
            },
            { { 0, 5, c35 }, { 5, 0, c35 }, { 9, 5, c36 }, { 5, 9, c36 }, { 5, 5, kWhite } } },
        { "cut corners leave the corners",
            [](HDC dc) {
                // The fill colour shows at (0, 0) and (9, 9) because the lines stop short of the
                // corners; their first pixels are (1, 0) and (0, 1).
                DrawThemeFrame(ThemeColorAt(38), dc, ThemeColorAt(35), ThemeColorAt(36),
                    UI_FRAME_CUT_CORNERS, { 0, 0, 10, 10 });
            },
            { { 0, 0, c38 }, { 1, 0, c35 }, { 0, 1, c35 }, { 9, 9, c38 }, { 9, 5, c36 } } },
        { "dotted frame in colour 38",
            [](HDC dc) {
                // Colours 1 and 2 are passed but do not appear in the expected points. Up the left
                // edge from the bottom corner, painted and blank pixels alternate: row 9 is set, 8
                // is blank, 7 is set.
                DrawThemeFrame(kNoThemeColor, dc, ThemeColorAt(1), ThemeColorAt(2), UI_FRAME_DOTTED,
                    { 0, 0, 10, 10 });
            },
            { { 0, 9, c38 }, { 0, 8, kWhite }, { 0, 7, c38 } } },
        { "dark 89 keeps the light pen",
            [](HDC dc) {
                // The right side took the dark colour in the plain frame above; with 89 as the
                // dark colour it is expected in the light one.
                DrawThemeFrame(kNoThemeColor, dc, ThemeColorAt(35), ThemeColorAt(89),
                    UI_FRAME_PLAIN, { 0, 0, 10, 10 });
            },
            { { 9, 5, c35 } } },
        { "bitmap 1:1",
            [&](HDC dc) {
                // The target is 20 x 20 but the picture covers only its own 4 x 4 pixels, so (14,
                // 14) stays white. No mask is involved, so the black quarter is painted as black.
                DrawBitmap(dc, picture, { 10, 10, 30, 30 });
            },
            { { 10, 10, kBlack }, { 13, 13, RGB(255, 0, 0) }, { 14, 14, kWhite } } },
        { "image through its mask keeps what is below its black",
            [&](HDC dc) {
                DrawImage(dc, picture, mask, { 10, 10, 14, 14 }, { 4, 4 });
            },
            { { 10, 10, kWhite }, { 13, 13, RGB(255, 0, 0) } } },
        { "image stretched",
            [&](HDC dc) {
                // Doubling the size turns the black pixels 0 and 1 into 0 to 3, which puts the
                // change to red between (3, 3) and (4, 4). With an empty mask the black is painted
                // too.
                DrawImage(dc, picture, HBITMAP(), { 0, 0, 8, 8 }, { 4, 4 });
            },
            { { 3, 3, kBlack }, { 4, 4, RGB(255, 0, 0) }, { 7, 7, RGB(255, 0, 0) } } },
        { "vertical gradient: first colour on top",
            [](HDC dc) {
                // The last row is not pure blue: row 39 of 40 is 39/40 of the way, which leaves
                // 255 / 40, about 6, of red and gives 249 of blue. The tolerance of 2 leaves room
                // for rounding and steps.
                DrawGradient(dc, { 0, 0, 10, 40 }, RGB(255, 0, 0), RGB(0, 0, 255), true, 32);
            },
            { { 5, 0, RGB(255, 0, 0), 2 }, { 5, 39, RGB(6, 0, 249), 2 } } },
        { "horizontal gradient: first colour at the left",
            [](HDC dc) {
                DrawGradient(dc, { 0, 0, 40, 10 }, RGB(0, 255, 0), RGB(0, 0, 0), false, 32);
            },
            { { 0, 5, RGB(0, 255, 0), 2 }, { 39, 5, RGB(0, 6, 0), 2 } } },
        { "alpha bitmap",
            [&](HDC dc) {
                DrawAlphaBitmap(dc, nullptr, alpha, { 0, 0, 10, 10 }, 255);
            },
            { { 5, 5, RGB(0, 0, 255) }, { 10, 10, kWhite } } },
        { "half alpha",
            [&](HDC dc) {
                // Blending over white: red and green keep 255 * (1 - 128 / 255) = 127, while blue
                // is 255 in both layers and stays 255.
                DrawAlphaBitmap(dc, nullptr, alpha, { 0, 0, 10, 10 }, 128);
            },
            { { 5, 5, RGB(127, 127, 255) } } },
        { "no bitmap draws nothing",
            [](HDC dc) {
                DrawAlphaBitmap(dc, nullptr, HBITMAP(), { 0, 0, 10, 10 }, 255);
            },
            { { 5, 5, kWhite } } },
        { "nested clips",
            [](HDC dc) {
                ClipState outer = PushClip(dc, { 0, 0, 20, 20 });
                // The clips intersect, leaving 10 to 20 on both axes. The fill of the whole canvas
                // therefore reaches (15, 15) but not (5, 15), which lies in the outer clip only.
                ClipState inner = PushClip(dc, { 10, 10, 30, 30 });
                FillThemeRect(ThemeColorAt(16), dc, { 0, 0, 40, 40 });
                // Clips are popped in the reverse order of pushing. This one brings back the outer
                // clip, so the fill at (2, 2) shows again while the one starting at 25 is still
                // cut off.
                PopClip(inner);
                FillThemeRect(ThemeColorAt(38), dc, { 0, 0, 5, 5 });
                FillThemeRect(ThemeColorAt(38), dc, { 25, 25, 40, 40 }); // outside the outer clip
                PopClip(outer);
            },
            { { 15, 15, c16 }, { 5, 15, kWhite }, { 2, 2, c38 }, { 30, 30, kWhite } } },
    };
    for (const Case& c : cases) {
        Canvas canvas;
        c.draw(canvas.dc());
        // A wrong point does not end the test; the remaining points and cases still run, and the
        // message names the case and the position.
        for (const Point& p : c.expected)
            EXPECT_PRED3(Near, canvas.At(p.x, p.y), p.color, p.tolerance)
                << c.name << " at " << p.x << "," << p.y << std::hex << " expected " << p.color;
    }
}

TEST_F(DrawingTest, TheFacesOfTheStandardControls)
{
    CPaintManagerUI manager;
    const RECT insets {};
    struct Face {
        const char* name;
        std::function<void(HDC)> draw;
        std::vector<Point> expected;
    };
    const std::vector<Face> faces = {
        { "button: cut-corner frame and the face gradient",
            [&](HDC dc) {
                // The text is empty, so no letters can cover a probed point. The tolerance of 4 at
                // (20, 2) allows for the gradient having moved on a little from its first colour.
                DrawButtonFace(dc, &manager, { 0, 0, 40, 20 }, u"", insets, 0, 0);
            },
            { { 0, 0, kWhite }, { 1, 0, GetThemeColor(ThemeColorAt(35)) },
                { 39, 10, GetThemeColor(ThemeColorAt(36)) },
                { 20, 2, GetThemeColor(ThemeColorAt(29)), 4 } } },
        { "pushed button: a plain frame in 86 inside",
            [&](HDC dc) {
                // The top edge now has 36, the colour the unpushed button has on its right side.
                DrawButtonFace(dc, &manager, { 0, 0, 40, 20 }, u"", insets, UI_STATE_PUSHED, 0);
            },
            { { 1, 0, GetThemeColor(ThemeColorAt(36)) },
                { 1, 5, GetThemeColor(ThemeColorAt(86)) } } },
        { "edit box",
            [](HDC dc) {
                DrawEditBox(dc, { 0, 0, 40, 20 }, u"", 0, 0);
            },
            { { 0, 0, GetThemeColor(ThemeColorAt(46)) },
                { 20, 10, GetThemeColor(ThemeColorAt(61)) } } },
        { "read-only edit box",
            [](HDC dc) {
                DrawEditBox(dc, { 0, 0, 40, 20 }, u"", UI_STATE_READONLY, 0);
            },
            { { 0, 0, GetThemeColor(ThemeColorAt(48)) },
                { 20, 10, GetThemeColor(ThemeColorAt(64)) } } },
        { "disabled edit box",
            [](HDC dc) {
                // With both states set the middle has 63 and not the 64 of the read-only box:
                // disabled wins.
                DrawEditBox(dc, { 0, 0, 40, 20 }, u"", UI_STATE_DISABLED | UI_STATE_READONLY, 0);
            },
            { { 20, 10, GetThemeColor(ThemeColorAt(63)) } } },
        { "caption",
            [&](HDC dc) {
                DrawCaption(dc, &manager, { 0, 0, 40, 20 }, u"", false);
            },
            { { 20, 10, GetThemeColor(ThemeColorAt(77)) }, { 0, 0, kWhite } } },
    };
    for (const Face& face : faces) {
        Canvas canvas;
        face.draw(canvas.dc());
        for (const Point& p : face.expected)
            EXPECT_PRED3(Near, canvas.At(p.x, p.y), p.color, p.tolerance)
                << face.name << " at " << p.x << "," << p.y;
    }
}

// The reference picture is made by drawing the expected icon cell directly onto a second canvas,
// so the test checks which cell is chosen and where it goes, not what the icon looks like.
TEST_F(DrawingTest, OptionAndCheckBoxesTakeTheirCellsAndTheirSide)
{
    struct Box {
        bool check;
        uint32_t state;
        uint32_t style;
        int32_t cell;
        int32_t x;
    };
    // Selected and disabled combine: an option box uses cell 10 with both and 11 when only
    // disabled. In the DT_RIGHT row the 16-wide icon starts at 22 and ends before 38, two pixels
    // short of the right edge at 40.
    for (Box box : { Box { false, 0, 0, 9, 0 }, Box { false, UI_STATE_SELECTED, 0, 8, 0 },
             Box { false, UI_STATE_DISABLED | UI_STATE_SELECTED, 0, 10, 0 },
             Box { false, UI_STATE_DISABLED, 0, 11, 0 }, Box { true, 0, 0, 1, 0 },
             Box { true, UI_STATE_SELECTED, 0, 2, 0 }, Box { true, UI_STATE_PUSHED, 0, 3, 0 },
             Box { true, UI_STATE_DISABLED, DT_RIGHT, 4, 22 } }) {
        Canvas drawn, expected;
        RECT rect { 0, 0, 40, 16 };
        if (box.check)
            DrawCheckBox(drawn.dc(), nullptr, rect, u"", box.state, box.style);
        else
            DrawOptionBox(drawn.dc(), nullptr, rect, u"", box.state, box.style);
        DrawIconEx(expected.dc(), box.x, 0, GetThemeIcon(box.check ? 0 : 16, box.cell), 16, 16);
        // Comparing the whole 40 x 16 strip also catches paint outside the icon. The assertion
        // stops at the first difference, which avoids up to 640 messages for one box.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(drawn.At(x, y), expected.At(x, y))
                    << "cell " << box.cell << " at " << x << "," << y;
    }
}

TEST_F(DrawingTest, TabsReportTheirRectangles)
{
    CPaintManagerUI manager;
    Canvas canvas;
    // The rectangle starts at 0 and is far wider than the text, so after DT_CALCRECT its right
    // edge is the plain text width.
    RECT measured { 0, 0, 9999, 100 };
    DrawMarkupText(canvas.dc(), &manager, measured, u"Tab", ThemeColorAt(17), kNoThemeColor,
        DT_CALCRECT | DT_SINGLELINE);
    // DrawTabItem takes the free space in this rectangle and writes the tab's own area back, so a
    // fresh one is needed for every call.
    RECT current { 0, 0, 40, 20 };
    DrawTabItem(canvas.dc(), &manager, current, u"Tab", UI_STATE_PUSHED);
    EXPECT_EQ(current, (RECT { 0, 1, measured.right + 14, 20 }));
    RECT other { 0, 0, 40, 20 };
    DrawTabItem(canvas.dc(), &manager, other, u"Tab", 0);
    // Compared with the current tab, this one starts two pixels lower (3 against 1) and is two
    // pixels narrower (12 against 14 added to the text).
    EXPECT_EQ(other, (RECT { 0, 3, measured.right + 12, 20 }));
    RECT disabled { 0, 0, 40, 20 };
    DrawTabItem(canvas.dc(), &manager, disabled, u"Tab", UI_STATE_DISABLED);
    EXPECT_EQ(disabled, (RECT {}));
}

TEST_F(DrawingTest, StateImagesFollowTheState)
{
    auto solid = [](COLORREF color) {
        HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
        FillRect(dc, { 0, 0, 4, 4 }, CreateSolidBrush(color));
        DeleteDC(dc);
        return bitmap;
    };
    // The slots differ by a single unit of red, which is enough because the colours are compared
    // exactly. The fourth holds no bitmap.
    StateImage slots[4] = { { solid(RGB(1, 0, 0)), {} }, { solid(RGB(2, 0, 0)), {} },
        { solid(RGB(3, 0, 0)), {} }, { HBITMAP(), {} } };
    struct Expect {
        uint32_t state;
        COLORREF color;
    };
    // Pushed together with hot picks the second slot, so pushed takes precedence. The disabled
    // state meets the empty slot and leaves the canvas white; it does not fall back to the first
    // image.
    for (Expect e :
        { Expect { 0, RGB(1, 0, 0) }, Expect { UI_STATE_PUSHED | UI_STATE_HOT, RGB(2, 0, 0) },
            Expect { UI_STATE_HOT, RGB(3, 0, 0) }, Expect { UI_STATE_DISABLED, kWhite } }) {
        Canvas canvas;
        DrawStateImage(canvas.dc(), { 0, 0, 8, 8 }, slots, e.state);
        EXPECT_EQ(canvas.At(7, 7), e.color) << "state " << e.state; // stretched to the rectangle
    }
}

TEST_F(DrawingTest, ASnapshotIsTransparentWhereTheControlLeftTheBackground)
{
    CPaintManagerUI manager;
    Probe control("snap");
    control.colour = RGB(10, 20, 30);
    // The snapshot area starts at (10, 10), so the control appears at offset (2, 2) in the 10 x 10
    // result.
    control.SetPos({ 12, 12, 16, 16 });
    HBITMAP snapshot = TakeControlSnapshot(&manager, &control, { 10, 10, 20, 20 });
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->Width(), 10);
    // Pixels are read as 32-bit values, top row first and ten to a row, so (2, 2) is at index 2 *
    // 10 + 2 = 22.
    const auto* pixels = reinterpret_cast<const uint32_t*>(snapshot->Bits());
    EXPECT_EQ(pixels[0], 0u); // theme colour 3: transparent
    // Alpha FF is followed by red 0A, green 14 and blue 1E, which are 10, 20 and 30: the reverse
    // of the byte order in a COLORREF.
    EXPECT_EQ(pixels[2 * 10 + 2], 0xFF0A141Eu); // the control, opaque
}

} // namespace
