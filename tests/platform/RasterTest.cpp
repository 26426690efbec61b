// The raster on memory bitmaps, probed pixel by pixel: lines and their end points, dotted
// pens, frames, rectangles, masks that leave pure black transparent, stretching, alpha
// blending, gradients, clipping nested by saved states, and 16-bit targets.
#include "platform/Raster.h"

#include "platform/Backend.h"
#include "platform/ImageList.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// A memory DC with a 32-bit bitmap of the given size, filled with white.
struct Canvas {
    Canvas(int32_t width, int32_t height, uint32_t depth = 32)
        : dc(CreateCompatibleDC(nullptr))
    {
        bitmap = CreateBitmap(width, height, 1, depth, nullptr);
        SelectObject(dc, bitmap);
        FillRect(dc, { 0, 0, width, height }, CreateSolidBrush(RGB(255, 255, 255)));
    }
    ~Canvas() { DeleteDC(dc); }
    COLORREF At(int32_t x, int32_t y) const { return GetPixel(dc, x, y); }
    std::string Row(int32_t y, int32_t width, COLORREF ink) const
    {
        std::string row;
        for (int32_t x = 0; x < width; ++x)
            row += At(x, y) == ink ? '#' : '.';
        return row;
    }

    HDC dc;
    HBITMAP bitmap;
};

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0),
                   kBlue = RGB(0, 0, 255);

TEST(Raster, LinesLeaveTheirEndPointOutAndDottedPensSkip)
{
    Canvas canvas(8, 4);
    MoveToEx(canvas.dc, 1, 0, nullptr);
    LineTo(canvas.dc, 6, 0);
    EXPECT_EQ(canvas.Row(0, 8, kBlack), ".#####..");
    SelectObject(canvas.dc, CreatePen(PS_DOT, 1, kRed));
    MoveToEx(canvas.dc, 0, 2, nullptr);
    LineTo(canvas.dc, 8, 2);
    EXPECT_EQ(canvas.Row(2, 8, kRed), "#.#.#.#.");
    // A vertical line: the end point is left out too.
    SelectObject(canvas.dc, CreatePen(PS_SOLID, 1, kBlue));
    MoveToEx(canvas.dc, 7, 0, nullptr);
    LineTo(canvas.dc, 7, 3);
    EXPECT_EQ(canvas.At(7, 2), kBlue);
    EXPECT_EQ(canvas.At(7, 3), kWhite);
}

TEST(Raster, FramesRectanglesAndRoundRectangles)
{
    // The plain frame: light pen left and top, dark pen right and bottom.
    Canvas canvas(6, 5);
    SelectObject(canvas.dc, CreatePen(PS_SOLID, 1, kRed));
    MoveToEx(canvas.dc, 0, 4, nullptr);
    LineTo(canvas.dc, 0, 0);
    LineTo(canvas.dc, 5, 0);
    SelectObject(canvas.dc, CreatePen(PS_SOLID, 1, kBlue));
    LineTo(canvas.dc, 5, 4);
    LineTo(canvas.dc, 0, 4);
    EXPECT_EQ(canvas.Row(0, 6, kRed), "#####.");
    EXPECT_EQ(canvas.At(5, 0), kBlue);
    EXPECT_EQ(canvas.Row(4, 6, kBlue), ".#####");
    EXPECT_EQ(canvas.At(0, 4), kRed) << "the frame's last point is not drawn";

    // Cut corners: the corner pixels stay.
    Canvas cut(6, 5);
    MoveToEx(cut.dc, 0, 3, nullptr);
    LineTo(cut.dc, 0, 1);
    LineTo(cut.dc, 1, 0);
    LineTo(cut.dc, 4, 0);
    EXPECT_EQ(cut.Row(0, 6, kBlack), ".###..");
    EXPECT_EQ(cut.At(0, 0), kWhite);

    // Rectangle: pen outline, brush inside; a hollow brush leaves the inside.
    Canvas box(6, 6);
    SelectObject(box.dc, CreatePen(PS_SOLID, 1, kRed));
    SelectObject(box.dc, CreateSolidBrush(kBlue));
    Rectangle(box.dc, 0, 0, 5, 5);
    EXPECT_EQ(box.Row(0, 6, kRed), "#####.");
    EXPECT_EQ(box.Row(2, 6, kBlue), ".###..");
    EXPECT_EQ(box.At(4, 2), kRed);
    EXPECT_EQ(box.At(5, 5), kWhite);
    SelectObject(box.dc, HollowBrush());
    FillRect(box.dc, { 0, 0, 6, 6 }, CreateSolidBrush(kWhite));
    Rectangle(box.dc, 0, 0, 5, 5);
    EXPECT_EQ(box.At(2, 2), kWhite);

    Canvas round(10, 10);
    SelectObject(round.dc, CreateSolidBrush(kBlue));
    RoundRect(round.dc, 0, 0, 10, 10, 6, 6);
    EXPECT_EQ(round.At(0, 0), kWhite) << "corners are cut";
    EXPECT_EQ(round.At(5, 0), kBlack);
    EXPECT_EQ(round.At(5, 5), kBlue);
}

