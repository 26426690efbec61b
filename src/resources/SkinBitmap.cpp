// Skin images turned into bitmaps in the desktop's pixel layout.
#include "SkinBitmap.h"

#include "Image.h"
#include "platform/Backend.h"

#include <cstring>

namespace resources {

namespace {

// The pixel format matching the desktop: 16-bit desktops are R5G6B5 or X1R5G5B5, 8-bit ones
// get the indices unchanged, everything else 32-bit blue, green, red, alpha.
int32_t DesktopFormat()
{
    switch (platform::DesktopBitsPerPixel) {
    case 8:
        return kFormatIndexed;
    case 16:
        return platform::DesktopIsR5G6B5 ? kFormatRgb565 : kFormatArgb1555;
    case 24:
        return kFormatBgr24;
    default:
        return kFormatBgra32;
    }
}

} // namespace

platform::HBITMAP DecodeToBitmap(IResource& provider, std::unique_ptr<MemeStream> stream)
{
    cImage image;
    image.Load(stream.get(), kSourceAny);
    image.Convert(DesktopFormat());
    uint32_t depth = platform::DesktopBitsPerPixel == 8 || platform::DesktopBitsPerPixel == 16
            || platform::DesktopBitsPerPixel == 24
        ? static_cast<uint32_t>(platform::DesktopBitsPerPixel)
        : 32;
    platform::HBITMAP bitmap = platform::CreateBitmap(image.width, image.height, 1, depth, nullptr);
    if (bitmap && !image.pixels.empty() && static_cast<uint32_t>(image.bitsPerPixel) == depth) {
        // The picture's rows have no padding; the bitmap's are padded to 2 bytes, which only
        // differs for odd widths at 8 and 24 bits.
        size_t rowBytes = image.RowBytes();
        if (static_cast<size_t>(bitmap->BytesPerRow()) == rowBytes) {
            platform::SetBitmapBits(
                *bitmap, static_cast<uint32_t>(image.pixels.size()), image.pixels.data());
        } else {
            for (int32_t y = 0; y < image.height; ++y)
                std::memcpy(bitmap->Bits() + static_cast<size_t>(bitmap->BytesPerRow()) * y,
                    &image.pixels[rowBytes * static_cast<size_t>(y)], rowBytes);
        }
    }
    provider.Release(std::move(stream));
    return bitmap;
}

platform::HBITMAP LoadSkinBitmap(IResource& provider, const InternedString& name)
{
    std::unique_ptr<MemeStream> stream = provider.Open(name);
    if (!stream) {
        // Cut at the last "." after the first character and try the three image extensions.
        std::u16string base = name.ToU16String();
        size_t dot = base.rfind(u'.');
        if (dot != std::u16string::npos && dot > 0)
            base.resize(dot);
        for (const char16_t* extension : { u"jpg", u"png", u"bmp" }) {
            stream = provider.Open(InternedString(base + u"." + extension));
            if (stream)
                break;
        }
        if (!stream)
            return {};
    }
    return DecodeToBitmap(provider, std::move(stream));
}

platform::HBITMAP LoadSkinBitmap(const InternedString& name)
{
    CZipResource* resources = SkinResources();
    return resources ? LoadSkinBitmap(*resources, name) : platform::HBITMAP {};
}

} // namespace resources
