// The in-memory picture: set-up, loading through the loaders, and pixel conversions.
#include "Image.h"

#include <cstring>
#include <utility>

namespace resources {

namespace {

// The 32-bit value of a source pixel (0xAARRGGBB) for the formats that can be converted.
struct PixelReader {
    const cImage& image;

    // `index` counts pixels, not bytes; each case scales it to its own format. The 16-bit formats
    // must be ruled out beforehand, as they would land in the four-byte default.
    uint32_t operator()(size_t index) const
    {
        const uint8_t* p;
        switch (image.format) {
        case kFormatIndexed: {
            uint8_t entry = image.pixels[index];
            // An index past the palette reads as 0, transparent black, instead of running off the
            // vector.
            return entry < image.palette.size() ? image.palette[entry] : 0;
        }
        case kFormatBgr24:
            p = &image.pixels[index * 3];
            return 0xFF000000u | uint32_t { p[2] } << 16 | uint32_t { p[1] } << 8 | p[0];
        default:
            p = &image.pixels[index * 4];
            return uint32_t { p[3] } << 24 | uint32_t { p[2] } << 16 | uint32_t { p[1] } << 8
                | p[0];
        }
    }
};

// Alpha shrinks to one flag, set for any value but 0, and each colour keeps its top 5 bits:
// 0xFF804020 gives 0x8000 | 16 << 10 | 8 << 5 | 4, which is 0xC104.
uint16_t To1555(uint32_t argb)
{
    uint32_t red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    return static_cast<uint16_t>(
        ((argb >> 24) != 0 ? 0x8000 : 0) | (red / 8) << 10 | (green / 8) << 5 | (blue / 8));
}

// Alpha is dropped, and green keeps 6 bits against 5 for the others: 0xFF804020 gives 16, 16 and
// 4, packed as 0x8204.
uint16_t To565(uint32_t argb)
{
    uint32_t red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    return static_cast<uint16_t>((red / 8) << 11 | (green / 4) << 5 | (blue / 8));
}

// Writes every pixel of `image` through `store(out, argb)`, rows `stride` bytes apart.
template <typename Store>
void ConvertPixels(const cImage& image, uint8_t* out, size_t stride, size_t outBytes, Store store)
{
    PixelReader read { image };
    size_t width = static_cast<size_t>(image.width);
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
        uint8_t* target = out + stride * y;
        size_t index = width * y;
        if (image.format == kFormatBgr24) {
            // The common case (JPEG and RGB PNG to a 32-bit desktop) without the format switch.
            const uint8_t* p = &image.pixels[index * 3];
            for (size_t x = 0; x < width; ++x, p += 3, target += outBytes)
                store(
                    target, 0xFF000000u | uint32_t { p[2] } << 16 | uint32_t { p[1] } << 8 | p[0]);
            continue;
        }
        for (size_t x = 0; x < width; ++x, target += outBytes)
            store(target, read(index + x));
    }
}

// 24 to 32 bits, the conversion of every JPEG on a 32-bit desktop: each pixel is read as four
// bytes (the fourth belongs to the next pixel and is replaced by alpha 255), except the last one
// of the buffer.
void CopyBgrToBgra(const cImage& image, uint8_t* out, size_t stride)
{
    size_t width = static_cast<size_t>(image.width);
    size_t height = static_cast<size_t>(image.height);
    const uint8_t* source = image.pixels.data();
    for (size_t y = 0; y < height; ++y) {
        uint8_t* target = out + stride * y;
        const uint8_t* p = source + width * 3 * y;
        // Only the very last pixel has no byte after it, so just the last row stops one short.
        // With 2 x 2 pixels the buffer holds 12 bytes: the pixel at 6 may read bytes 6 to 9, but
        // the one at 9 would reach byte 12.
        size_t safe = y + 1 < height ? width : width - 1;
        for (size_t x = 0; x < safe; ++x, p += 3, target += 4) {
            uint32_t value;
            std::memcpy(&value, p, 4);
            // On a little-endian machine the top byte is the fourth in memory, so this overwrites
            // the byte borrowed from the next pixel.
            value |= 0xFF000000u;
            std::memcpy(target, &value, 4);
        }
        if (safe < width) {
            target[0] = p[0], target[1] = p[1], target[2] = p[2], target[3] = 255;
        }
    }
}

struct StoreBgr {
    void operator()(uint8_t* out, uint32_t argb) const
    {
        out[0] = static_cast<uint8_t>(argb);
        out[1] = static_cast<uint8_t>(argb >> 8);
        out[2] = static_cast<uint8_t>(argb >> 16);
    }
};

struct StoreBgra {
    void operator()(uint8_t* out, uint32_t argb) const
    {
        std::memcpy(out, &argb, 4); // little-endian: blue, green, red, alpha
    }
};

struct Store1555 {
    void operator()(uint8_t* out, uint32_t argb) const
    {
        uint16_t value = To1555(argb);
        std::memcpy(out, &value, 2);
    }
};

struct Store565 {
    void operator()(uint8_t* out, uint32_t argb) const
    {
        uint16_t value = To565(argb);
        std::memcpy(out, &value, 2);
    }
};

} // namespace

cImage::~cImage() = default;

void cImage::Clear()
{
    sourceKind = 0;
    format = kFormatNone;
    width = height = bitsPerPixel = paletteSize = 0;
    hasAlpha = false;
    // Swapping with an empty temporary lets go of the memory; clear() would keep the capacity.
    platform::PixelBuffer().swap(pixels);
    std::vector<uint32_t>().swap(palette);
}

