// One full window frame through the raster (background copy, 30 text runs, 20 masked blits,
// 5 gradients, one alpha overlay) against pixman doing the plain fills and copies of the same
// frame, the floor; and the scan of a 1000 x 700 bitmap into a region.
#include "RatioReporter.h"
#include "platform/Raster.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <map>

namespace {

using namespace platform;

// Times a window frame drawn through the GDI-style raster calls, the same areas drawn by pixman,
// and a scan of a bitmap into a region. Frame prepares its source bitmaps in the constructor, so
// the timed loop runs only Draw, which composes them onto the target. RunWithRatios collects the
// CPU times by benchmark name, and main divides the frame's time by pixman's. RegionScan takes no
// part in that ratio.
constexpr int32_t kWidth = 1000, kHeight = 700;

// Holds the five device contexts of the frame and releases them together. Draw can be repeated at
// will: it begins by copying the background over the whole target, so nothing builds up from one
// iteration to the next.
struct Frame {
    HDC target = CreateCompatibleDC(nullptr);
    HDC background = CreateCompatibleDC(nullptr);
    HDC button = CreateCompatibleDC(nullptr);
    HDC mask = CreateCompatibleDC(nullptr);
    HDC overlay = CreateCompatibleDC(nullptr);
    HFONT font;

    Frame()
    {
        SelectObject(target, CreateBitmap(kWidth, kHeight, 1, 32, nullptr));
        SelectObject(background, CreateBitmap(kWidth, kHeight, 1, 32, nullptr));
        FillRect(background, { 0, 0, kWidth, kHeight }, CreateSolidBrush(RGB(40, 60, 90)));
        SelectObject(button, CreateBitmap(120, 32, 1, 32, nullptr));
        FillRect(button, { 0, 0, 120, 32 }, CreateSolidBrush(RGB(200, 160, 40)));
        FillRect(button, { 0, 0, 8, 8 }, CreateSolidBrush(RGB(0, 0, 0)));
        SelectObject(mask, CreateBitmap(120, 32, 1, 1, nullptr));
        // By the GDI rule for copying colour to monochrome, pixels equal to the source's
        // background colour become 1 and the others 0, so the colour must be set before the copy.
        // The black 8 x 8 corner becomes 1, the rest of the button 0.
        SetBkColor(button, RGB(0, 0, 0));
        BitBlt(mask, 0, 0, 120, 32, button, 0, 0, SRCCOPY);
        uint32_t* bits = nullptr;
        SelectObject(overlay, CreateDIBSection(300, 200, &bits));
        for (int32_t i = 0; i < 300 * 200; ++i)
            bits[i] = 0x80404040; // half transparent, premultiplied grey
        LOGFONT description;
        description.lfFaceName = u"Tahoma";
        // A negative height asks for the character height, here 11 pixels, rather than the height
        // of the line cell.
        description.lfHeight = -11;
        font = CreateFontIndirect(description);
        SelectObject(target, font);
        SetBkMode(target, TRANSPARENT);
    }
    ~Frame()
    {
        for (HDC dc : { target, background, button, mask, overlay })
            DeleteDC(dc);
    }

