// The raster's drawing calls.
//
// Sections:
//   targets and pixels ..... where a DC draws, clipping, reading and writing pixels in each
//                            depth, solid fills, line plotting
//   raster operations ...... the ROP codes of blits
//   objects and state ...... pens, brushes, bitmaps, DCs, colours, modes, saved states
//   clipping ............... regions combined and selected
//   shapes ................. FillRect, lines, rectangles, round rectangles, pixels
//   blits .................. BitBlt, StretchBlt, AlphaBlend (pixman), GradientFill
//   text ................... fonts, runs, line layout, ellipses, TextOut, DrawText
#include "Raster.h"

#include "Backend.h"
#include "WindowSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// Where a device context's pixels are: rows of a surface (0xAARRGGBB) or of a bitmap.
struct Target {
    // Null means there is nothing to draw on; the drawing calls test this before they touch
    // pixels.
    uint8_t* bits = nullptr;
    // Width and height count target pixels. Divided by `scale` they give the logical size.
    int32_t width = 0;
    int32_t height = 0;
    // Bytes from one row to the next, padding included.
    int32_t stride = 0;
    int32_t bitsPerPixel = 32;
    bool opaque = false; // a window surface: what is written there is opaque
    int32_t scale = 1; // target pixels per logical pixel
};

// Describes the pixels behind a DC, or returns a Target with null bits when there are none. It
// refreshes a DC that follows its window first, so call it before ToTarget, ScaleOf or
// EffectiveClip, which read the DC's surface, origin and visible region directly. The pointer is
// borrowed from the bitmap or surface.
Target TargetOf(HDC dc)
{
    Target target;
    if (!dc)
        return target;
    if (dc->followsWindow)
        detail::RefreshWindowDC(*dc);
    if (dc->memory) {
        Bitmap* bitmap = dc->state.bitmap.Get();
        if (!bitmap)
            return target;
        target.bits = bitmap->Bits();
        target.width = bitmap->Width();
        target.height = bitmap->Height();
        target.stride = bitmap->BytesPerRow();
        target.bitsPerPixel = bitmap->BitsPerPixel();
        target.scale = bitmap->Scale();
        return target;
    }
    if (!dc->surface)
        return target;
    target.bits = reinterpret_cast<uint8_t*>(dc->surface->pixels.data());
    target.width = dc->surface->width;
    target.height = dc->surface->height;
    // Surface rows are packed: four bytes per pixel and no padding.
    target.stride = dc->surface->width * 4;
    target.opaque = true;
    target.scale = dc->surface->scale;
    return target;
}

// Device coordinates to target coordinates.
POINT DeviceOffset(HDC dc)
{
    // A memory DC starts at its bitmap's corner, while a window DC draws at an offset inside the
    // surface.
    return dc->memory ? POINT {} : dc->origin;
}

// Target pixels per logical pixel of what the DC draws on (after TargetOf).
int32_t ScaleOf(HDC dc)
{
    if (dc->memory)
        return dc->state.bitmap ? dc->state.bitmap->Scale() : 1;
    return dc->surface ? dc->surface->scale : 1;
}

// The area drawing may touch, in target coordinates. Regions are kept in logical coordinates
// and scaled here.
Region EffectiveClip(HDC dc, const Target& target)
{
    int32_t scale = target.scale;
    // The target's size is brought down to logical pixels here, since the regions it is
    // intersected with are logical.
    RECT whole { 0, 0, target.width / scale, target.height / scale };
    Region clip = dc->memory ? Region(whole) : dc->visible;
    if (!dc->memory)
        clip.Intersect(whole);
    // The selected clip is in device coordinates, so it is moved by the same offset as the
    // drawing. It narrows the visible area and cannot widen it.
    if (dc->state.clip) {
        Region user = *dc->state.clip;
        POINT offset = DeviceOffset(dc);
        user.Offset(offset.x, offset.y);
        clip.Intersect(user);
    }
    // Scaling comes last, once the regions are combined: at scale 2 the box 1,1,3,3 becomes
    // 2,2,6,6.
    if (scale != 1)
        return clip.Scaled(scale);
    return clip;
}

// Logical coordinates to target coordinates.
POINT ToTarget(HDC dc, int32_t x, int32_t y)
{
    // The order is window origin, device offset, then scale. With a window origin of 2, an offset
    // of 5 and scale 2, logical x = 10 lands on (10 - 2 + 5) * 2 = 26. GetClipBox does the
    // reverse.
    POINT offset = DeviceOffset(dc);
    int32_t scale = ScaleOf(dc);
    return { (x - dc->state.windowOrigin.x + offset.x) * scale,
        (y - dc->state.windowOrigin.y + offset.y) * scale };
}

// Converts the top-left corner and scales the size, so a rectangle keeps its logical width and
// height wherever it lies.
RECT ToTarget(HDC dc, const RECT& rect)
{
    POINT topLeft = ToTarget(dc, rect.left, rect.top);
    int32_t scale = ScaleOf(dc);
    return { topLeft.x, topLeft.y, topLeft.x + rect.Width() * scale,
        topLeft.y + rect.Height() * scale };
}

// Repeats the top bits in the low ones so that 31 becomes 255 and not 248. The value must be
// within 0..31.
uint8_t Expand5(uint32_t value)
{
    return static_cast<uint8_t>(value << 3 | value >> 2);
}

// The 6-bit form for green: 63 becomes 252 | 3 = 255.
uint8_t Expand6(uint32_t value)
{
    return static_cast<uint8_t>(value << 2 | value >> 4);
}

