// Regions on pixman's region type, whose rectangles are kept in banded order.
#include "Region.h"

#include <vector>

namespace platform {

namespace {

pixman_region32_t FromRect(const RECT& rect)
{
    pixman_region32_t region;
    if (rect.IsEmpty())
        pixman_region32_init(&region);
    else
        pixman_region32_init_rect(&region, rect.left, rect.top, static_cast<unsigned>(rect.Width()),
            static_cast<unsigned>(rect.Height()));
    return region;
}

} // namespace

Region::Region()
{
    pixman_region32_init(&m_region);
}

Region::Region(const RECT& rect)
    : m_region(FromRect(rect))
{
}

Region::Region(const Region& other)
{
    pixman_region32_init(&m_region);
    pixman_region32_copy(&m_region, const_cast<pixman_region32_t*>(&other.m_region));
}

Region& Region::operator=(const Region& other)
{
    if (this != &other)
        pixman_region32_copy(&m_region, const_cast<pixman_region32_t*>(&other.m_region));
    return *this;
}

Region::~Region()
{
    pixman_region32_fini(&m_region);
}

bool Region::IsEmpty() const
{
    return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&m_region));
}

bool Region::Contains(POINT point) const
{
    return pixman_region32_contains_point(
        const_cast<pixman_region32_t*>(&m_region), point.x, point.y, nullptr);
}

RECT Region::Bounds() const
{
    if (IsEmpty())
        return {};
    const pixman_box32_t* box = pixman_region32_extents(const_cast<pixman_region32_t*>(&m_region));
    return { box->x1, box->y1, box->x2, box->y2 };
}

std::vector<RECT> Region::Rects() const
{
    int count = 0;
    const pixman_box32_t* boxes
        = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&m_region), &count);
    std::vector<RECT> rects;
    for (int i = 0; i < count; ++i)
        rects.push_back({ boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2 });
    return rects;
}

void Region::Clear()
{
    pixman_region32_clear(&m_region);
}

void Region::Union(const Region& other)
{
    pixman_region32_union(&m_region, &m_region, const_cast<pixman_region32_t*>(&other.m_region));
}

void Region::Union(const RECT& rect)
{
    Union(Region(rect));
}

void Region::Intersect(const Region& other)
{
    pixman_region32_intersect(
        &m_region, &m_region, const_cast<pixman_region32_t*>(&other.m_region));
}

void Region::Intersect(const RECT& rect)
{
    Intersect(Region(rect));
}

void Region::Subtract(const Region& other)
{
    pixman_region32_subtract(&m_region, &m_region, const_cast<pixman_region32_t*>(&other.m_region));
}

void Region::Subtract(const RECT& rect)
{
    Subtract(Region(rect));
}

void Region::Offset(int32_t dx, int32_t dy)
{
    pixman_region32_translate(&m_region, dx, dy);
}

Region Region::Scaled(int32_t factor) const
{
    if (factor == 1)
        return *this;
    int count = 0;
    const pixman_box32_t* boxes
        = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&m_region), &count);
    std::vector<pixman_box32_t> scaled(boxes, boxes + count);
    for (pixman_box32_t& box : scaled)
        box = { box.x1 * factor, box.y1 * factor, box.x2 * factor, box.y2 * factor };
    Region result;
    pixman_region32_fini(&result.m_region);
    pixman_region32_init_rects(&result.m_region, scaled.data(), count);
    return result;
}

bool Region::operator==(const Region& other) const
{
    return pixman_region32_equal(
        const_cast<pixman_region32_t*>(&m_region), const_cast<pixman_region32_t*>(&other.m_region));
}

namespace {

constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kRectangles = 1; // RDH_RECTANGLES
// A region cache with more rectangles than this is not a region we made (a 16384-pixel-high
// bitmap with alternating pixels would need far fewer rows of runs than this allows).
constexpr uint32_t kMaxRectangles = 16 * 1024 * 1024;

void Put32(std::vector<uint8_t>& out, int64_t value)
{
    uint32_t bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(bits >> shift));
}

uint32_t Get32(const uint8_t* at)
{
    return uint32_t { at[0] } | uint32_t { at[1] } << 8 | uint32_t { at[2] } << 16
        | uint32_t { at[3] } << 24;
}

} // namespace

std::vector<uint8_t> Region::GetRegionData() const
{
    std::vector<RECT> rects = Rects();
    RECT bounds = Bounds();
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + rects.size() * 16);
    Put32(out, kHeaderSize);
    Put32(out, kRectangles);
    Put32(out, static_cast<int64_t>(rects.size()));
    Put32(out, static_cast<int64_t>(rects.size() * 16));
    for (int32_t value : { bounds.left, bounds.top, bounds.right, bounds.bottom })
        Put32(out, value);
    for (const RECT& rect : rects)
        for (int32_t value : { rect.left, rect.top, rect.right, rect.bottom })
            Put32(out, value);
    return out;
}

std::unique_ptr<Region> Region::ExtCreateRegion(const uint8_t* data, size_t size)
{
    if (!data || size < kHeaderSize || Get32(data) != kHeaderSize || Get32(data + 4) != kRectangles)
        return nullptr;
    uint32_t count = Get32(data + 8);
    if (count > kMaxRectangles || size - kHeaderSize < size_t { count } * 16)
        return nullptr;
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* at = data + kHeaderSize + size_t { i } * 16;
        pixman_box32_t box { static_cast<int32_t>(Get32(at)), static_cast<int32_t>(Get32(at + 4)),
            static_cast<int32_t>(Get32(at + 8)), static_cast<int32_t>(Get32(at + 12)) };
        if (box.x1 < box.x2 && box.y1 < box.y2)
            boxes.push_back(box);
    }
    auto region = std::make_unique<Region>();
    // The rectangles are joined whatever their order; overlapping ones are allowed.
    pixman_region32_t joined;
    if (!pixman_region32_init_rects(&joined, boxes.data(), static_cast<int>(boxes.size())))
        return nullptr;
    pixman_region32_copy(region->Native(), &joined);
    pixman_region32_fini(&joined);
    return region;
}

} // namespace platform
