// Skin images turned into bitmaps in the desktop's pixel layout.
#include "SkinBitmap.h"

#include "Image.h"
#include "platform/Backend.h"

#include <algorithm>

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
    provider.Release(std::move(stream));
    int32_t kind = DesktopFormat();
    uint32_t depth = static_cast<uint32_t>(cImage::BytesPerPixel(kind) * 8);
    if (image.pixels.empty() || (kind == kFormatIndexed && image.format != kFormatIndexed))
        return platform::CreateBitmap(image.width, image.height, 1, depth, nullptr);
    // The bitmap's rows are padded to 2 bytes; the picture's only differ from that for odd
    // widths at 8 and 24 bits. The converted rows are written straight into the bitmap's
    // buffer, and a picture that is already in the desktop's layout hands its buffer over.
    size_t stride = (static_cast<size_t>(image.width) * depth + 15) / 16 * 2;
    if (image.format == kind && stride == image.RowBytes())
        return platform::CreateBitmapFromRows(
            image.width, image.height, depth, std::move(image.pixels));
    platform::PixelBuffer rows(stride * static_cast<size_t>(image.height));
    if (stride != static_cast<size_t>(image.width) * (depth / 8))
        std::fill(rows.begin(), rows.end(), 0); // the padding bytes
    image.ConvertInto(kind, rows.data(), stride);
    return platform::CreateBitmapFromRows(image.width, image.height, depth, std::move(rows));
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
