// Window shapes from skin backgrounds: the region of a bitmap's opaque pixels, cached on disk
// beside the skin, and the transparency mask of image-skinned controls.
#pragma once

#include "platform/Raster.h"
#include "platform/Region.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ui {

// The cache path of a skin image's region: "skin/" + the name without its extension + ".rgn".
// Empty for names that would leave the skin folder (absolute, with "..") or have no stem.
std::string RegionCachePath(const std::u16string& imageName);

class CRegionCreator {
public:
    // `cachePath` may be empty (no cache); `sourceTime` is the modification time (seconds) of
    // what the image came from: a cache older than it is stale.
    explicit CRegionCreator(std::string cachePath, int64_t sourceTime = 0);
    virtual ~CRegionCreator() = default;

    // The region of the bitmap's inside pixels: alpha above 127 for 32-bit bitmaps, any colour
    // but the key for the others (converted first when they have fewer than 24 bits). A cache
    // that is valid (it parses, fits the bitmap, is not empty and not older than the source)
    // is used instead of a scan; a scan result is written to the cache. Nothing (and nothing
    // cached) when the region would be empty: an applied empty region would hide the window.
    std::unique_ptr<platform::Region> CreateRegion(
        const platform::HBITMAP& bitmap, platform::COLORREF key, int32_t& width, int32_t& height);

    // A monochrome bitmap of the image's size: 1 where the image is pure black (see-through).
    static platform::HBITMAP CreateTransparencyMask(const platform::HBITMAP& image);

private:
    std::unique_ptr<platform::Region> LoadCache(int32_t width, int32_t height) const;

    std::string m_cachePath;
    int64_t m_sourceTime = 0;
};

} // namespace ui