TEST(Raster, MasksLeavePureBlackTransparent)
{
    // An image with a black pixel, its mask (1 where the image is black), and a red backdrop.
    Canvas image(3, 1);
    SetPixel(image.dc, 0, 0, kBlack);
    SetPixel(image.dc, 1, 0, kBlue);
    SetPixel(image.dc, 2, 0, RGB(1, 0, 0));
    HDC maskDc = CreateCompatibleDC(nullptr);
    HBITMAP mask = CreateBitmap(3, 1, 1, 1, nullptr);
    SelectObject(maskDc, mask);
    SetBkColor(image.dc, kBlack);
    BitBlt(maskDc, 0, 0, 3, 1, image.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(maskDc, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(maskDc, 1, 0), kBlack);
    Canvas target(3, 1);
    FillRect(target.dc, { 0, 0, 3, 1 }, CreateSolidBrush(kRed));
    BitBlt(target.dc, 0, 0, 3, 1, maskDc, 0, 0, SRCAND);
    BitBlt(target.dc, 0, 0, 3, 1, image.dc, 0, 0, SRCPAINT);
    EXPECT_EQ(target.At(0, 0), kRed) << "pure black shows what was there";
    EXPECT_EQ(target.At(1, 0), kBlue);
    EXPECT_EQ(target.At(2, 0), RGB(1, 0, 0)) << "almost black is opaque";
    DeleteDC(maskDc);

    // A wide mask read from an odd column: set bits take the target's background colour and
    // clear ones its text colour, across byte boundaries.
    Canvas pattern(40, 1);
    for (int32_t x = 0; x < 40; ++x)
        SetPixel(pattern.dc, x, 0, x % 3 == 0 ? kBlack : kWhite);
    HDC wideDc = CreateCompatibleDC(nullptr);
    SelectObject(wideDc, CreateBitmap(40, 1, 1, 1, nullptr));
    SetBkColor(pattern.dc, kBlack);
    BitBlt(wideDc, 0, 0, 40, 1, pattern.dc, 0, 0, SRCCOPY);
    Canvas wide(40, 1);
    SetBkColor(wide.dc, kBlue);
    SetTextColor(wide.dc, kRed);
    BitBlt(wide.dc, 2, 0, 33, 1, wideDc, 3, 0, SRCCOPY);
    for (int32_t x = 0; x < 40; ++x) {
        COLORREF expected = x < 2 || x >= 35 ? kWhite : (x + 1) % 3 == 0 ? kBlue : kRed;
        EXPECT_EQ(wide.At(x, 0), expected) << x;
    }
    DeleteDC(wideDc);
}

TEST(Raster, StretchAlphaAndGradients)
{
    Canvas source(2, 1);
    SetPixel(source.dc, 0, 0, kRed);
    SetPixel(source.dc, 1, 0, kBlue);
    Canvas wide(4, 2);
    SetStretchBltMode(wide.dc, COLORONCOLOR);
    StretchBlt(wide.dc, 0, 0, 4, 2, source.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(wide.Row(1, 4, kRed), "##..");
    EXPECT_EQ(wide.Row(0, 4, kBlue), "..##");

    // Constant alpha: half of black over white.
    Canvas black(1, 1);
    SetPixel(black.dc, 0, 0, kBlack);
    Canvas blended(1, 1);
    AlphaBlend(blended.dc, 0, 0, 1, 1, black.dc, 0, 0, 1, 1, { AC_SRC_OVER, 0, 128, 0 });
    EXPECT_EQ(GetRValue(blended.At(0, 0)), 127);
    // Per-pixel alpha (premultiplied): a transparent pixel leaves the target.
    uint32_t* bits = nullptr;
    HBITMAP dib = CreateDIBSection(2, 1, &bits);
    bits[0] = 0x00000000; // transparent
    bits[1] = 0xFF0000FF; // opaque blue
    HDC dibDc = CreateCompatibleDC(nullptr);
    SelectObject(dibDc, dib);
    Canvas over(2, 1);
    AlphaBlend(over.dc, 0, 0, 2, 1, dibDc, 0, 0, 2, 1, { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA });
    EXPECT_EQ(over.At(0, 0), kWhite);
    EXPECT_EQ(over.At(1, 0), kBlue);
    DeleteDC(dibDc);

    // Gradients: the first colour at the left (or top), the second reached at the far end.
    Canvas gradient(5, 5);
    TRIVERTEX from { 0, 0, 0, 0, 0, 0xFF00 };
    TRIVERTEX to { 5, 5, 0xFF00, 0, 0, 0xFF00 };
    GradientFill(gradient.dc, from, to, GRADIENT_FILL_RECT_H);
    EXPECT_EQ(gradient.At(0, 3), kBlack);
    EXPECT_EQ(GetRValue(gradient.At(4, 3)), 204);
    EXPECT_EQ(gradient.At(4, 0), gradient.At(4, 4)) << "columns are even";
    GradientFill(gradient.dc, from, to, GRADIENT_FILL_RECT_V);
    EXPECT_EQ(gradient.At(3, 0), kBlack);
    EXPECT_EQ(gradient.At(0, 4), gradient.At(4, 4)) << "rows are even";
}

TEST(Raster, ClippingNestsWithSavedStates)
{
    Canvas canvas(10, 1);
    HBRUSH red = CreateSolidBrush(kRed);
    IntersectClipRect(canvas.dc, 2, 0, 8, 1);
    int32_t level = SaveDC(canvas.dc);
    IntersectClipRect(canvas.dc, 4, 0, 10, 1);
    RECT box;
    GetClipBox(canvas.dc, &box);
    EXPECT_EQ(box, (RECT { 4, 0, 8, 1 }));
    FillRect(canvas.dc, { 0, 0, 10, 1 }, red);
    EXPECT_EQ(canvas.Row(0, 10, kRed), "....####..");
    RestoreDC(canvas.dc, level);
    FillRect(canvas.dc, { 0, 0, 10, 1 }, red);
    EXPECT_EQ(canvas.Row(0, 10, kRed), "..######..");
    // The window origin moves what logical coordinates name.
    SelectClipRgn(canvas.dc, nullptr);
    SetWindowOrgEx(canvas.dc, -1, 0, nullptr);
    FillRect(canvas.dc, { 0, 0, 1, 1 }, CreateSolidBrush(kBlue));
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), kBlue);
    SetWindowOrgEx(canvas.dc, 0, 0, nullptr);
    EXPECT_EQ(canvas.At(1, 0), kBlue);
    EXPECT_FALSE(RestoreDC(canvas.dc, 5));
}