// A pixel as 0xAARRGGBB; monochrome pixels are 0 or 0xFFFFFF.
uint32_t ReadPixel(const Target& target, int32_t x, int32_t y)
{
    const uint8_t* row = target.bits + static_cast<size_t>(y) * target.stride;
    switch (target.bitsPerPixel) {
    case 32: {
        // memcpy reads the four bytes without depending on the pointer's alignment or type.
        uint32_t value;
        std::memcpy(&value, row + x * 4, 4);
        return value;
    }
    case 24:
        // Stored as blue, green, red. The alpha byte of the result stays 0, as it does for the
        // 16-bit and 1-bit cases.
        return uint32_t { row[x * 3 + 2] } << 16 | uint32_t { row[x * 3 + 1] } << 8 | row[x * 3];
    case 16: {
        uint32_t value = row[x * 2] | row[x * 2 + 1] << 8;
        // The 16-bit layout is a property of the desktop, not of the Target, so the same setting
        // decides reading here and packing in WritePixel.
        if (DesktopIsR5G6B5)
            return uint32_t { Expand5(value >> 11) } << 16
                | uint32_t { Expand6((value >> 5) & 0x3F) } << 8 | Expand5(value & 0x1F);
        return uint32_t { Expand5((value >> 10) & 0x1F) } << 16
            | uint32_t { Expand5((value >> 5) & 0x1F) } << 8 | Expand5(value & 0x1F);
    }
    case 1:
        // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
        return (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
    default:
        // Other depths are read as one grey byte per pixel; 0x40 becomes 0x404040.
        return row[x] * 0x010101u;
    }
}

// Stores one pixel without a bounds or clip check, so callers must have clipped x and y to the
// target. The top byte of `rgb` matters just for 32-bit bitmaps, where it is stored as alpha;
// opaque targets replace it with 255 and other depths drop it.
void WritePixel(const Target& target, int32_t x, int32_t y, uint32_t rgb)
{
    uint8_t* row = target.bits + static_cast<size_t>(y) * target.stride;
    uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    switch (target.bitsPerPixel) {
    case 32: {
        // Drawing leaves alpha 0 in bitmaps, as the system does; screens are opaque.
        uint32_t value = (rgb & 0xFFFFFF) | (target.opaque ? 0xFF000000u : (rgb & 0xFF000000u));
        std::memcpy(row + x * 4, &value, 4);
        return;
    }
    case 24:
        row[x * 3] = static_cast<uint8_t>(blue), row[x * 3 + 1] = static_cast<uint8_t>(green),
                row[x * 3 + 2] = static_cast<uint8_t>(red);
        return;
    case 16: {
        // The low bits are cut off, so reading back may differ slightly: red 200 is stored as 25
        // and comes back through Expand5 as 206.
        uint16_t value = DesktopIsR5G6B5
            ? static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3))
            : static_cast<uint16_t>((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
        row[x * 2] = static_cast<uint8_t>(value), row[x * 2 + 1] = static_cast<uint8_t>(value >> 8);
        return;
    }
    case 1: {
        // The system's rule for a monochrome target: white when brighter than half.
        bool white = red + green + blue > 3 * 127;
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        row[x / 8] = white ? (row[x / 8] | bit) : (row[x / 8] & ~bit);
        return;
    }
    default:
        // The plain average of the three channels: pure red is stored as 255 / 3 = 85.
        row[x] = static_cast<uint8_t>((red + green + blue) / 3);
        return;
    }
}

// A COLORREF has red in its lowest byte and the pixels here have blue there, so red and blue
// change places: 0x0000FF, which is red, becomes 0xFF0000. The alpha byte is 0.
uint32_t ToRgb(COLORREF color)
{
    return uint32_t { GetRValue(color) } << 16 | uint32_t { GetGValue(color) } << 8
        | GetBValue(color);
}

// The reverse of ToRgb; a pixel's alpha byte is dropped.
COLORREF ToColorRef(uint32_t rgb)
{
    return RGB(
        static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
}

// Fills a rectangle in target coordinates within the clip.
void FillTarget(const Target& target, const Region& clip, const RECT& rect, uint32_t rgb)
{
    // Intersecting first means that the loops need no further bounds checks, as long as the clip
    // came from EffectiveClip. An empty result draws nothing.
    Region area(rect);
    area.Intersect(clip);
    for (const RECT& box : area.Rects()) {
        if (target.bitsPerPixel == 32) {
            // A fill leaves alpha 0 in a bitmap and 255 on a window surface. The value is the same
            // for the whole area, so it is built once outside the loops.
            uint32_t value = (rgb & 0xFFFFFF) | (target.opaque ? 0xFF000000u : 0);
            for (int32_t y = box.top; y < box.bottom; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(
                    target.bits + static_cast<size_t>(y) * target.stride);
                std::fill(row + box.left, row + box.right, value);
            }
            continue;
        }
        for (int32_t y = box.top; y < box.bottom; ++y)
            for (int32_t x = box.left; x < box.right; ++x)
                WritePixel(target, x, y, rgb);
    }
}

// Paints the target pixels of one logical pixel at `at` (its top-left target pixel).
void PlotPixel(const Target& target, const Region& clip, POINT at, uint32_t rgb)
{
    // At scale 2, a logical pixel at 6,4 covers columns 6 and 7 of rows 4 and 5. The clip is
    // tested for each target pixel, so a block may be drawn in part.
    for (int32_t dy = 0; dy < target.scale; ++dy)
        for (int32_t dx = 0; dx < target.scale; ++dx)
            if (clip.Contains({ at.x + dx, at.y + dy }))
                WritePixel(target, at.x + dx, at.y + dy, rgb);
}

// Draws a line one logical pixel wide from `from` up to, but not including, `to`; equal points
// draw nothing. Without a pen the line is solid black, with a PS_NULL pen nothing is drawn.
// Rectangle reaches this through LineTo and relies on the missing end pixel.
void PlotLine(HDC dc, POINT from, POINT to)
{
    const Pen* pen = dc->state.pen.Get();
    if (pen && pen->style == PS_NULL)
        return;
    Target target = TargetOf(dc);
    if (!target.bits)
        return;
    Region clip = EffectiveClip(dc, target);
    uint32_t rgb = ToRgb(pen ? pen->color : 0);
    bool dotted = pen && pen->style == PS_DOT;
    // The walk is in logical pixels; each one covers scale x scale target pixels.
    int32_t scale = target.scale;
    POINT a = ToTarget(dc, from.x, from.y), b = ToTarget(dc, to.x, to.y);
    // ToTarget has multiplied by the scale; dividing again gives whole logical pixels that already
    // include the window origin and offset.
    a = { a.x / scale, a.y / scale }, b = { b.x / scale, b.y / scale };
    // dy is kept negative so that one error sum serves both axes. From 0,0 to 3,1: dx = 3, dy = -1
    // and the error starts at 2. The walk draws 0,0 then 1,0 then 2,1 and stops on reaching 3,1.
    int32_t dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    int32_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int32_t error = dx + dy;
    int32_t step = 0;
    // Bresenham's walk; the end point itself is not drawn.
    while (a.x != b.x || a.y != b.y) {
        // Dotted lines draw the even steps, so the pattern starts with a drawn pixel at `from` and
        // starts afresh with each line.
        if (!dotted || step % 2 == 0) {
            if (scale == 1) {
                if (clip.Contains(a))
                    WritePixel(target, a.x, a.y, rgb);
            } else {
                PlotPixel(target, clip, { a.x * scale, a.y * scale }, rgb);
            }
        }
        ++step;
        // Both tests use the error from before this step. When both hold, x and y move together,
        // which is the diagonal step.
        int32_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            a.x += sx;
        }
        if (twice <= dx) {
            error += dx;
            a.y += sy;
        }
    }
}

struct Source {
    Target target;
    HDC dc;
};

// The source pixel as the destination sees it: monochrome sources take the destination's
// text colour for 0 and background colour for 1.
uint32_t SourcePixel(const Source& source, HDC destination, int32_t x, int32_t y)
{
    // Colour pixels pass unchanged. The colours of a monochrome source come from the destination
    // DC, so set them there before the blit.
    uint32_t value = ReadPixel(source.target, x, y);
    if (source.target.bitsPerPixel == 1)
        return value ? ToRgb(destination->state.background) : ToRgb(destination->state.text);
    return value;
}

// Works on whole pixels, alpha bits included. Codes other than SRCAND and SRCPAINT act as a plain
// copy.
uint32_t Combine(uint32_t source, uint32_t destination, uint32_t rop)
{
    switch (rop) {
    case SRCAND:
        return source & destination;
    case SRCPAINT:
        return source | destination;
    default:
        return source;
    }
}

// Sets the alpha of a 32-bit window surface's pixels in `region` (pixman leaves it as the
// source had it; a screen is opaque).
void MakeOpaque(const Target& out, const Region& region)
{
    // The region must already be clipped to the target, since the rows are written without further
    // checks.
    for (const RECT& box : region.Rects())
        for (int32_t ty = box.top; ty < box.bottom; ++ty) {
            auto* row
                = reinterpret_cast<uint32_t*>(out.bits + static_cast<size_t>(ty) * out.stride);
            for (int32_t tx = box.left; tx < box.right; ++tx)
                row[tx] |= 0xFF000000u;
        }
}

// Copies or blends `from` (target pixels of the source) onto `area` of a 32-bit target,
// smoothly scaled with pixman's bilinear filter; the source's edges are its own (no pixel
// outside `from` is sampled). For sources of another scale than the target.
void ScaledComposite(const Target& out, const Region& region, const RECT& area, const Target& in,
    const RECT& from, pixman_op_t op, bool sourceAlpha, uint8_t constantAlpha)
{
    // The part of `from` that exists in the source. pixman is given just this part, so the pointer
    // below stays within the source's pixels.
    RECT part { std::max<int32_t>(from.left, 0), std::max<int32_t>(from.top, 0),
        std::min(from.right, in.width), std::min(from.bottom, in.height) };
    if (part.IsEmpty() || area.IsEmpty())
        return;
    // The x8 format makes pixman ignore the alpha byte of a window surface; MakeOpaque sets that
    // byte afterwards.
    pixman_image_t* to = pixman_image_create_bits(out.opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8,
        out.width, out.height, reinterpret_cast<uint32_t*>(out.bits), out.stride);
    pixman_image_t* source = pixman_image_create_bits(
        sourceAlpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, part.Width(), part.Height(),
        reinterpret_cast<uint32_t*>(in.bits + static_cast<size_t>(part.top) * in.stride
            + static_cast<size_t>(part.left) * 4),
        in.stride);
    // pixman's transform leads from target positions to source positions, so the factor is source
    // size over target size: 200 source pixels on 100 target pixels give 2.0.
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform,
        pixman_double_to_fixed(static_cast<double>(from.Width()) / area.Width()),
        pixman_double_to_fixed(static_cast<double>(from.Height()) / area.Height()));
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Samples beyond the edge repeat the edge pixel, where pixman's default would blend in
    // transparency and leave a faint border.
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
    // Multiplying by 0x101 widens 8 bits to pixman's 16: 255 becomes 65535 and 128 becomes 32896.
    // At 255 no mask is needed.
    pixman_color_t level { 0, 0, 0, static_cast<uint16_t>(constantAlpha * 0x101) };
    pixman_image_t* mask = constantAlpha == 255 ? nullptr : pixman_image_create_solid_fill(&level);
    pixman_image_set_clip_region32(to, const_cast<pixman_region32_t*>(region.Native()));
    // Source coordinates are in the scaled space: the part starts where `from` is cut.
    int32_t offsetX = (part.left - from.left) * area.Width() / from.Width();
    // With from.left = -10, 100 source pixels and an area 200 wide, the horizontal offset is 10 *
    // 200 / 100 = 20. Passing -20 makes target column 20 sample the first existing source column.
    // The vertical offset works the same way.
    int32_t offsetY = (part.top - from.top) * area.Height() / from.Height();
    pixman_image_composite32(op, source, mask, to, -offsetX, -offsetY, 0, 0, area.left, area.top,
        area.Width(), area.Height());
    if (mask)
        pixman_image_unref(mask);
    // Releases pixman's descriptions of the images. The pixels belong to the surface or bitmap and
    // remain.
    pixman_image_unref(source);
    pixman_image_unref(to);
    if (out.opaque)
        MakeOpaque(out, region);
}

