// Writing PNG files through libpng.
#include "PngFile.h"

#include "Region.h"
#include "Window.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace platform {

namespace {

// Widens 5 bits to 8 by repeating the top three bits below the shifted value, so 0 stays 0 and 31
// becomes 248 | 7 = 255; a plain shift would stop at 248. The value must already be masked to
// 0..31.
uint8_t Expand5(uint32_t value)
{
    return static_cast<uint8_t>(value << 3 | value >> 2);
}

// The same widening for 6 bits, where two repeated bits fill the gap: 63 becomes 252 | 3 = 255.
uint8_t Expand6(uint32_t value)
{
    return static_cast<uint8_t>(value << 2 | value >> 4);
}

// Converts pixel x of the row to four bytes at `out`. Neither x nor the row is checked here;
// BitmapToRgba keeps x below the width.
void StorePixel(const Bitmap& bitmap, const uint8_t* row, int32_t x, bool r5g6b5, uint8_t* out)
{
    switch (bitmap.BitsPerPixel()) {
    case 32: {
        const uint8_t* p = row + x * 4;
        out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
        return;
    }
    case 24: {
        const uint8_t* p = row + x * 3;
        out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255;
        return;
    }
    case 16: {
        // Built from single bytes, low byte first, so the result does not depend on the machine's
        // byte order or on alignment.
        uint32_t value = row[x * 2] | row[x * 2 + 1] << 8;
        if (r5g6b5) {
            out[0] = Expand5(value >> 11), out[1] = Expand6((value >> 5) & 0x3F);
            out[2] = Expand5(value & 0x1F), out[3] = 255;
        } else {
            out[0] = Expand5((value >> 10) & 0x1F), out[1] = Expand5((value >> 5) & 0x1F);
            out[2] = Expand5(value & 0x1F), out[3] = (value & 0x8000) ? 255 : 0;
        }
        return;
    }
    default: {
        int bits = bitmap.BitsPerPixel();
        int perByte = 8 / bits;
        uint32_t byte = row[x / perByte];
        // The leftmost pixel sits in the highest bits. With 4 bits and x = 3, the byte is row[1]
        // and the shift is 8 - 4 * 2 = 0, the low half.
        uint32_t shift = static_cast<uint32_t>(8 - bits * (x % perByte + 1));
        uint32_t value = (byte >> shift) & ((1u << bits) - 1);
        // Stretches the value over 0..255: a 4-bit 5 becomes 5 * 255 / 15 = 85, a set single bit
        // 255.
        out[0] = out[1] = out[2] = static_cast<uint8_t>(value * 255 / ((1u << bits) - 1));
        out[3] = 255;
        return;
    }
    }
}

// The guarded part of WritePng; libpng's errors jump back here.
bool WriteRows(png_structp png, png_infop info, std::FILE* file, int32_t width, int32_t height,
    const uint8_t* rgba, size_t stride)
{
    // setjmp returns 0 on the direct call and non-zero when libpng jumps back. Keep objects with
    // destructors out of this function, since the jump would skip them; WritePng does the cleaning
    // up.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
        PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, rgba + stride * static_cast<size_t>(y));
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool WritePng(
    const std::string& path, int32_t width, int32_t height, const uint8_t* rgba, size_t stride)
{
    // Tested before fopen, because opening with "wb" would already empty an existing file.
    if (width <= 0 || height <= 0)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info && WriteRows(png, info, file, width, height, rgba, stride);
    // Runs after success and failure alike; libpng accepts a null png here.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // fclose stands first so that it runs even when writing failed, and an error while flushing
    // the last data also counts as failure.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

std::vector<uint8_t> BitmapToRgba(const Bitmap& bitmap, bool r5g6b5)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(bitmap.Width()) * bitmap.Height() * 4);
    uint8_t* out = rgba.data();
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        // Bitmap rows may be padded, so each start is computed from BytesPerRow, while `out` runs
        // on without gaps.
        const uint8_t* row = bitmap.Bits() + static_cast<size_t>(bitmap.BytesPerRow()) * y;
        for (int32_t x = 0; x < bitmap.Width(); ++x, out += 4)
            StorePixel(bitmap, row, x, r5g6b5, out);
    }
    return rgba;
}

bool SaveBitmapPng(const Bitmap& bitmap, bool r5g6b5, const std::string& path)
{
    std::vector<uint8_t> rgba = BitmapToRgba(bitmap, r5g6b5);
    return WritePng(path, bitmap.Width(), bitmap.Height(), rgba.data(),
        static_cast<size_t>(bitmap.Width()) * 4);
}

bool SaveWindowPng(HWND window, const std::string& path)
{
    Surface* surface = GetWindowSurface(window);
    if (!surface || surface->width <= 0 || surface->height <= 0)
        return false;
    const Region* shape = GetWindowRgn(window);
    std::vector<uint8_t> rgba;
    rgba.reserve(surface->pixels.size() * 4);
    for (int32_t y = 0; y < surface->height; ++y) {
        for (int32_t x = 0; x < surface->width; ++x) {
            uint32_t pixel = surface->pixels[static_cast<size_t>(y) * surface->width + x];
            // The shape is in logical pixels and the surface in device pixels: at scale 2, columns
            // 6 and 7 both test column 3. Without a shape the whole picture is opaque.
            bool inside = !shape || shape->Contains({ x / surface->scale, y / surface->scale });
            rgba.insert(rgba.end(),
                { static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                    static_cast<uint8_t>(pixel), static_cast<uint8_t>(inside ? 255 : 0) });
        }
    }
    return WritePng(path, surface->width, surface->height, rgba.data(),
        static_cast<size_t>(surface->width) * 4);
}

} // namespace platform
