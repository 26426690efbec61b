// The in-memory picture decoded from a skin image, and its loaders.
#pragma once

#include "MemeStream.h"
#include "platform/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace resources {

// Pixel formats; the kinds of Convert use the same numbers.
enum ImageFormat : int32_t {
    kFormatNone = 0,
    kFormatIndexed = 1, // 8 bits: an index into the palette
    kFormatBgr24 = 2, // blue, green, red
    kFormatBgra32 = 3, // blue, green, red, alpha
    kFormatArgb1555 = 4, // 16 bits: alpha flag, 5 bits each of red, green, blue
    kFormatRgb565 = 5, // 16 bits: 5 red, 6 green, 5 blue
};

// Which loader filled a picture; also the kinds accepted by Load.
enum ImageSource : int32_t {
    kSourceAny = 0,
    kSourceBmp = 1,
    kSourceJpeg = 2,
    kSourcePcx = 3,
    kSourcePng = 4,
    kSourceTga = 5,
};

// A picture: rows of pixels top row first, with no padding, colours stored blue, green, red,
// alpha (a palette entry read little-endian is 0xAARRGGBB).
class cImage {
public:
    // Largest side and pixel count accepted from a file (the same limits as bitmaps).
    static constexpr int32_t kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = 64ll * 1024 * 1024;

    cImage() = default;
    cImage(const cImage&) = delete;
    cImage& operator=(const cImage&) = delete;
    virtual ~cImage();

    // Empties the picture and sets it up for the depth raised to 1, 4, 8, 24 or 32 bits
    // (1 to 8 bits are stored as one palette index per byte). False for a size out of range.
    bool Allocate(int32_t bitsPerPixel, int32_t width, int32_t height, int32_t source);
    // Decodes `stream` from its start with the loader of `source` (0: every loader in turn).
    // The picture must be empty.
    bool Load(MemeStream* stream, int32_t source);
    // Converts the pixels to format `kind` (2 to 5).
    bool Convert(int32_t kind);
    // Writes the pixels converted to `kind` (or copied, for the picture's own format) into
    // `height` rows of `stride` bytes at `out`; false where Convert would fail.
    bool ConvertInto(int32_t kind, uint8_t* out, size_t stride) const;
    // Bytes per pixel of format `kind`.
    static size_t BytesPerPixel(int32_t kind);
    // Frees the buffers and resets every field.
    void Clear();
    // Row size of the stored pixels in bytes.
    size_t RowBytes() const
    {
        return static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8);
    }

    int32_t sourceKind = 0;
    int32_t format = kFormatNone;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t paletteSize = 0;
    bool hasAlpha = false;
    platform::PixelBuffer pixels; // written in full by whoever allocates it
    std::vector<uint32_t> palette;

protected:
    // Hands the loaded fields and buffers over to `target` (moved, not copied), leaving this
    // picture empty.
    void MoveTo(cImage& target);
};

// Windows BMP files: 1, 4, 8, 24 and 32 bits, uncompressed.
class cImageBMP : public cImage {
public:
    bool Decode(MemeStream& stream);
};

// JPEG files through libjpeg: greyscale and RGB.
class cImageJPG : public cImage {
public:
    bool Decode(MemeStream& stream);
};

// PNG files through libpng.
class cImagePNG : public cImage {
public:
    bool Decode(MemeStream& stream);
};

// PCX and TGA files have no loader: nothing is ever decoded.
class cImagePCX : public cImage {
public:
    bool Decode(MemeStream&) { return false; }
};

class cImageTGA : public cImage {
public:
    bool Decode(MemeStream&) { return false; }
};

} // namespace resources