// Does the work for BitBlt and StretchBlt. It picks one of three ways: pixman's smooth scaling
// when the two sides have different scales, whole rows for unscaled blits to 32 bits, or single
// pixels for the rest. Sizes must be positive, so mirroring is not offered. A blit that is clipped
// away completely still returns true.
bool Blit(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, uint32_t rop)
{
    if (!destination || !source || width <= 0 || height <= 0 || sourceWidth <= 0
        || sourceHeight <= 0)
        return false;
    // Both targets are taken before the conversions below, as TargetOf may refresh the DCs that
    // ToTarget reads.
    Target out = TargetOf(destination);
    Source in { TargetOf(source), source };
    if (!out.bits || !in.target.bits)
        return false;
    Region clip = EffectiveClip(destination, out);
    RECT area = ToTarget(destination, RECT { x, y, x + width, y + height });
    POINT sourceOrigin = ToTarget(source, sourceX, sourceY);
    // `area` stays unclipped beside `region`, because source positions are counted from its
    // corner. Counting from the clipped box would shift the picture.
    Region region(area);
    region.Intersect(clip);
    // From here on sizes are in target pixels of each side.
    bool rescaled = out.scale != in.target.scale;
    // From different scales even a BitBlt gets unequal sizes: 10 logical pixels are 20 target
    // pixels at scale 2 and 10 source pixels at scale 1.
    width *= out.scale, height *= out.scale;
    sourceWidth *= in.target.scale, sourceHeight *= in.target.scale;
    // Smooth scaling applies to plain copies between 32-bit pixels. SRCAND and SRCPAINT keep exact
    // bit values, which a filter would mix, so they go through the nearest-pixel loop.
    if (rescaled && rop == SRCCOPY && out.bitsPerPixel == 32 && in.target.bitsPerPixel == 32) {
        ScaledComposite(out, region, area, in.target,
            RECT { sourceOrigin.x, sourceOrigin.y, sourceOrigin.x + sourceWidth,
                sourceOrigin.y + sourceHeight },
            PIXMAN_OP_SRC, !out.opaque, 255);
        return true;
    }
    // A colour source on a monochrome target: its background colour becomes 1, the rest 0.
    bool toMono = out.bitsPerPixel == 1 && in.target.bitsPerPixel != 1;
    // Taken from the source DC, unlike the two colours below, which a monochrome source takes from
    // the destination DC.
    uint32_t sourceBackground = ToRgb(source->state.background);
    // Unscaled blits onto 32-bit targets from 32-bit or monochrome sources: whole rows at once.
    bool fast = width == sourceWidth && height == sourceHeight && out.bitsPerPixel == 32
        && (in.target.bitsPerPixel == 32 || in.target.bitsPerPixel == 1);
    uint32_t whenSet = ToRgb(destination->state.background);
    uint32_t whenClear = ToRgb(destination->state.text);
    uint32_t opaque = out.opaque ? 0xFF000000u : 0;
    for (const RECT& box : region.Rects()) {
        for (int32_t ty = box.top; ty < box.bottom; ++ty) {
            // Picks the nearest source row by rounding down: four target rows from two source rows
            // give 0, 0, 1, 1. The 64-bit product keeps large sizes from overflowing.
            int32_t sy = sourceOrigin.y
                + static_cast<int32_t>(int64_t { ty - area.top } * sourceHeight / height);
            // Where the source has no row or column, the target keeps what it had.
            if (sy < 0 || sy >= in.target.height)
                continue;
            if (fast) {
                int32_t shift = sourceOrigin.x - area.left; // source x = target x + shift
                // Limits the run to columns where target x + shift lies inside the source. With a
                // source x of -3 and area.left = 10 the shift is -13, so drawing starts at column
                // 13 or later.
                int32_t from = std::max(box.left, -shift);
                int32_t to = std::min(box.right, in.target.width - shift);
                auto* target
                    = reinterpret_cast<uint32_t*>(out.bits + static_cast<size_t>(ty) * out.stride);
                const uint8_t* row = in.target.bits + static_cast<size_t>(sy) * in.target.stride;
                // A straight copy, the alpha byte included. It is not taken for window surfaces,
                // whose alpha has to be set to 255 on the way.
                if (in.target.bitsPerPixel == 32 && rop == SRCCOPY && !opaque) {
                    if (from < to)
                        std::memcpy(target + from, row + static_cast<ptrdiff_t>(from + shift) * 4,
                            static_cast<size_t>(to - from) * 4);
                    continue;
                }
                // Plain loops over whole pixels, which the compiler turns into vector code.
                auto run = [&](auto combine) {
                    if (in.target.bitsPerPixel == 32) {
                        // Moving the pointer by the shift lets both rows be indexed with the same
                        // tx.
                        const auto* pixels = reinterpret_cast<const uint32_t*>(row) + shift;
                        for (int32_t tx = from; tx < to; ++tx)
                            target[tx] = combine(pixels[tx], target[tx]) | opaque;
                        return;
                    }
                    // A set bit gives the background colour, a clear one the text colour; whole
                    // bytes of the mask are expanded eight pixels at a time.
                    uint32_t flip = whenSet ^ whenClear;
                    auto pixel = [&](int32_t tx) {
                        // Not negative, because `from` starts at -shift or later; the unsigned
                        // type makes the shift and mask below plain bit operations.
                        auto sx = static_cast<uint32_t>(tx + shift);
                        uint32_t bit = (row[sx >> 3] >> (7 - (sx & 7))) & 1;
                        target[tx] = combine(whenClear ^ (flip & (0u - bit)), target[tx]) | opaque;
                    };
                    // Three stretches: single pixels up to a byte boundary, whole bytes, then the
                    // remainder. With shift 0 and columns 5 to 20, pixels 5 to 7 are done singly,
                    // 8 to 15 from one byte and 16 to 20 singly.
                    int32_t tx = from;
                    for (; tx < to && ((tx + shift) & 7) != 0; ++tx)
                        pixel(tx);
                    for (; tx + 8 <= to; tx += 8) {
                        uint32_t bits = row[static_cast<uint32_t>(tx + shift) >> 3];
                        uint32_t* span = target + tx;
                        for (int b = 0; b < 8; ++b)
                            span[b] = combine(whenClear ^ (flip & (0u - ((bits >> (7 - b)) & 1))),
                                          span[b])
                                | opaque;
                    }
                    for (; tx < to; ++tx)
                        pixel(tx);
                };
                // The operation is chosen once per row, outside the pixel loop, and each lambda
                // gives its own copy of `run` with the operation built in.
                if (rop == SRCAND)
                    run([](uint32_t a, uint32_t b) { return a & b; });
                else if (rop == SRCPAINT)
                    run([](uint32_t a, uint32_t b) { return a | b; });
                else
                    run([](uint32_t a, uint32_t) { return a; });
                continue;
            }
            // The general way, for other depths and for stretching: each target pixel finds its
            // source pixel, is converted and then combined with what is there.
            for (int32_t tx = box.left; tx < box.right; ++tx) {
                int32_t sx = sourceOrigin.x
                    + static_cast<int32_t>(int64_t { tx - area.left } * sourceWidth / width);
                if (sx < 0 || sx >= in.target.width)
                    continue;
                uint32_t value = SourcePixel(in, destination, sx, sy);
                // The alpha byte is masked off, since the background colour comes from ToRgb with
                // alpha 0 and a source pixel may carry its own.
                if (toMono)
                    value = (value & 0xFFFFFF) == sourceBackground ? 0xFFFFFF : 0;
                WritePixel(out, tx, ty, Combine(value, ReadPixel(out, tx, ty), rop));
            }
        }
    }
    return true;
}

} // namespace

