// Regions on pixman's region type, whose rectangles are kept in banded order.
#include "Region.h"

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

bool Region::operator==(const Region& other) const
{
    return pixman_region32_equal(
        const_cast<pixman_region32_t*>(&m_region), const_cast<pixman_region32_t*>(&other.m_region));
}

} // namespace platform
