// Fonts and text: faces resolved by name, metrics with the system's rules, extents that add
// up, text drawn in its cell, and DrawText's layout flags.
#include "platform/Raster.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Checks fonts and text by measuring, not by comparing stored pictures. Make builds a font from a
// face, height and weight, Width measures a string with the font selected in a DC, and Canvas
// gives a white bitmap whose ink can be located by column. The tests set these against each other:
// measured widths and metrics predict where drawn ink may be and what DrawText should answer. Each
// test makes its own canvas, and a font must be selected into its DC before measuring or drawing.
HFONT Make(const char16_t* face, int32_t height, int32_t weight = 400)
{
    LOGFONT description;
    description.lfFaceName = face;
    description.lfHeight = height;
    description.lfWeight = weight;
    return CreateFontIndirect(description);
}

// The bitmap starts white because ink is defined as any pixel that is not pure white; a coloured
// background would count as ink too.
struct Canvas {
    Canvas(int32_t width, int32_t height)
        : dc(CreateCompatibleDC(nullptr))
    {
        bitmap = CreateBitmap(width, height, 1, 32, nullptr);
        SelectObject(dc, bitmap);
        FillRect(dc, { 0, 0, width, height }, CreateSolidBrush(RGB(255, 255, 255)));
    }
    ~Canvas() { DeleteDC(dc); }
    // Columns that hold ink (any pixel darker than white) in rows top..bottom.
    std::pair<int32_t, int32_t> InkColumns(int32_t top, int32_t bottom) const
    {
        // -1 in both means no ink was found, which the tests use to show that an area is blank.
        int32_t first = -1, last = -1;
        // Rows run from top up to but not including bottom. Columns are scanned left to right, so
        // the first hit fixes the left edge and each later one moves the right edge, which is
        // inclusive.
        for (int32_t x = 0; x < bitmap->Width(); ++x)
            for (int32_t y = top; y < bottom; ++y)
                if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return { first, last };
    }
    HDC dc;
    HBITMAP bitmap;
};

int32_t Width(HDC dc, const std::u16string& text)
{
    SIZE size;
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int32_t>(text.size()), &size);
    return size.cx;
}

TEST(Text, FacesResolveByName)
{
    HFONT tahoma = Make(u"Tahoma", -11);
    ASSERT_TRUE(tahoma);
    EXPECT_NE(tahoma->File().find("tahoma"), std::string::npos) << tahoma->File();
    HFONT bold = Make(u"Tahoma", -11, 700);
    ASSERT_TRUE(bold);
    EXPECT_NE(bold->File().find("tahomabd"), std::string::npos) << bold->File();
    HFONT verdana = Make(u"Verdana", -12);
    ASSERT_TRUE(verdana);
    // Verdana is answered with another family, so asking for a face does not promise its own name
    // back.
    EXPECT_EQ(verdana->FamilyName(), "DejaVu Sans");
    EXPECT_TRUE(Make(u"No Such Face At All", -12)) << "some face is always found";
}

TEST(Text, MetricsAndExtents)
{
    HFONT font = Make(u"Tahoma", -11);
    const TEXTMETRIC& metrics = font->Metrics();
    EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
    EXPECT_GE(metrics.tmHeight, 11);
    EXPECT_LE(metrics.tmHeight, 15);
    // The requested 11 is the height without internal leading, so a cell of 13 would have a
    // leading of 2.
    EXPECT_EQ(metrics.tmInternalLeading, metrics.tmHeight - 11);
    // A positive height is the cell.
    HFONT cell = Make(u"Tahoma", 20);
    // A pixel of tolerance leaves room for rounding when the cell height is turned into a font
    // size.
    EXPECT_NEAR(cell->Metrics().tmHeight, 20, 1);

    Canvas canvas(10, 10);
    SelectObject(canvas.dc, font);
    TEXTMETRIC fromDc;
    ASSERT_TRUE(GetTextMetrics(canvas.dc, &fromDc));
    EXPECT_EQ(fromDc.tmHeight, metrics.tmHeight);
    // Widths must add up exactly, so text measured in parts takes the same place as text measured
    // whole.
    EXPECT_EQ(Width(canvas.dc, u"ab"), Width(canvas.dc, u"a") + Width(canvas.dc, u"b"));
    EXPECT_EQ(Width(canvas.dc, u"Hello, world"),
        Width(canvas.dc, u"Hello,") + Width(canvas.dc, u" world"));
    EXPECT_EQ(Width(canvas.dc, u""), 0);
    EXPECT_GT(Width(canvas.dc, u"W"), Width(canvas.dc, u"i"));
    SIZE size;
    GetTextExtentPoint32(canvas.dc, u"x", 1, &size);
    EXPECT_EQ(size.cy, metrics.tmHeight);
}