HPEN CreatePen(int32_t style, int32_t width, COLORREF color)
{
    HPEN pen(new Pen);
    pen->style = style;
    pen->width = width;
    pen->color = color;
    return pen;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    HBRUSH brush(new Brush);
    brush->color = color;
    return brush;
}

HBRUSH HollowBrush()
{
    // Made on the first call and kept from then on. Filling functions test the hollow flag before
    // they use the colour.
    static HBRUSH hollow = [] {
        HBRUSH brush(new Brush);
        brush->hollow = true;
        return brush;
    }();
    return hollow;
}

// Makes a bitmap that matches what the DC draws on. Width and height are logical: at scale 2, a 10
// by 10 request holds 20 by 20 pixels and remembers the scale, so drawing through a memory DC
// still uses logical coordinates.
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height)
{
    // A memory DC with its initial monochrome bitmap makes monochrome bitmaps.
    if (dc && dc->memory && dc->state.bitmap && dc->state.bitmap->BitsPerPixel() == 1)
        return CreateBitmap(width, height, 1, 1, nullptr);
    // Desktop depths other than 16 and 24 lead to 32-bit bitmaps.
    int32_t depth
        = DesktopBitsPerPixel == 16 || DesktopBitsPerPixel == 24 ? DesktopBitsPerPixel : 32;
    // Compatible with a scaled window (or the screen): the bitmap holds its device pixels.
    int32_t scale = DeviceScale();
    if (dc) {
        // Called for its refresh, not for its result: ScaleOf reads the surface, which a DC that
        // follows its window may have to update first.
        TargetOf(dc);
        scale = ScaleOf(dc);
    }
    if (scale == 1)
        return CreateBitmap(width, height, 1, static_cast<uint32_t>(depth), nullptr);
    // Dividing the limit avoids an overflow in width * scale. Sizes beyond it, and those not
    // positive, go to CreateBitmap unscaled.
    if (width <= 0 || height <= 0 || width > Bitmap::kMaxSide / scale
        || height > Bitmap::kMaxSide / scale)
        return CreateBitmap(width, height, 1, static_cast<uint32_t>(depth), nullptr);
    HBITMAP bitmap
        = CreateBitmap(width * scale, height * scale, 1, static_cast<uint32_t>(depth), nullptr);
    if (bitmap)
        bitmap->SetScale(scale);
    return bitmap;
}

// Makes a 32-bit bitmap and hands out a pointer straight to its pixels. The pointer belongs to the
// bitmap and must not be used after it is gone; `*bits` is null when creation fails.
HBITMAP CreateDIBSection(int32_t width, int32_t height, uint32_t** bits)
{
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    if (bits)
        *bits = bitmap ? reinterpret_cast<uint32_t*>(bitmap->Bits()) : nullptr;
    return bitmap;
}

// The argument is not used. The new DC gets a 1 by 1 monochrome bitmap, a black pen and a white
// brush, so it has something to draw on from the start. Select a real bitmap before drawing, and
// end its life with DeleteDC.
HDC CreateCompatibleDC(HDC)
{
    auto* dc = new DeviceContext;
    dc->memory = true;
    dc->state.bitmap = CreateBitmap(1, 1, 1, 1, nullptr);
    dc->state.pen = CreatePen(PS_SOLID, 1, 0);
    dc->state.brush = CreateSolidBrush(0xFFFFFF);
    return dc;
}

// Deletes memory DCs and refuses others, such as a window's.
bool DeleteDC(HDC dc)
{
    if (!dc || !dc->memory)
        return false;
    delete dc;
    return true;
}

// Bitmaps go into memory DCs alone, as a window DC draws on its surface. The previous bitmap is
// returned so that the caller can put it back; an empty handle means that nothing changed.
HBITMAP SelectObject(HDC dc, const HBITMAP& bitmap)
{
    if (!dc || !dc->memory || !bitmap)
        return {};
    HBITMAP old = dc->state.bitmap;
    dc->state.bitmap = bitmap;
    return old;
}

// Unlike bitmaps, pens and brushes can be selected into window DCs too. An empty handle leaves the
// current one in place.
HPEN SelectObject(HDC dc, const HPEN& pen)
{
    if (!dc || !pen)
        return {};
    HPEN old = dc->state.pen;
    dc->state.pen = pen;
    return old;
}

HBRUSH SelectObject(HDC dc, const HBRUSH& brush)
{
    if (!dc || !brush)
        return {};
    HBRUSH old = dc->state.brush;
    dc->state.brush = brush;
    return old;
}

// The top byte is dropped, so the stored value is a plain colour. Returns the previous colour, or
// 0 without a DC, which is also what black gives.
COLORREF SetBkColor(HDC dc, COLORREF color)
{
    return dc ? std::exchange(dc->state.background, color & 0xFFFFFF) : 0;
}

COLORREF GetBkColor(HDC dc)
{
    return dc ? dc->state.background : 0;
}

int32_t SetBkMode(HDC dc, int32_t mode)
{
    return dc ? std::exchange(dc->state.backgroundMode, mode) : 0;
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    return dc ? std::exchange(dc->state.text, color & 0xFFFFFF) : 0;
}

COLORREF GetTextColor(HDC dc)
{
    return dc ? dc->state.text : 0;
}

int32_t SetStretchBltMode(HDC dc, int32_t mode)
{
    return dc ? std::exchange(dc->state.stretchMode, mode) : 0;
}

bool SetWindowOrgEx(HDC dc, int32_t x, int32_t y, POINT* old)
{
    if (!dc)
        return false;
    if (old)
        *old = dc->state.windowOrigin;
    // ToTarget subtracts this origin: with x = 10, logical 10 lands on device 0. A clip already
    // selected does not move, as it is held in device coordinates.
    dc->state.windowOrigin = { x, y };
    return true;
}

// Stores a copy of the whole state and returns its level, counted from 1, so 0 can stand for
// failure.
int32_t SaveDC(HDC dc)
{
    if (!dc)
        return 0;
    dc->saved.push_back(dc->state);
    return static_cast<int32_t>(dc->saved.size());
}

bool RestoreDC(HDC dc, int32_t level)
{
    if (!dc || level == 0)
        return false;
    int32_t depth = static_cast<int32_t>(dc->saved.size());
    // A positive level names a saved state and a negative one counts back from the newest: with
    // three saved, -1 gives 3 and -3 gives 1.
    int32_t target = level > 0 ? level : depth + level + 1;
    if (target < 1 || target > depth)
        return false;
    dc->state = dc->saved[static_cast<size_t>(target - 1)];
    // The restored level is removed together with those saved after it. Restoring level 2 of 3
    // leaves one.
    dc->saved.resize(static_cast<size_t>(target - 1));
    return true;
}

int32_t CombineRgn(Region& destination, const Region& first, const Region* second, int32_t mode)
{
    // Worked out in a local copy, so `destination` may be the same object as an input and stays
    // unchanged when an error is returned.
    Region result = first;
    if (mode != RGN_COPY) {
        if (!second)
            return RGN_ERROR;
        if (mode == RGN_AND)
            result.Intersect(*second);
        else if (mode == RGN_OR)
            result.Union(*second);
        else if (mode == RGN_DIFF)
            result.Subtract(*second);
        else
            return RGN_ERROR;
    }
    destination = result;
    return destination.IsEmpty()          ? NULLREGION
        : destination.Rects().size() == 1 ? SIMPLEREGION
                                          : COMPLEXREGION;
}

int32_t ExtSelectClipRgn(HDC dc, const Region* region, int32_t mode)
{
    if (!dc)
        return RGN_ERROR;
    // A null region with RGN_COPY removes the clip, so drawing is limited by the target or visible
    // area alone. With other modes null is an error.
    if (!region && mode == RGN_COPY) {
        dc->state.clip.reset();
        return SIMPLEREGION;
    }
    if (!region)
        return RGN_ERROR;
    // Clip regions are given in device coordinates.
    Region current = dc->state.clip ? *dc->state.clip
                                    : Region(RECT { -(1 << 28), -(1 << 28), 1 << 28, 1 << 28 });
    // Without a clip the combination starts from a rectangle reaching 2^28 each way, which stands
    // for unlimited and gives RGN_DIFF something to cut from. Modes not listed replace the clip,
    // RGN_COPY among them.
    switch (mode) {
    case RGN_AND:
        current.Intersect(*region);
        break;
    case RGN_OR:
        current.Union(*region);
        break;
    case RGN_DIFF:
        current.Subtract(*region);
        break;
    default:
        current = *region;
        break;
    }
    dc->state.clip = current;
    return current.IsEmpty()          ? NULLREGION
        : current.Rects().size() == 1 ? SIMPLEREGION
                                      : COMPLEXREGION;
}

