// CRegionCreator: the pixel scan, the cache and the mask.
#include "RegionCreator.h"

#include "base/Charset.h"
#include "platform/FileSystem.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace ui {

namespace {

using platform::COLORREF;
using platform::HBITMAP;
using platform::HDC;

// A region cache is a few kilobytes; one of more is not ours.
constexpr size_t kMaxCacheSize = 16 * 1024 * 1024;

// Gives whole seconds, or -1 when the file cannot be examined, which LoadCache takes as having no
// cache.
int64_t ModificationTime(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : -1;
}

// The pixels of a bitmap as COLORREFs through a memory DC (for depths the scan does not read
// directly), and the key colour as the same depth stores it.
std::vector<COLORREF> ColourPixels(const HBITMAP& bitmap, COLORREF& key)
{
    int32_t width = bitmap->Width(), height = bitmap->Height();
    HDC dc = platform::CreateCompatibleDC(nullptr);
    platform::SelectObject(dc, bitmap);
    std::vector<COLORREF> pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Goes row by row, so pixel (x, y) ends up at y * width + x, the index CreateRegion uses. The
    // mask keeps the 24 colour bits, as it does for the key below, so that the two compare equal.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back(platform::GetPixel(dc, x, y) & 0xFFFFFF);
    platform::DeleteDC(dc);
    // A shallow bitmap may hold only a near match of the key. Painting the key into one pixel of
    // the same depth and reading it back gives the colour that the stored pixels really have;
    // comparing with the unrounded key could miss them all.
    HBITMAP probe
        = platform::CreateBitmap(1, 1, 1, static_cast<uint32_t>(bitmap->BitsPerPixel()), nullptr);
    HDC probeDc = platform::CreateCompatibleDC(nullptr);
    platform::SelectObject(probeDc, probe);
    platform::FillRect(probeDc, { 0, 0, 1, 1 }, platform::CreateSolidBrush(key));
    key = platform::GetPixel(probeDc, 0, 0) & 0xFFFFFF;
    platform::DeleteDC(probeDc);
    return pixels;
}

// One row's runs of inside pixels as rectangles.
template <typename Inside>
void AddRuns(platform::Region& region, int32_t y, int32_t width, Inside inside)
{
    int32_t start = -1;
    // Runs one step past the last pixel to close a run that touches the right edge. With width 5
    // and pixels 1, 2 and 4 inside, x = 3 adds columns 1 up to 3 and the extra step x = 5 adds 4
    // up to 5, right ends excluded.
    for (int32_t x = 0; x <= width; ++x) {
        // The width test comes first so that inside is not called for the extra step, which would
        // read beyond the row.
        bool in = x < width && inside(x);
        if (in && start < 0)
            start = x;
        if (!in && start >= 0) {
            region.Union(platform::RECT { start, y, x, y + 1 });
            start = -1;
        }
    }
}

} // namespace

// Maps an image name to its cache file, such as images/main.bmp to skin/images/main.rgn. An empty
// result means the image gets no cache: LoadCache and CreateRegion both skip the file work for an
// empty path.
std::string RegionCachePath(const std::u16string& imageName)
{
    // Separators are unified before the checks, which look for the forward slash only.
    std::string name = platform::NormalizeSeparators(base::ToUtf8(imageName));
    if (name.empty() || name[0] == '/')
        return {};
    // Rejects a name if one whole part is two dots, as in a/../b; a part like a..b passes. The
    // bound includes name.size(), so the empty part after a final slash is visited too.
    for (size_t at = 0; at <= name.size();) {
        size_t end = name.find('/', at);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(at, end - at, "..") == 0 && end - at == 2)
            return {};
        at = end + 1;
    }
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    // A dot counts as the start of an extension only after the last slash: a.b/main stays whole,
    // while a.b/main.png becomes a.b/main.
    std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash)
        ? name
        : name.substr(0, dot);
    // Names with nothing before the extension, such as .png or dir/.png, have no usable stem.
    if (stem.empty() || stem.back() == '/')
        return {};
    return "skin/" + stem + ".rgn";
}

CRegionCreator::CRegionCreator(std::string cachePath, int64_t sourceTime)
    : m_cachePath(std::move(cachePath))
    , m_sourceTime(sourceTime)
{
}