TEST(Raster, SixteenBitTargetsUseTheDesktopLayout)
{
    for (bool r5g6b5 : { true, false }) {
        DesktopIsR5G6B5 = r5g6b5;
        Canvas canvas(2, 1, 16);
        FillRect(canvas.dc, { 0, 0, 1, 1 }, CreateSolidBrush(kRed));
        const uint8_t* bits = canvas.bitmap->Bits();
        EXPECT_EQ(bits[0] | bits[1] << 8, r5g6b5 ? 0xF800 : 0x7C00);
        EXPECT_EQ(canvas.At(0, 0), kRed);
    }
    DesktopIsR5G6B5 = false;
}

TEST(Raster, ImageListsCutAStripAndIconsDrawThroughTheirMasks)
{
    // A strip of two 2 x 1 cells: magenta is the key colour.
    Canvas strip(5, 1); // the fifth column is not a whole cell
    SetPixel(strip.dc, 0, 0, RGB(255, 0, 255));
    SetPixel(strip.dc, 1, 0, kBlue);
    SetPixel(strip.dc, 2, 0, kRed);
    SetPixel(strip.dc, 3, 0, RGB(255, 0, 255));
    HIMAGELIST list = ImageList_LoadImage(strip.bitmap, 2, RGB(255, 0, 255));
    ASSERT_EQ(ImageList_GetImageCount(list), 2);
    EXPECT_FALSE(ImageList_GetIcon(list, 2));
    EXPECT_EQ(ImageList_GetImageCount(ImageList_LoadImage({}, 16, 0)), 0);
    Canvas target(4, 1);
    FillRect(target.dc, { 0, 0, 4, 1 }, CreateSolidBrush(RGB(0, 255, 0)));
    DrawIconEx(target.dc, 0, 0, ImageList_GetIcon(list, 0), 0, 0);
    DrawIconEx(target.dc, 2, 0, ImageList_GetIcon(list, 1), 0, 0);
    EXPECT_EQ(target.At(0, 0), RGB(0, 255, 0)) << "the key colour shows what was there";
    EXPECT_EQ(target.At(1, 0), kBlue);
    EXPECT_EQ(target.At(2, 0), kRed);
    EXPECT_EQ(target.At(3, 0), RGB(0, 255, 0));
}

} // namespace