int32_t SelectClipRgn(HDC dc, const Region* region)
{
    return ExtSelectClipRgn(dc, region, RGN_COPY);
}

int32_t IntersectClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!dc)
        return RGN_ERROR;
    // The rectangle is logical and clips are kept in device coordinates, so the window origin is
    // taken off here. Changing that origin later leaves the clip where it is.
    POINT origin = dc->state.windowOrigin;
    Region area(RECT { left - origin.x, top - origin.y, right - origin.x, bottom - origin.y });
    return ExtSelectClipRgn(dc, &area, RGN_AND);
}

int32_t GetClipBox(HDC dc, RECT* rect)
{
    if (!dc || !rect)
        return RGN_ERROR;
    Target target = TargetOf(dc);
    Region clip = EffectiveClip(dc, target);
    RECT bounds = clip.Bounds();
    // Undoes ToTarget: divide by the scale, take off the offset, add the window origin. Target x =
    // 26 at scale 2 with offset 5 and origin 2 gives 13 - 5 + 2 = 10.
    bounds = { bounds.left / target.scale, bounds.top / target.scale, bounds.right / target.scale,
        bounds.bottom / target.scale };
    POINT offset = DeviceOffset(dc);
    POINT origin = dc->state.windowOrigin;
    *rect = { bounds.left - offset.x + origin.x, bounds.top - offset.y + origin.y,
        bounds.right - offset.x + origin.x, bounds.bottom - offset.y + origin.y };
    // The answer describes the box, so a clip of several rectangles also reports SIMPLEREGION.
    return clip.IsEmpty() ? NULLREGION : SIMPLEREGION;
}

bool ExtTextOut(HDC dc, int32_t, int32_t, uint32_t options, const RECT* rect, const char16_t*,
    uint32_t, const int32_t*)
{
    if (!dc)
        return false;
    if ((options & ETO_OPAQUE) && rect) {
        Target target = TargetOf(dc);
        if (target.bits)
            FillTarget(target, EffectiveClip(dc, target), ToTarget(dc, *rect),
                ToRgb(dc->state.background));
    }
    // Text output comes with the font support.
    return true;
}

int32_t FillRect(HDC dc, const RECT& rect, const HBRUSH& brush)
{
    if (!dc || !brush)
        return 0;
    // A hollow brush paints nothing yet counts as success, whereas a DC without pixels returns 0.
    if (brush->hollow)
        return 1;
    Target target = TargetOf(dc);
    if (!target.bits)
        return 0;
    FillTarget(target, EffectiveClip(dc, target), ToTarget(dc, rect), ToRgb(brush->color));
    return 1;
}

bool MoveToEx(HDC dc, int32_t x, int32_t y, POINT* old)
{
    if (!dc)
        return false;
    if (old)
        *old = dc->state.position;
    dc->state.position = { x, y };
    return true;
}

bool LineTo(HDC dc, int32_t x, int32_t y)
{
    if (!dc)
        return false;
    // The end pixel is left out, so the next LineTo starts on it and joined lines do not draw
    // their shared point twice. The position moves even when the pen draws nothing.
    PlotLine(dc, dc->state.position, { x, y });
    dc->state.position = { x, y };
    return true;
}

// Right and bottom are exclusive. The inside is filled first with the brush, then the pen draws
// the outline around it.
bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!dc || right <= left || bottom <= top)
        return false;
    const Pen* pen = dc->state.pen.Get();
    bool outline = pen && pen->style != PS_NULL;
    const Brush* brush = dc->state.brush.Get();
    if (brush && !brush->hollow) {
        // For 0,0,10,10 the outline runs on pixels 0 and 9 and the inside covers 1 to 8. With no
        // outline the fill covers 0 to 8, one pixel short at the right and bottom.
        RECT inside = outline ? RECT { left + 1, top + 1, right - 1, bottom - 1 }
                              : RECT { left, top, right - 1, bottom - 1 };
        FillRect(dc, inside, dc->state.brush);
    }
    if (outline) {
        // LineTo moves the current position, which a rectangle must leave alone. The four sides go
        // round in one direction, so each corner missed as an end is drawn as the next side's
        // start.
        POINT saved = dc->state.position;
        MoveToEx(dc, left, top, nullptr);
        LineTo(dc, right - 1, top);
        LineTo(dc, right - 1, bottom - 1);
        LineTo(dc, left, bottom - 1);
        LineTo(dc, left, top);
        dc->state.position = saved;
    }
    return true;
}

bool RoundRect(
    HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height)
{
    if (!dc || right <= left || bottom <= top)
        return false;
    Target target = TargetOf(dc);
    if (!target.bits)
        return false;
    Region clip = EffectiveClip(dc, target);
    // `width` and `height` are the corner ellipse's full size, cut to the rectangle. Half of each
    // is the radius, and 0 gives square corners.
    double rx = std::max(0, std::min(width, right - left)) / 2.0;
    double ry = std::max(0, std::min(height, bottom - top)) / 2.0;
    const Pen* pen = dc->state.pen.Get();
    const Brush* brush = dc->state.brush.Get();
    bool outline = pen && pen->style != PS_NULL;
    int32_t lastRow = bottom - 1;
    // Row by row: each row's inset follows the corner ellipses.
    for (int32_t y = top; y <= lastRow; ++y) {
        // The distance of this row's middle from the corner ellipse's centre line; rows between
        // the corners keep 0 and get no inset. With top = 0 and ry = 4, row 0 gives 3.5 and row 3
        // gives 0.5.
        double dy = 0;
        if (ry > 0 && y < top + ry)
            dy = top + ry - y - 0.5;
        else if (ry > 0 && y > lastRow - ry)
            dy = y - (lastRow - ry) - 0.5;
        double ratio = ry > 0 ? std::min(1.0, std::max(0.0, dy / ry)) : 0;
        // The ellipse equation solved for x, then rounded. With rx = ry = 4 and a distance of 3.5,
        // the ratio is 0.875 and the inset 2. Limiting the ratio to 0..1 keeps the square root
        // real.
        int32_t inset = static_cast<int32_t>(rx - rx * std::sqrt(1 - ratio * ratio) + 0.5);
        int32_t from = left + inset, to = right - 1 - inset;
        for (int32_t x = from; x <= to; ++x) {
            bool edge = y == top || y == lastRow || x == from || x == to;
            POINT at = ToTarget(dc, x, y);
            // A shortcut for scale 1, where one test settles the pixel. At larger scales PlotPixel
            // tests the block pixel by pixel.
            if (target.scale == 1 && !clip.Contains(at))
                continue;
            if (edge && outline)
                PlotPixel(target, clip, at, ToRgb(pen->color));
            else if (brush && !brush->hollow)
                PlotPixel(target, clip, at, ToRgb(brush->color));
        }
    }
    return true;
}

// Returns the colour asked for, not the one a shallower target ends up with. A missing target and
// a clipped point both return 0. TargetOf accepts a null DC, so no separate test is needed.
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color)
{
    Target target = TargetOf(dc);
    if (!target.bits)
        return 0;
    POINT at = ToTarget(dc, x, y);
    Region clip = EffectiveClip(dc, target);
    if (!clip.Contains(at))
        return 0;
    PlotPixel(target, clip, at, ToRgb(color));
    return color;
}

COLORREF GetPixel(HDC dc, int32_t x, int32_t y)
{
    Target target = TargetOf(dc);
    // ToTarget reads the DC, so it is called after the bits have shown that there is one. On a
    // scaled target the top-left pixel of the block is read. The clip is not consulted, just the
    // target's edges.
    POINT at = target.bits ? ToTarget(dc, x, y) : POINT {};
    if (!target.bits || at.x < 0 || at.y < 0 || at.x >= target.width || at.y >= target.height)
        return 0xFFFFFFFF; // CLR_INVALID
    return ToColorRef(ReadPixel(target, at.x, at.y));
}

