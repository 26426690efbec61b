// The in-memory picture: set-up, loading through the loaders, and pixel conversions.
#include "Image.h"

#include <utility>

namespace resources {

namespace {

// The 32-bit value of a source pixel (0xAARRGGBB) for the formats that can be converted.
struct PixelReader {
    const cImage& image;

    uint32_t operator()(size_t index) const
    {
        const uint8_t* p;
        switch (image.format) {
        case kFormatIndexed: {
            uint8_t entry = image.pixels[index];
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

uint16_t To1555(uint32_t argb)
{
    uint32_t red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    return static_cast<uint16_t>(
        ((argb >> 24) != 0 ? 0x8000 : 0) | (red / 8) << 10 | (green / 8) << 5 | (blue / 8));
}

uint16_t To565(uint32_t argb)
{
    uint32_t red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    return static_cast<uint16_t>((red / 8) << 11 | (green / 4) << 5 | (blue / 8));
}

// Writes every pixel of `image` through `store(out, argb)` into rows of `outBytes` per pixel.
template <typename Store>
std::vector<uint8_t> ConvertPixels(const cImage& image, size_t outBytes, Store store)
{
    size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<uint8_t> out(count * outBytes);
    PixelReader read { image };
    uint8_t* target = out.data();
    if (image.format == kFormatBgr24) {
        // The common case (JPEG and RGB PNG to a 32-bit desktop) without the format switch.
        const uint8_t* p = image.pixels.data();
        for (size_t i = 0; i < count; ++i, p += 3, target += outBytes)
            store(target, 0xFF000000u | uint32_t { p[2] } << 16 | uint32_t { p[1] } << 8 | p[0]);
        return out;
    }
    for (size_t i = 0; i < count; ++i, target += outBytes)
        store(target, read(i));
    return out;
}

} // namespace

cImage::~cImage() = default;

void cImage::Clear()
{
    sourceKind = 0;
    format = kFormatNone;
    width = height = bitsPerPixel = paletteSize = 0;
    hasAlpha = false;
    std::vector<uint8_t>().swap(pixels);
    std::vector<uint32_t>().swap(palette);
}

bool cImage::Allocate(int32_t depth, int32_t newWidth, int32_t newHeight, int32_t source)
{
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
    format = entries ? kFormatIndexed : depth <= 24 ? kFormatBgr24 : kFormatBgra32;
    bitsPerPixel = entries ? 8 : depth <= 24 ? 24 : 32;
    hasAlpha = format == kFormatBgra32;
    width = newWidth;
    height = newHeight;
    sourceKind = source;
    pixels.assign(RowBytes() * static_cast<size_t>(height), 0);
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
    Clear();
}

bool cImage::Load(MemeStream* stream, int32_t source)
{
    if (!stream || !pixels.empty() || !palette.empty())
        return false;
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

bool cImage::Convert(int32_t kind)
{
    if (pixels.empty())
        return false;
    if (kind == format)
        return true;
    if (kind < kFormatBgr24 || kind > kFormatRgb565 || format < kFormatIndexed
        || format > kFormatBgra32)
        return false;
    switch (kind) {
    case kFormatBgr24:
        pixels = ConvertPixels(*this, 3, [](uint8_t* out, uint32_t argb) {
            out[0] = static_cast<uint8_t>(argb);
            out[1] = static_cast<uint8_t>(argb >> 8);
            out[2] = static_cast<uint8_t>(argb >> 16);
        });
        bitsPerPixel = 24;
        hasAlpha = false;
        break;
    case kFormatBgra32:
        pixels = ConvertPixels(*this, 4, [](uint8_t* out, uint32_t argb) {
            out[0] = static_cast<uint8_t>(argb);
            out[1] = static_cast<uint8_t>(argb >> 8);
            out[2] = static_cast<uint8_t>(argb >> 16);
            out[3] = static_cast<uint8_t>(argb >> 24);
        });
        bitsPerPixel = 32;
        hasAlpha = true;
        break;
    default: {
        bool rgb565 = kind == kFormatRgb565;
        pixels = ConvertPixels(*this, 2, [rgb565](uint8_t* out, uint32_t argb) {
            uint16_t value = rgb565 ? To565(argb) : To1555(argb);
            out[0] = static_cast<uint8_t>(value);
            out[1] = static_cast<uint8_t>(value >> 8);
        });
        bitsPerPixel = 16;
        hasAlpha = false;
        break;
    }
    }
    format = kind;
    return true;
}

} // namespace resources