std::unique_ptr<platform::Region> CRegionCreator::LoadCache(int32_t width, int32_t height) const
{
    if (m_cachePath.empty())
        return nullptr;
    int64_t cacheTime = ModificationTime(m_cachePath);
    // A cache as old as the image still counts as current; only an older one is passed over.
    if (cacheTime < 0 || cacheTime < m_sourceTime)
        return nullptr;
    std::optional<std::string> bytes = platform::ReadRegularFile(m_cachePath, kMaxCacheSize);
    if (!bytes)
        return nullptr;
    std::unique_ptr<platform::Region> region = platform::Region::ExtCreateRegion(
        reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    // Data that yields no region, or an empty one, leads to a new scan instead of an error.
    if (!region || region->IsEmpty())
        return nullptr;
    platform::RECT bounds = region->Bounds();
    if (bounds.left < 0 || bounds.top < 0 || bounds.right > width || bounds.bottom > height)
        return nullptr; // made for another image
    return region;
}

// Returns the cached region or scans the pixels, and null when there is no bitmap or no pixel lies
// inside. Width and height are set before either path, so they are valid even when an existing
// bitmap gives null.
std::unique_ptr<platform::Region> CRegionCreator::CreateRegion(
    const HBITMAP& bitmap, COLORREF key, int32_t& width, int32_t& height)
{
    if (!bitmap)
        return nullptr;
    width = bitmap->Width();
    height = bitmap->Height();
    if (std::unique_ptr<platform::Region> cached = LoadCache(width, height))
        return cached;

    auto region = std::make_unique<platform::Region>();
    int32_t depth = bitmap->BitsPerPixel();
    const uint8_t* bits = bitmap->Bits();
    int32_t stride = bitmap->BytesPerRow();
    if (depth == 32) {
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = bits + static_cast<size_t>(y) * stride;
            // The fourth byte, alpha, decides alone and the key is not used: 128 is inside, 127 is
            // outside.
            AddRuns(*region, y, width, [&](int32_t x) { return row[x * 4 + 3] > 127; });
        }
    } else if (depth == 24) {
        // Inside is every colour but the key (memory order blue, green, red).
        for (int32_t y = 0; y < height; ++y) {
            // Steps by the stride, not by width * 3, as rows can carry padding.
            const uint8_t* row = bits + static_cast<size_t>(y) * stride;
            AddRuns(*region, y, width, [&](int32_t x) {
                const uint8_t* pixel = row + x * 3;
                // Puts the bytes in COLORREF order with red lowest: 0x10, 0x20, 0x30 in memory
                // become 0x102030.
                COLORREF colour = pixel[2] | (pixel[1] << 8) | (pixel[0] << 16);
                return colour != key;
            });
        }
    } else {
        // Also changes the local key to its stored form, so this must run before the comparisons
        // below.
        std::vector<COLORREF> pixels = ColourPixels(bitmap, key);
        for (int32_t y = 0; y < height; ++y)
            AddRuns(*region, y, width, [&](int32_t x) {
                return pixels[static_cast<size_t>(y) * static_cast<size_t>(width)
                           + static_cast<size_t>(x)]
                    != key;
            });
    }
    // Leaves before the save, so no empty region is ever written to the cache.
    if (region->IsEmpty())
        return nullptr;
    if (!m_cachePath.empty()) {
        std::vector<uint8_t> data = region->GetRegionData();
        // Cuts off the file name to get the folder, which must exist before the write. The result
        // of the write is not looked at: the caller gets its region even if saving fails.
        platform::CreateFolder(m_cachePath.substr(0, m_cachePath.rfind('/')));
        platform::WriteFileAtomically(
            m_cachePath, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    return region;
}

// Makes a one-bit bitmap of the image's size. With black as the background colour, only pure black
// pixels become 1; a colour such as (1, 0, 0) already gives 0. A null image gives a null mask.
HBITMAP CRegionCreator::CreateTransparencyMask(const HBITMAP& image)
{
    if (!image)
        return HBITMAP();
    HBITMAP mask = platform::CreateBitmap(image->Width(), image->Height(), 1, 1, nullptr);
    HDC source = platform::CreateCompatibleDC(nullptr);
    HDC target = platform::CreateCompatibleDC(nullptr);
    platform::SelectObject(source, image);
    platform::SelectObject(target, mask);
    // To monochrome: pixels of the background colour become 1, all others 0.
    platform::SetBkColor(source, platform::RGB(0, 0, 0));
    platform::BitBlt(
        target, 0, 0, image->Width(), image->Height(), source, 0, 0, platform::SRCCOPY);
    platform::DeleteDC(source);
    platform::DeleteDC(target);
    return mask;
}

} // namespace ui
