// An area of pixels made of rectangles, in the banded order the system uses (rows of equal
// height, rectangles left to right): update regions, clipping and window shapes.
#pragma once

#include "WindowTypes.h"

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class Region {
public:
    Region();
    explicit Region(const RECT& rect);
    Region(const Region& other);
    Region& operator=(const Region& other);
    ~Region();

    bool IsEmpty() const;
    bool Contains(POINT point) const;
    // The smallest rectangle around the region (empty when the region is).
    RECT Bounds() const;
    std::vector<RECT> Rects() const;

    void Clear();
    void Union(const Region& other);
    void Union(const RECT& rect);
    void Intersect(const Region& other);
    void Intersect(const RECT& rect);
    void Subtract(const Region& other);
    void Subtract(const RECT& rect);
    void Offset(int32_t dx, int32_t dy);
    // Every coordinate multiplied by `factor` (logical to device pixels).
    Region Scaled(int32_t factor) const;
    bool operator==(const Region& other) const;

    // The region as the system's RGNDATA block: a 32-byte header (size 32, type 1, count,
    // rectangle bytes, bounds) and the rectangles in banded order, little-endian.
    std::vector<uint8_t> GetRegionData() const;
    // A region from such a block. The bytes come from files: a block that is too short, has
    // another header or promises more rectangles than it holds gives no region.
    static std::unique_ptr<Region> ExtCreateRegion(const uint8_t* data, size_t size);

    pixman_region32_t* Native() { return &m_region; }
    const pixman_region32_t* Native() const { return &m_region; }

private:
    pixman_region32_t m_region;
};

} // namespace platform