bool cImage::Allocate(int32_t depth, int32_t newWidth, int32_t newHeight, int32_t source)
{
    // Clearing first means that a refused size leaves an empty picture, not the previous one.
    Clear();
    if (newWidth <= 0 || newHeight <= 0 || newWidth > kMaxSide || newHeight > kMaxSide
        || int64_t { newWidth } * newHeight > kMaxPixels)
        return false;
    int32_t entries = 0;
    if (depth <= 1)
        entries = 2;
    else if (depth <= 4)
        entries = 16;
    else if (depth <= 8)
        entries = 256;
    // Depths between the steps go up to the next one: 5 gives 256 entries, 16 gives 24 bits.
    // Indexed pictures are stored at 8 bits per pixel even for a depth of 1.
    format = entries ? kFormatIndexed : depth <= 24 ? kFormatBgr24 : kFormatBgra32;
    bitsPerPixel = entries ? 8 : depth <= 24 ? 24 : 32;
    hasAlpha = format == kFormatBgra32;
    width = newWidth;
    height = newHeight;
    sourceKind = source;
    // RowBytes() works from width and bitsPerPixel, so both must be set by now.
    pixels.resize(RowBytes() * static_cast<size_t>(height));
    // The palette gets its full length in zeros, so a loader may fill fewer entries and lower
    // paletteSize, as the BMP one does, and the unused indices still read as 0.
    palette.assign(static_cast<size_t>(entries), 0);
    paletteSize = entries;
    return true;
}

void cImage::MoveTo(cImage& target)
{
    target.sourceKind = sourceKind;
    target.format = format;
    target.width = width;
    target.height = height;
    target.bitsPerPixel = bitsPerPixel;
    target.paletteSize = paletteSize;
    target.hasAlpha = hasAlpha;
    target.pixels = std::move(pixels);
    target.palette = std::move(palette);
    // The moves cover only the buffers; this also resets the plain fields, which would otherwise
    // describe pixels that are gone.
    Clear();
}

bool cImage::Load(MemeStream* stream, int32_t source)
{
    if (!stream || !pixels.empty() || !palette.empty())
        return false;
    // Each loader decodes into itself and hands over its result only on success, so a failed try
    // leaves this picture empty and the next kind can still pass the check above.
    auto attempt = [&](auto loader) {
        if (!loader.Decode(*stream))
            return false;
        loader.MoveTo(*this);
        return true;
    };
    switch (source) {
    case kSourceAny:
        for (int32_t kind = kSourceBmp; kind <= kSourceTga; ++kind)
            if (Load(stream, kind))
                return true;
        return false;
    case kSourceBmp:
        return attempt(cImageBMP {});
    case kSourceJpeg:
        return attempt(cImageJPG {});
    case kSourcePcx:
        return attempt(cImagePCX {});
    case kSourcePng:
        return attempt(cImagePNG {});
    case kSourceTga:
        return attempt(cImageTGA {});
    default:
        return false;
    }
}

size_t cImage::BytesPerPixel(int32_t kind)
{
    switch (kind) {
    case kFormatIndexed:
        return 1;
    case kFormatBgr24:
        return 3;
    case kFormatBgra32:
        return 4;
    default:
        // The two 16-bit formats, but also the answer for a number that is no format, so `kind`
        // has to be checked elsewhere.
        return 2;
    }
}

// Rows start `stride` bytes apart and the bytes between them stay untouched; a stride below width
// * BytesPerPixel(kind) would make rows overlap.
bool cImage::ConvertInto(int32_t kind, uint8_t* out, size_t stride) const
{
    if (pixels.empty())
        return false;
    size_t rowBytes = static_cast<size_t>(width) * BytesPerPixel(kind);
    // Standing before the format check, this still copies indexed and 16-bit pictures as they are,
    // though the check refuses indexed as a target and 16 bits as a source.
    if (kind == format) {
        for (size_t y = 0; y < static_cast<size_t>(height); ++y)
            std::memcpy(out + stride * y, &pixels[RowBytes() * y], rowBytes);
        return true;
    }
    if (kind < kFormatBgr24 || kind > kFormatRgb565 || format < kFormatIndexed
        || format > kFormatBgra32)
        return false;
    switch (kind) {
    case kFormatBgr24:
        ConvertPixels(*this, out, stride, 3, StoreBgr {});
        break;
    case kFormatBgra32:
        if (format == kFormatBgr24) {
            CopyBgrToBgra(*this, out, stride);
            break;
        }
        ConvertPixels(*this, out, stride, 4, StoreBgra {});
        break;
    case kFormatArgb1555:
        ConvertPixels(*this, out, stride, 2, Store1555 {});
        break;
    default:
        ConvertPixels(*this, out, stride, 2, Store565 {});
        break;
    }
    return true;
}

bool cImage::Convert(int32_t kind)
{
    if (pixels.empty())
        return false;
    if (kind == format)
        return true;
    size_t rowBytes = static_cast<size_t>(width) * BytesPerPixel(kind);
    // The conversion goes to a second buffer, so a refused kind leaves the picture as it was.
    platform::PixelBuffer converted(rowBytes * static_cast<size_t>(height));
    if (!ConvertInto(kind, converted.data(), rowBytes))
        return false;
    pixels = std::move(converted);
    format = kind;
    // RowBytes() depends on this, so it must change together with the pixels.
    bitsPerPixel = static_cast<int32_t>(BytesPerPixel(kind) * 8);
    // Only the 32-bit layout keeps an alpha channel.
    hasAlpha = kind == kFormatBgra32;
    return true;
}

} // namespace resources