    void Draw()
    {
        BitBlt(target, 0, 0, kWidth, kHeight, background, 0, 0, SRCCOPY);
        for (int32_t i = 0; i < 30; ++i) {
            RECT line { 20, 20 + i * 20, 600, 38 + i * 20 };
            DrawText(target, u"Downloading patch 5.0.8.2031 (3 of 7)", -1, &line,
                DT_SINGLELINE | DT_VCENTER);
        }
        for (int32_t i = 0; i < 20; ++i) {
            // Two columns at x 640 and 790, ten rows 40 pixels apart: i = 19 lands at 790, 380.
            int32_t x = 640 + (i % 2) * 150, y = 20 + (i / 2) * 40;
            // AND keeps the target where the mask is 1 and blackens it under the button's face; OR
            // then puts the face in. In the corner the button is black, so OR changes nothing and
            // the background stays visible. In the reverse order the AND would wipe out the face.
            BitBlt(target, x, y, 120, 32, mask, 0, 0, SRCAND);
            BitBlt(target, x, y, 120, 32, button, 0, 0, SRCPAINT);
        }
        for (int32_t i = 0; i < 5; ++i) {
            TRIVERTEX from { 20, 640 + i * 10, 0x2000, 0x4000, 0x8000, 0xFF00 };
            TRIVERTEX to { 980, 648 + i * 10, 0xF000, 0xE000, 0x4000, 0xFF00 };
            GradientFill(target, from, to, i % 2 ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
        }
        // The overlay's colours are already multiplied by their alpha of 128, so a channel becomes
        // 64 plus the target's value times 127/255: 200 turns into about 164.
        AlphaBlend(target, 350, 250, 300, 200, overlay, 0, 0, 300, 200,
            { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA });
    }
};

void RasterFrame(benchmark::State& state)
{
    Frame frame;
    for (auto _ : state)
        frame.Draw();
}
BENCHMARK(RasterFrame)->Unit(benchmark::kMillisecond);

// The same areas with pixman's composite: copies for the background and the buttons (twice,
// as the mask pass), fills for the text lines, gradient bands and the overlay blend.
void PixmanFloor(benchmark::State& state)
{
    // The colours are those of Frame in a8r8g8b8 order: 0xFF283C5A is RGB(40, 60, 90) and
    // 0xFFC8A028 is RGB(200, 160, 40). The pixman images work directly on the memory of these
    // vectors, which must therefore outlive them and never be resized.
    std::vector<uint32_t> targetBits(kWidth * kHeight),
        backgroundBits(kWidth * kHeight, 0xFF283C5A), buttonBits(120 * 32, 0xFFC8A028),
        overlayBits(300 * 200, 0x80404040);
    pixman_image_t* target
        = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, targetBits.data(), kWidth * 4);
    pixman_image_t* background = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kWidth, kHeight, backgroundBits.data(), kWidth * 4);
    pixman_image_t* button
        = pixman_image_create_bits(PIXMAN_a8r8g8b8, 120, 32, buttonBits.data(), 120 * 4);
    pixman_image_t* overlay
        = pixman_image_create_bits(PIXMAN_a8r8g8b8, 300, 200, overlayBits.data(), 300 * 4);
    pixman_color_t ink { 0, 0, 0, 0xFFFF };
    for (auto _ : state) {
        pixman_image_composite32(
            PIXMAN_OP_SRC, background, nullptr, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        for (int32_t i = 0; i < 30; ++i) {
            // A solid box of 220 x 11 pixels takes the place of a text line, so the floor contains
            // no glyph work.
            pixman_box32_t box { 20, 24 + i * 20, 240, 35 + i * 20 };
            pixman_image_fill_boxes(PIXMAN_OP_SRC, target, &ink, 1, &box);
        }
        for (int32_t i = 0; i < 20; ++i) {
            int32_t x = 640 + (i % 2) * 150, y = 20 + (i / 2) * 40;
            pixman_image_composite32(
                PIXMAN_OP_SRC, button, nullptr, target, 0, 0, 0, 0, x, y, 120, 32);
            pixman_image_composite32(
                PIXMAN_OP_SRC, button, nullptr, target, 0, 0, 0, 0, x, y, 120, 32);
        }
        for (int32_t i = 0; i < 5; ++i) {
            pixman_box32_t box { 20, 640 + i * 10, 980, 648 + i * 10 };
            pixman_image_fill_boxes(PIXMAN_OP_SRC, target, &ink, 1, &box);
        }
        pixman_image_composite32(
            PIXMAN_OP_OVER, overlay, nullptr, target, 0, 0, 0, 0, 350, 250, 300, 200);
    }
    for (pixman_image_t* image : { target, background, button, overlay })
        pixman_image_unref(image);
}
BENCHMARK(PixmanFloor)->Unit(benchmark::kMillisecond);

// The scan that turns a 1000 x 700 background into a window shape: one rectangle per run of
// pixels with alpha above 127 in each row, joined into a region (here an ellipse-like outline
// with holes, as skins have).
void RegionScan(benchmark::State& state)
{
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(kWidth, kHeight, &bits);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // Needs 64 bits: dx reaches 500, and 500 x 500 x 700 x 700 is about 1.2e11. Scaling dx
            // by 700/1000 allows a comparison with the radius 350 squared, 122500. On the middle
            // row x = 0 gives exactly 122500 and is outside, while x = 1 gives 122010 and is
            // inside.
            int64_t dx = x - kWidth / 2, dy = y - kHeight / 2;
            bool inside = dx * dx * kHeight * kHeight / (kWidth * kWidth) + dy * dy
                < int64_t { kHeight / 2 } * (kHeight / 2);
            // Cuts 50 x 50 cells along diagonals, so rows break into several runs. Row 350 loses
            // columns 0, 7 and 14 and keeps the runs 50-349, 400-699 and 750-999.
            bool hole = (x / 50 + y / 50) % 7 == 0;
            bits[static_cast<size_t>(y) * kWidth + x] = inside && !hole ? 0xFF000000u : 0;
        }
    for (auto _ : state) {
        Region shape;
        for (int32_t y = 0; y < kHeight; ++y) {
            const uint32_t* row = bits + static_cast<size_t>(y) * kWidth;
            for (int32_t x = 0; x < kWidth;) {
                if ((row[x] >> 24) <= 127) {
                    ++x;
                    continue;
                }
                int32_t start = x;
                // The bound is tested before the pixel is read, so a run that touches the right
                // edge ends at kWidth. x is then one past the run, as the exclusive right side of
                // the rectangle requires.
                while (x < kWidth && (row[x] >> 24) > 127)
                    ++x;
                shape.Union(RECT { start, y, x, y + 1 });
            }
        }
        benchmark::DoNotOptimize(shape.Bounds());
    }
}
BENCHMARK(RegionScan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, [](RatioReporter& reporter) {
        // The names must match the registered functions. If a filter leaves one of them out, its
        // time is 0 and no ratio is printed.
        reporter.PrintRatio("frame / pixman floor", "RasterFrame", "PixmanFloor", 3.0);
    });
}
