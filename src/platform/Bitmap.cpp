// Device-dependent bitmaps.
#include "Bitmap.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Creates reference-counted bitmaps and copies raw bytes into and out of their rows. Both creators
// check size and depth before allocating anything and return an empty reference on refusal. They
// share this rounding to 16-bit units, so the stored size is bytes per row times height, and the
// copy functions clip to it. For example, 3 pixels at 24 bits are 72 bits: (72 + 15) / 16 = 5
// units, or 10 bytes, the last one padding.
int32_t RowBytesFor(int32_t width, uint32_t bitsPerPixel)
{
    return static_cast<int32_t>((int64_t { width } * bitsPerPixel + 15) / 16 * 2);
}

} // namespace

HBITMAP CreateBitmap(
    int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits)
{
    static constexpr uint32_t kDepths[] = { 1, 4, 8, 16, 24, 32 };
    if (planes != 1
        || std::find(std::begin(kDepths), std::end(kDepths), bitsPerPixel) == std::end(kDepths))
        return {};
    // The area is limited apart from the sides: 16384 x 16384 passes both side limits but exceeds
    // kMaxPixels. The product is taken in 64 bits so that it cannot overflow.
    if (width < 0 || height < 0 || width > Bitmap::kMaxSide || height > Bitmap::kMaxSide
        || int64_t { width } * height > Bitmap::kMaxPixels)
        return {};
    if (width == 0 || height == 0) {
        // An empty size gives the system's 1 x 1 monochrome bitmap.
        width = height = 1;
        bitsPerPixel = 1;
        // The caller's buffer describes an empty image, so the 2 bytes of the substitute row must
        // not be read from it.
        bits = nullptr;
    }
    HBITMAP bitmap(new Bitmap);
    bitmap->m_width = width;
    bitmap->m_height = height;
    bitmap->m_bitsPerPixel = static_cast<int32_t>(bitsPerPixel);
    bitmap->m_bytesPerRow = RowBytesFor(width, bitsPerPixel);
    // The allocator leaves these bytes uninitialised, so one of the two branches below has to
    // write them all.
    bitmap->m_bits.resize(static_cast<size_t>(bitmap->m_bytesPerRow) * static_cast<size_t>(height));
    // No length comes with `bits`: the caller must supply at least the full padded size.
    if (bits)
        std::memcpy(bitmap->m_bits.data(), bits, bitmap->m_bits.size());
    else
        std::memset(bitmap->m_bits.data(), 0, bitmap->m_bits.size());
    return bitmap;
}

HBITMAP CreateBitmapFromRows(
    int32_t width, int32_t height, uint32_t bitsPerPixel, PixelBuffer&& rows)
{
    if (width <= 0 || height <= 0 || width > Bitmap::kMaxSide || height > Bitmap::kMaxSide
        || (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32 && bitsPerPixel != 8)
        || rows.size()
            != static_cast<size_t>(RowBytesFor(width, bitsPerPixel)) * static_cast<size_t>(height))
        return {};
    HBITMAP bitmap(new Bitmap);
    bitmap->m_width = width;
    bitmap->m_height = height;
    bitmap->m_bitsPerPixel = static_cast<int32_t>(bitsPerPixel);
    bitmap->m_bytesPerRow = RowBytesFor(width, bitsPerPixel);
    // The pixels change owner without a copy; a refusal above leaves the caller's buffer
    // untouched.
    bitmap->m_bits = std::move(rows);
    return bitmap;
}

int32_t SetBitmapBits(Bitmap& bitmap, uint32_t size, const void* bits)
{
    // Bytes beyond `count` keep their old values, and a count may end in the middle of a row.
    size_t count = std::min<size_t>(size, bitmap.SizeInBytes());
    if (bits && count > 0)
        std::memcpy(bitmap.Bits(), bits, count);
    return static_cast<int32_t>(count);
}

int32_t GetBitmapBits(const Bitmap& bitmap, int32_t size, void* bits)
{
    // A negative size must stop here, as the cast below would turn it into a huge one.
    if (size <= 0 || !bits)
        return 0;
    size_t count = std::min<size_t>(static_cast<size_t>(size), bitmap.SizeInBytes());
    std::memcpy(bits, bitmap.Bits(), count);
    return static_cast<int32_t>(count);
}

int32_t GetObject(const Bitmap& bitmap, BITMAP* description)
{
    if (description) {
        description->bmType = 0;
        description->bmWidth = bitmap.Width();
        description->bmHeight = bitmap.Height();
        description->bmWidthBytes = bitmap.BytesPerRow();
        description->bmPlanes = 1;
        description->bmBitsPixel = static_cast<uint16_t>(bitmap.BitsPerPixel());
        // The pixels are not exposed through the description; GetBitmapBits copies them out.
        description->bmBits = nullptr;
    }
    return sizeof(BITMAP);
}

} // namespace platform