bool BitBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
    int32_t sourceX, int32_t sourceY, uint32_t rop)
{
    // Equal sizes, so the row-wise way in Blit can be used when both sides also have the same
    // scale.
    return Blit(destination, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

bool StretchBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, uint32_t rop)
{
    // Colour-on-colour stretching: each target pixel takes the nearest source pixel.
    return Blit(
        destination, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, rop);
}

// Blends a 32-bit source over the destination in one of three ways: smoothly scaled when the sides
// differ in scale, pixman's plain OVER when unscaled on 32 bits, or pixel by pixel for stretching
// and other depths. With AC_SRC_ALPHA the source colours must already be multiplied by their
// alpha.
bool AlphaBlend(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
    BLENDFUNCTION blend)
{
    if (!destination || !source || width <= 0 || height <= 0 || sourceWidth <= 0
        || sourceHeight <= 0)
        return false;
    Target out = TargetOf(destination);
    Target in = TargetOf(source);
    if (!out.bits || !in.bits || in.bitsPerPixel != 32)
        return false;
    Region clip = EffectiveClip(destination, out);
    RECT area = ToTarget(destination, RECT { x, y, x + width, y + height });
    POINT sourceOrigin = ToTarget(source, sourceX, sourceY);
    Region region(area);
    region.Intersect(clip);
    bool rescaled = out.scale != in.scale;
    width *= out.scale, height *= out.scale;
    sourceWidth *= in.scale, sourceHeight *= in.scale;
    if (rescaled && out.bitsPerPixel == 32) {
        ScaledComposite(out, region, area, in,
            RECT { sourceOrigin.x, sourceOrigin.y, sourceOrigin.x + sourceWidth,
                sourceOrigin.y + sourceHeight },
            PIXMAN_OP_OVER, (blend.AlphaFormat & AC_SRC_ALPHA) != 0, blend.SourceConstantAlpha);
        return true;
    }
    // Unscaled 32-bit blending is pixman's OVER with the constant alpha as a solid mask (the
    // source premultiplied, or opaque without per-pixel alpha): the system's formula exactly.
    if (out.bitsPerPixel == 32 && width == sourceWidth && height == sourceHeight) {
        bool perPixelAlpha = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
        pixman_image_t* to
            = pixman_image_create_bits(out.opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, out.width,
                out.height, reinterpret_cast<uint32_t*>(out.bits), out.stride);
        pixman_image_t* from
            = pixman_image_create_bits(perPixelAlpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, in.width,
                in.height, reinterpret_cast<uint32_t*>(in.bits), in.stride);
        pixman_color_t level { 0, 0, 0, static_cast<uint16_t>(blend.SourceConstantAlpha * 0x101) };
        pixman_image_t* mask
            = blend.SourceConstantAlpha == 255 ? nullptr : pixman_image_create_solid_fill(&level);
        // Lets pixman do the clipping, so the composite can be given the full, unclipped area and
        // the source keeps its position.
        pixman_image_set_clip_region32(to, region.Native());
        pixman_image_composite32(PIXMAN_OP_OVER, from, mask, to, sourceOrigin.x, sourceOrigin.y, 0,
            0, area.left, area.top, width, height);
        if (mask)
            pixman_image_unref(mask);
        pixman_image_unref(from);
        pixman_image_unref(to);
        if (out.opaque)
            MakeOpaque(out, region);
        return true;
    }
    uint32_t constant = blend.SourceConstantAlpha;
    bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    for (const RECT& box : region.Rects())
        for (int32_t ty = box.top; ty < box.bottom; ++ty) {
            int32_t sy = sourceOrigin.y
                + static_cast<int32_t>(int64_t { ty - area.top } * sourceHeight / height);
            if (sy < 0 || sy >= in.height)
                continue;
            for (int32_t tx = box.left; tx < box.right; ++tx) {
                int32_t sx = sourceOrigin.x
                    + static_cast<int32_t>(int64_t { tx - area.left } * sourceWidth / width);
                if (sx < 0 || sx >= in.width)
                    continue;
                uint32_t s, d;
                std::memcpy(&s,
                    in.bits + static_cast<size_t>(sy) * in.stride + static_cast<size_t>(sx) * 4, 4);
                d = out.bitsPerPixel == 32 ? *reinterpret_cast<const uint32_t*>(out.bits
                        + static_cast<size_t>(ty) * out.stride + static_cast<size_t>(tx) * 4)
                                           : ReadPixel(out, tx, ty);
                uint32_t sourceAlpha = perPixel ? s >> 24 : 255;
                // The weight the destination loses. A source alpha of 128 with a constant of 128
                // gives 128 * 128 / 255 = 64, so 191 / 255 of the destination remains.
                uint32_t alpha = sourceAlpha * constant / 255;
                uint32_t result = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                    // Premultiplied source: scaled by the constant alpha only.
                    uint32_t value = (perPixel ? sc * constant / 255 : sc * alpha / 255)
                        + dc * (255 - alpha) / 255;
                    // A source colour larger than its alpha could push the sum above 255; without
                    // the limit it would carry into the next channel.
                    result |= std::min<uint32_t>(value, 255) << shift;
                }
                // Coverage adds up the same way as colour. It is kept in 32-bit bitmaps, while
                // windows store 255 and WritePixel drops it for other depths.
                uint32_t outAlpha = alpha + ((d >> 24) & 0xFF) * (255 - alpha) / 255;
                if (out.bitsPerPixel == 32)
                    *reinterpret_cast<uint32_t*>(out.bits + static_cast<size_t>(ty) * out.stride
                        + static_cast<size_t>(tx) * 4)
                        = result | (out.opaque ? 0xFF000000u : outAlpha << 24);
                else
                    WritePixel(out, tx, ty, result | outAlpha << 24);
            }
        }
    return true;
}

// Fills the rectangle between two corners, which may come in either order, with a run of colours
// down or across. The colours are worked out once, one per row or column, and then copied into the
// clipped boxes.
bool GradientFill(HDC dc, const TRIVERTEX& first, const TRIVERTEX& second, uint32_t mode)
{
    Target target = TargetOf(dc);
    if (!target.bits)
        return false;
    Region clip = EffectiveClip(dc, target);
    RECT area = ToTarget(dc,
        RECT { std::min(first.x, second.x), std::min(first.y, second.y),
            std::max(first.x, second.x), std::max(first.y, second.y) });
    bool vertical = mode == GRADIENT_FILL_RECT_V;
    // Zero must leave here, since `channel` divides by the extent. An empty gradient counts as
    // success.
    int32_t extent = vertical ? area.Height() : area.Width();
    if (extent <= 0)
        return true;
    // Vertex colours have 16 bits, of which the top 8 are kept after mixing. From 0 to 0xFF00 over
    // 4 steps the values are 0, 63, 127 and 191, so the last step stops short of the second
    // colour.
    auto channel = [&](uint16_t from, uint16_t to, int32_t at) {
        return static_cast<uint32_t>(
            (int64_t { from } + (int64_t { to } - from) * at / extent) >> 8);
    };
    // The table covers the whole area, not the clipped part, so a partial repaint gives each row
    // or column the same colour as a full one.
    std::vector<uint32_t> colours(static_cast<size_t>(extent));
    for (int32_t i = 0; i < extent; ++i)
        colours[static_cast<size_t>(i)] = channel(first.Red, second.Red, i) << 16
            | channel(first.Green, second.Green, i) << 8 | channel(first.Blue, second.Blue, i);
    Region region(area);
    region.Intersect(clip);
    uint32_t opaque = target.opaque ? 0xFF000000u : 0;
    for (const RECT& box : region.Rects())
        for (int32_t ty = box.top; ty < box.bottom; ++ty) {
            if (target.bitsPerPixel == 32) {
                auto* row = reinterpret_cast<uint32_t*>(
                    target.bits + static_cast<size_t>(ty) * target.stride);
                // In a vertical gradient a row has one colour and can be filled in one go; in a
                // horizontal one the table is copied along the row.
                if (vertical) {
                    std::fill(row + box.left, row + box.right,
                        colours[static_cast<size_t>(ty - area.top)] | opaque);
                    continue;
                }
                const uint32_t* from = &colours[static_cast<size_t>(box.left - area.left)];
                for (int32_t tx = box.left; tx < box.right; ++tx)
                    row[tx] = *from++ | opaque;
                continue;
            }
            for (int32_t tx = box.left; tx < box.right; ++tx)
                WritePixel(target, tx, ty,
                    colours[static_cast<size_t>(vertical ? ty - area.top : tx - area.left)]);
        }
    return true;
}

} // namespace platform

// ---- text

