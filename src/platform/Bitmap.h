// Device-dependent bitmaps: pixel rows in one of the display's layouts, created and filled the
// way the system's bitmap calls do it.
#pragma once

#include "base/RefCount.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

// Leaves new elements uninitialised: pixel buffers are always written in full before they are
// read, and zero-filling megabytes first would double the cost of decoding an image.
template <typename T> struct DefaultInitAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <typename U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Pixel rows; see DefaultInitAllocator.
using PixelBuffer = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

// The description of a bitmap returned by GetObject.
struct BITMAP {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0; // bytes per row
    uint16_t bmPlanes = 1;
    uint16_t bmBitsPixel = 0;
    void* bmBits = nullptr;
};

// A bitmap's pixels, top row first. Rows are padded to a multiple of 2 bytes, as the system's
// device-dependent bitmaps are; 32- and 16-bit rows therefore have no padding.
class Bitmap final : public base::RefCount {
public:
    // Largest side and pixel count a bitmap may have (a 32-bit bitmap of the largest size
    // takes 256 MB; skins use a few megabytes).
    static constexpr int32_t kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = 64ll * 1024 * 1024;

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t BitsPerPixel() const { return m_bitsPerPixel; }
    int32_t BytesPerRow() const { return m_bytesPerRow; }
    uint8_t* Bits() { return m_bits.data(); }
    const uint8_t* Bits() const { return m_bits.data(); }
    size_t SizeInBytes() const { return m_bits.size(); }
    // Pixels per logical pixel: bitmaps made for a window of a scaled screen hold its device
    // pixels, and drawing on them takes logical coordinates (Width() and Height() stay in
    // pixels). Images and bitmaps made from bits are 1.
    int32_t Scale() const { return m_scale; }
    void SetScale(int32_t scale) { m_scale = scale; }

private:
    friend base::Ref<Bitmap> CreateBitmap(int32_t, int32_t, uint32_t, uint32_t, const void*);
    friend base::Ref<Bitmap> CreateBitmapFromRows(int32_t, int32_t, uint32_t, PixelBuffer&&);
    Bitmap() = default;

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bitsPerPixel = 0;
    int32_t m_bytesPerRow = 0;
    int32_t m_scale = 1;
    PixelBuffer m_bits;
};

using HBITMAP = base::Ref<Bitmap>;

// A bitmap of the given size and depth (1, 4, 8, 16, 24 or 32 bits, one plane), filled from
// `bits` (rows in the bitmap's own padded layout) or with zeros. A size of 0 gives a bitmap of
// 1 x 1 pixel in 1 bit, as the system does; a negative or too large size or another depth gives
// none.
HBITMAP CreateBitmap(
    int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits);
// A bitmap that takes over `rows`, which must hold exactly its padded rows (else none).
HBITMAP CreateBitmapFromRows(
    int32_t width, int32_t height, uint32_t bitsPerPixel, PixelBuffer&& rows);
// Copies up to `size` bytes into the bitmap's rows; returns the number copied.
int32_t SetBitmapBits(Bitmap& bitmap, uint32_t size, const void* bits);
// Copies up to `size` bytes of the bitmap's rows out; returns the number copied.
int32_t GetBitmapBits(const Bitmap& bitmap, int32_t size, void* bits);
// Fills the description; returns the size of BITMAP.
int32_t GetObject(const Bitmap& bitmap, BITMAP* description);

} // namespace platform