TEST(Text, TextIsDrawnInItsCell)
{
    Canvas canvas(80, 30);
    SelectObject(canvas.dc, Make(u"Tahoma", -11));
    TEXTMETRIC metrics;
    GetTextMetrics(canvas.dc, &metrics);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, RGB(0, 0, 0));
    TextOut(canvas.dc, 10, 5, u"Hx", 2);
    auto [first, last] = canvas.InkColumns(5, 5 + metrics.tmHeight);
    EXPECT_GE(first, 10);
    // The last column is inclusive: a width of 12 from x 10 ends at 21, and 22 still passes.
    EXPECT_LE(last, 10 + Width(canvas.dc, u"Hx")) << "at most a pixel of overhang";
    EXPECT_EQ(canvas.InkColumns(0, 5).first, -1) << "nothing above the cell";
    EXPECT_EQ(canvas.InkColumns(5 + metrics.tmHeight, 30).first, -1) << "nothing below it";
    // An opaque background fills the whole cell.
    SetBkMode(canvas.dc, OPAQUE);
    SetBkColor(canvas.dc, RGB(0, 0, 255));
    TextOut(canvas.dc, 50, 5, u"i", 1);
    // The cell's top left corner shows the background colour, while the row at 5 + tmHeight is
    // already outside and stays white.
    EXPECT_EQ(GetPixel(canvas.dc, 50, 5), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(canvas.dc, 50, 5 + metrics.tmHeight), RGB(255, 255, 255));
}

TEST(Text, DrawTextLayout)
{
    Canvas canvas(200, 100);
    SelectObject(canvas.dc, Make(u"Tahoma", -11));
    TEXTMETRIC metrics;
    GetTextMetrics(canvas.dc, &metrics);
    // Measuring: one line, or one line per wrapped part.
    RECT rect { 0, 0, 200, 100 };
    // DT_CALCRECT draws nothing: it returns the height and writes the measured size into the
    // rectangle.
    EXPECT_EQ(
        DrawText(canvas.dc, u"Play now", -1, &rect, DT_SINGLELINE | DT_CALCRECT), metrics.tmHeight);
    EXPECT_EQ(rect.Width(), Width(canvas.dc, u"Play now"));
    int32_t oneWord = Width(canvas.dc, u"download");
    RECT narrow { 0, 0, oneWord + 2, 100 };
    // The limit has room for "download" and 2 pixels more, too little to put "patch files" on one
    // line, so each word gets its own line.
    int32_t height
        = DrawText(canvas.dc, u"download patch files", -1, &narrow, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(height, 3 * metrics.tmHeight);
    EXPECT_LE(narrow.Width(), oneWord + 2);
    // Mnemonics: "&File" measures as "File"; with DT_NOPREFIX the "&" stays.
    RECT prefix { 0, 0, 200, 100 };
    DrawText(canvas.dc, u"&File", -1, &prefix, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(prefix.Width(), Width(canvas.dc, u"File"));
    DrawText(canvas.dc, u"&File", -1, &prefix, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(prefix.Width(), Width(canvas.dc, u"&File"));
    // The end ellipsis shortens a line that does not fit.
    RECT cut { 0, 0, 60, 20 };
    DrawText(canvas.dc, u"A rather long status line", -1, &cut,
        DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_LE(cut.Width(), 60);
    // Wider than the dots alone, so some of the text was kept in front of them.
    EXPECT_GT(cut.Width(), Width(canvas.dc, u"..."));
    // Centred and right-aligned text, vertically centred in a single line.
    SetBkMode(canvas.dc, TRANSPARENT);
    RECT box { 0, 0, 200, 40 };
    DrawText(canvas.dc, u"mid", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    // The earlier calls on this canvas only measured, so the ink found here is "mid" alone.
    auto [first, last] = canvas.InkColumns(0, 40);
    int32_t width = Width(canvas.dc, u"mid");
    // With a width of 20 the text would start at 90; the tolerance covers blank space at the
    // glyph's left side.
    EXPECT_NEAR(first, (200 - width) / 2, 2);
    EXPECT_LE(last, (200 + width) / 2);
    EXPECT_EQ(canvas.InkColumns(0, (40 - metrics.tmHeight) / 2).first, -1) << "centred vertically";
    // A fresh canvas, since the ink of "mid" would spoil the search for the first column.
    Canvas right(200, 20);
    SelectObject(right.dc, Make(u"Tahoma", -11));
    SetBkMode(right.dc, TRANSPARENT);
    RECT line { 0, 0, 200, 20 };
    DrawText(right.dc, u"end", -1, &line, DT_SINGLELINE | DT_RIGHT);
    EXPECT_GE(right.InkColumns(0, 20).first, 200 - Width(right.dc, u"end"));
}

} // namespace