namespace platform {

namespace {

Font& FontOf(HDC dc)
{
    // The default font is stored in the DC on first use. The returned reference holds while this
    // font stays selected.
    if (!dc->state.font)
        dc->state.font = DefaultGuiFont();
    return *dc->state.font;
}

// The characters of a UTF-16 run (surrogate pairs joined).
std::u32string CodePoints(const char16_t* text, int32_t count)
{
    std::u32string out;
    for (int32_t i = 0; i < count; ++i) {
        char32_t unit = text[i];
        // A high unit followed by a low one makes one character: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600. A unit without its partner passes through unchanged.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00
            && text[i + 1] < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(unit);
    }
    return out;
}

// Adds up the advances, with no kerning. Layout, alignment and background all measure with this,
// so they agree with each other.
int32_t RunWidth(Font& font, const std::u32string& run)
{
    int32_t width = 0;
    for (char32_t character : run)
        width += font.Advance(character);
    return width;
}

int32_t Length(const char16_t* text, int32_t count)
{
    // A negative count means that the text ends at a zero character.
    if (count >= 0)
        return count;
    int32_t length = 0;
    while (text[length])
        ++length;
    return length;
}

// Draws a run at a logical position (top left of the cell); `underline` marks one character.
// On a scaled target the glyphs come from the font at the target's scale, so text is as sharp
// as the device allows; the cell and the baseline stay where the logical font puts them.
void DrawRun(HDC dc, int32_t x, int32_t y, const std::u32string& run, int32_t underline = -1)
{
    Font& logical = FontOf(dc);
    const TEXTMETRIC& metrics = logical.Metrics();
    Target target = TargetOf(dc);
    if (!target.bits)
        return;
    Font& font = target.scale == 1 ? logical : logical.AtScale(target.scale);
    Region clip = EffectiveClip(dc, target);
    // Measured with the logical font, so the background cell has the width layout counted on, even
    // where the scaled glyphs' advances add up a little differently.
    int32_t width = RunWidth(logical, run);
    if (dc->state.backgroundMode == OPAQUE)
        FillTarget(target, clip, ToTarget(dc, RECT { x, y, x + width, y + metrics.tmHeight }),
            ToRgb(dc->state.background));
    uint32_t ink = ToRgb(dc->state.text);
    // Glyphs are placed from the baseline, which lies the logical ascent below the top of the
    // cell.
    POINT origin = ToTarget(dc, x, y + metrics.tmAscent);
    // Runs with an underline take the slower way below, which draws the line under each character
    // as it goes.
    if (target.bitsPerPixel == 32 && font.Description().lfUnderline == false && underline < 0) {
        // The whole run as one coverage mask, composited in the text colour by pixman.
        int32_t left = 0, right = 0, top = 0, bottom = 0, penX = 0;
        std::vector<const Glyph*> glyphs;
        for (char32_t character : run) {
            const Glyph& glyph = font.GlyphOf(character);
            // The pointers are used again in the second pass, so they must stay valid while later
            // characters are looked up.
            glyphs.push_back(&glyph);
            // A glyph without pixels, such as a space, adds nothing to the bounds but still moves
            // the pen.
            if (glyph.width > 0 && glyph.rows > 0) {
                left = std::min(left, penX + glyph.left);
                right = std::max(right, penX + glyph.left + glyph.width);
                top = std::min(top, -glyph.top);
                bottom = std::max(bottom, glyph.rows - glyph.top);
            }
            penX += glyph.advance;
        }
        int32_t maskWidth = right - left, maskHeight = bottom - top;
        // A run of blanks has no ink. Its background has been filled already.
        if (maskWidth <= 0 || maskHeight <= 0)
            return;
        // pixman wants row lengths in multiples of 4 bytes: a mask 5 wide gets rows of 8.
        int32_t stride = (maskWidth + 3) & ~3;
        std::vector<uint8_t> mask(static_cast<size_t>(stride) * static_cast<size_t>(maskHeight), 0);
        penX = 0;
        for (const Glyph* glyph : glyphs) {
            for (int32_t gy = 0; gy < glyph->rows; ++gy) {
                // glyph->top counts upwards from the baseline. With glyph->top = 9 and a box top
                // of -10, the glyph's first row goes to mask row -9 + 10 = 1.
                uint8_t* out = &mask[static_cast<size_t>(gy - glyph->top - top) * stride
                    + static_cast<size_t>(penX + glyph->left - left)];
                const uint8_t* in = &glyph->coverage[static_cast<size_t>(gy) * glyph->width];
                // Neighbouring glyphs may overlap, so coverage is added and held at 255;
                // overwriting would cut into the earlier glyph.
                for (int32_t gx = 0; gx < glyph->width; ++gx)
                    out[gx] = static_cast<uint8_t>(std::min(255, out[gx] + in[gx]));
            }
            penX += glyph->advance;
        }
        pixman_image_t* to = pixman_image_create_bits(PIXMAN_x8r8g8b8, target.width, target.height,
            reinterpret_cast<uint32_t*>(target.bits), target.stride);
        pixman_image_t* coverage = pixman_image_create_bits(
            PIXMAN_a8, maskWidth, maskHeight, reinterpret_cast<uint32_t*>(mask.data()), stride);
        // Eight bits widened to sixteen by 0x101, so that 255 becomes 0xFFFF.
        pixman_color_t colour { static_cast<uint16_t>(((ink >> 16) & 0xFF) * 0x101),
            static_cast<uint16_t>(((ink >> 8) & 0xFF) * 0x101),
            static_cast<uint16_t>((ink & 0xFF) * 0x101), 0xFFFF };
        pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
        pixman_image_set_clip_region32(to, clip.Native());
        pixman_image_composite32(PIXMAN_OP_OVER, solid, coverage, to, 0, 0, 0, 0, origin.x + left,
            origin.y + top, maskWidth, maskHeight);
        pixman_image_unref(solid);
        pixman_image_unref(coverage);
        pixman_image_unref(to);
        return;
    }
    // From here glyphs are blended one at a time, for other depths and for underlined text.
    std::vector<RECT> clipRects = clip.Rects();
    POINT pen = ToTarget(dc, x, y + metrics.tmAscent);
    for (size_t i = 0; i < run.size(); ++i) {
        const Glyph& glyph = font.GlyphOf(run[i]);
        RECT glyphBox { pen.x + glyph.left, pen.y - glyph.top, pen.x + glyph.left + glyph.width,
            pen.y - glyph.top + glyph.rows };
        for (const RECT& box : clipRects) {
            // The glyph's box cut to this clip box. The clip's rectangles do not overlap, so no
            // pixel is blended twice for one glyph.
            RECT part { std::max(box.left, glyphBox.left), std::max(box.top, glyphBox.top),
                std::min(box.right, glyphBox.right), std::min(box.bottom, glyphBox.bottom) };
            if (part.IsEmpty())
                continue;
            for (int32_t ty = part.top; ty < part.bottom; ++ty) {
                const uint8_t* coverageRow
                    = &glyph.coverage[static_cast<size_t>(ty - glyphBox.top) * glyph.width];
                for (int32_t tx = part.left; tx < part.right; ++tx) {
                    uint32_t coverage = coverageRow[tx - glyphBox.left];
                    if (coverage == 0)
                        continue;
                    uint32_t* direct = target.bitsPerPixel == 32
                        ? reinterpret_cast<uint32_t*>(
                              target.bits + static_cast<size_t>(ty) * target.stride)
                            + tx
                        : nullptr;
                    // 32-bit targets are read directly, which keeps the alpha byte that the bitmap
                    // case puts back below.
                    uint32_t under = direct ? *direct : ReadPixel(target, tx, ty);
                    uint32_t mixed = 0;
                    for (int shift = 0; shift < 24; shift += 8) {
                        uint32_t inkPart = (ink >> shift) & 0xFF,
                                 underPart = (under >> shift) & 0xFF;
                        // With ink 255, background 0 and coverage 128 the sum is 32640, and (32640
                        // + 1 + 127) >> 8 = 128, the same as 32640 / 255.
                        uint32_t sum = inkPart * coverage + underPart * (255 - coverage);
                        // sum / 255, exactly, without a division.
                        mixed |= ((sum + 1 + (sum >> 8)) >> 8) << shift;
                    }
                    if (direct)
                        *direct = mixed | (target.opaque ? 0xFF000000u : (under & 0xFF000000u));
                    else
                        WritePixel(target, tx, ty, mixed);
                }
            }
        }
        bool underlined = font.Description().lfUnderline || static_cast<int32_t>(i) == underline;
        // The line is one logical pixel thick and starts one below the baseline: at scale 2 it
        // covers rows pen.y + 2 and pen.y + 3. It spans the advance, so neighbouring underlined
        // characters join up.
        if (underlined)
            FillTarget(target, clip,
                RECT {
                    pen.x, pen.y + target.scale, pen.x + glyph.advance, pen.y + 2 * target.scale },
                ink);
        pen.x += glyph.advance;
    }
}

struct Line {
    std::u32string text;
    // An index into `text` after the marks are removed, or -1 for none.
    int32_t underline = -1;
};

// Removes mnemonic marks: "&x" underlines x, "&&" is one "&".
Line StripPrefixes(const std::u32string& text, bool keep)
{
    Line line;
    for (size_t i = 0; i < text.size(); ++i) {
        // "&File && x" becomes "File & x" with underline 0. The first mark sets the underline;
        // later ones are removed without effect. A single "&" at the very end has nothing to mark
        // and stays. With `keep` the text is left as it is.
        if (!keep && text[i] == U'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != U'&' && line.underline < 0)
                line.underline = static_cast<int32_t>(line.text.size());
        }
        line.text.push_back(text[i]);
    }
    return line;
}

// Splits text into the lines DrawText shows.
std::vector<Line> LayOut(Font& font, const std::u32string& text, uint32_t format, int32_t width)
{
    std::vector<std::u32string> paragraphs;
    // Line breaks are dropped with nothing in their place, so "a", a break and "b" become "ab".
    if (format & DT_SINGLELINE) {
        std::u32string flat;
        for (char32_t c : text)
            if (c != U'\r' && c != U'\n')
                flat.push_back(c);
        paragraphs.push_back(flat);
    } else {
        std::u32string current;
        for (size_t i = 0; i < text.size(); ++i) {
            // The first half of a CR LF pair is skipped, so the pair makes one break. A lone CR or
            // LF also ends a line.
            if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
                continue;
            if (text[i] == U'\n' || text[i] == U'\r') {
                paragraphs.push_back(current);
                current.clear();
                continue;
            }
            current.push_back(text[i]);
        }
        // Added even when empty: text ending in a break gives a last empty line, and empty text
        // gives one line.
        paragraphs.push_back(current);
    }
    std::vector<Line> lines;
    bool keepPrefixes = (format & DT_NOPREFIX) != 0;
    for (const std::u32string& paragraph : paragraphs) {
        if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
            lines.push_back(StripPrefixes(paragraph, keepPrefixes));
            continue;
        }
        // Word wrapping: break after the last space that keeps the line within the width; a
        // word wider than the line stays whole unless the edit-control rule breaks it.
        size_t start = 0;
        // The second condition lets an empty paragraph through once, so that it still produces a
        // line; the break at the end of the loop stops it from repeating.
        while (start < paragraph.size() || (start == 0 && paragraph.empty())) {
            size_t end = start, lastSpace = std::u32string::npos;
            int32_t lineWidth = 0;
            while (end < paragraph.size()) {
                int32_t advance = font.Advance(paragraph[end]);
                // At least one character is taken per line, however narrow the width; otherwise a
                // wide character would stop the loop from advancing.
                if (lineWidth + advance > width && end > start) {
                    // A space that no longer fits is the best place to break, since the word
                    // before it fitted completely.
                    if (paragraph[end] == U' ') {
                        lastSpace = end;
                    }
                    break;
                }
                if (paragraph[end] == U' ')
                    lastSpace = end;
                lineWidth += advance;
                ++end;
            }
            size_t cut = end;
            // With advances of 10 and a width of 50, "ab cdef" stops at "e", goes back to the
            // space at index 2 and gives "ab" and "cdef". Without an earlier space the whole word
            // is kept up to the next one, or cut where it stopped under DT_EDITCONTROL.
            if (end < paragraph.size()) {
                if (lastSpace != std::u32string::npos && lastSpace > start)
                    cut = lastSpace;
                else if (!(format & DT_EDITCONTROL)) {
                    cut = paragraph.find(U' ', start);
                    if (cut == std::u32string::npos)
                        cut = paragraph.size();
                }
            }
            lines.push_back(StripPrefixes(paragraph.substr(start, cut - start), keepPrefixes));
            start = cut;
            // Spaces at the break belong to neither line, so the next one starts with its word.
            while (start < paragraph.size() && paragraph[start] == U' ')
                ++start;
            if (paragraph.empty())
                break;
        }
    }
    return lines;
}

// Cuts characters from the end until the line and "..." fit the width.
void AddEllipsis(Font& font, Line& line, int32_t width)
{
    if (RunWidth(font, line.text) <= width)
        return;
    const std::u32string dots = U"...";
    int32_t dotsWidth = RunWidth(font, dots);
    // Measured again after each removal. If the dots alone are too wide, the text ends up as just
    // the dots.
    while (!line.text.empty() && RunWidth(font, line.text) + dotsWidth > width)
        line.text.pop_back();
    // The marked character may have been cut; without this the underline would land on one of the
    // dots.
    if (line.underline >= static_cast<int32_t>(line.text.size()))
        line.underline = -1;
    line.text += dots;
}

} // namespace

HFONT SelectObject(HDC dc, const HFONT& font)
{
    if (!dc || !font)
        return {};
    // A DC without a font reports the default one, so that the caller gets something it can select
    // back later.
    HFONT old = dc->state.font ? dc->state.font : DefaultGuiFont();
    dc->state.font = font;
    return old;
}

bool GetTextMetrics(HDC dc, TEXTMETRIC* metrics)
{
    // A height of 0 is treated as a font without usable metrics.
    if (!dc || !metrics || !FontOf(dc).Metrics().tmHeight)
        return false;
    *metrics = FontOf(dc).Metrics();
    return true;
}

bool GetTextExtentPoint32(HDC dc, const char16_t* text, int32_t count, SIZE* size)
{
    if (!dc || !size || !text || count < 0)
        return false;
    Font& font = FontOf(dc);
    // Measures the text as one line: breaks and "&" are not interpreted here, unlike in DrawText.
    // The size is in logical pixels.
    size->cx = RunWidth(font, CodePoints(text, count));
    size->cy = font.Metrics().tmHeight;
    return true;
}

bool TextOut(HDC dc, int32_t x, int32_t y, const char16_t* text, int32_t count)
{
    if (!dc || !text || count < 0)
        return false;
    DrawRun(dc, x, y, CodePoints(text, count));
    return true;
}

// Lays the text out into lines, then either measures or draws them, and returns their total height
// in both cases. A count of -1 means zero-terminated text. The rectangle's width sets the wrapping
// and the ellipsis.
int32_t DrawText(HDC dc, const char16_t* text, int32_t count, RECT* rect, uint32_t format)
{
    if (!dc || !text || !rect)
        return 0;
    Font& font = FontOf(dc);
    int32_t lineHeight = font.Metrics().tmHeight;
    std::vector<Line> lines
        = LayOut(font, CodePoints(text, Length(text, count)), format, rect->Width());
    // Done before measuring, so DT_CALCRECT reports the width of the shortened text.
    if (format & DT_END_ELLIPSIS)
        for (Line& line : lines)
            AddEllipsis(font, line, rect->Width());
    int32_t height = lineHeight * static_cast<int32_t>(lines.size());
    // Measuring changes the right and bottom edges, keeps the left and top ones, and draws
    // nothing.
    if (format & DT_CALCRECT) {
        int32_t widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, RunWidth(font, line.text));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }
    int32_t y = rect->top;
    // Vertical placement applies to single lines. A 16-pixel line centred in a height of 40 starts
    // (40 - 16) / 2 = 12 below the top; several lines start at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->Height() - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    // The clip set for the rectangle is part of the state, so restoring this level removes it and
    // brings back the caller's clip.
    int32_t saved = SaveDC(dc);
    if (!(format & DT_NOCLIP))
        IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
    for (const Line& line : lines) {
        int32_t width = RunWidth(font, line.text);
        int32_t x = rect->left;
        // A line wider than the rectangle gives a negative distance and starts left of it; the
        // clip hides what sticks out unless DT_NOCLIP is set.
        if (format & DT_CENTER)
            x = rect->left + (rect->Width() - width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - width;
        DrawRun(dc, x, y, line.text, (format & DT_NOPREFIX) ? -1 : line.underline);
        y += lineHeight;
    }
    RestoreDC(dc, saved);
    return height;
}

} // namespace platform
